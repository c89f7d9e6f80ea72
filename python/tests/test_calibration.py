"""A calibration of the quality score in the Python package and its Dask
records: read from a file or its text, pickled as its text, changing the
score and the flag and nothing else."""

from __future__ import annotations

import json
import pickle

import dask
import numpy as np
import pytest

import talvik
import talvik.dask as tdask
from conftest import synth_hand

# A score of round(100 / (1 + e^(-(3 - fingerCount)))): 27 with four fingers.
TEXT = json.dumps({"intercept": 3, "reviewBelow": 50,
                   "terms": [{"measure": "fingerCount", "centre": 0, "scale": 1, "weight": -1}]})


def test_from_a_path_or_a_loaded_object(tmp_path):
    path = tmp_path / "calibration.json"
    path.write_text(TEXT)
    image = synth_hand(3)
    plain = talvik.segment(image)
    loaded = talvik.Calibration(path)
    assert loaded.review_below == 50 and loaded.terms[0]["measure"] == "fingerCount"
    for calibration in (path, str(path), loaded, pickle.loads(pickle.dumps(loaded))):
        result = talvik.segment(image, calibration=calibration)
        assert result.quality.score == 27 and result.quality.review is True
        assert np.array_equal(result.palm, plain.palm)
        assert result.corners.tolist() == plain.corners.tolist()
        assert result.quality.reason_ids == plain.quality.reason_ids
    # Without one, the built-in score.
    assert talvik.segment(image).quality.score == plain.quality.score


@pytest.mark.parametrize("text, message", [
    ("{}", "intercept"),
    ('{"intercept": 0, "reviewBelow": 50, "terms": [{"measure": "nope"}]}', "unknown measure"),
    ("not json", "not a calibration"),
])
def test_refuses_what_is_not_one(text, message):
    with pytest.raises(ValueError, match=message):
        talvik.Calibration.from_json(text)


def test_missing_file():
    with pytest.raises(OSError):
        talvik.Calibration("/nonexistent/calibration.json")


def test_dask_records_take_it():
    images = np.stack([synth_hand(3), synth_hand(4, left=True)])
    with dask.config.set(scheduler="sync"):
        records = tdask.segment_array(images, calibration=talvik.Calibration.from_json(TEXT)).compute()
    assert [r["score"] for r in records] == [27, 27]
    assert all(r["review"] for r in records)
