"""The quality of a result, a declared hand and the polarity, in the Python
package and in its Dask records."""

from __future__ import annotations

import numpy as np
import pytest

import talvik
from conftest import synth_hand

REASON_IDS = {
    "no-hand", "no-finger", "not-hand-like", "unusual-fingers", "long-palm", "few-fingers",
    "side-by-palm",
    "side-by-fallback", "side-small-margin", "irregular-spacing", "implausible-lengths", "tilted",
    "outside-image", "small-hand", "low-contrast", "dark-background", "declared-hand-disagrees",
    "codes-uncertain",
}


def test_a_clean_print_is_trusted():
    result = talvik.segment(synth_hand(3))
    quality = result.quality
    assert isinstance(quality, talvik.Quality)
    assert quality.score >= 90 and quality.review is False
    assert not any(reason.serious for reason in quality.reasons)
    assert quality.measures["finger_count"] == 4
    assert quality.measures["side_by_fingers"] is True
    # Upright: the bases lead to the right by about a finger half-width.
    assert quality.measures["side_support"] > 0.5
    assert 0.5 < quality.measures["shortest_finger"] <= 1
    assert result.inverted is False
    assert result.fingers_hand == result.hand == "right"
    assert talvik.Quality.REVIEW_BELOW == 65
    assert f"score={quality.score}" in repr(result)


def test_no_hand_and_failures():
    none = talvik.segment(np.full((400, 300), 255, np.uint8))
    assert none.ok and not none.hand_found
    assert none.quality.score == 0 and none.quality.review
    assert none.quality.reason_ids == ("no-hand",)
    reason = none.quality.reasons[0]
    assert isinstance(reason, talvik.QualityReason)
    assert reason.serious and reason.message.endswith(".")
    assert none.fingers_hand is None


def test_a_declared_hand_on_a_mirrored_pair():
    right = synth_hand(5)
    left = np.ascontiguousarray(right[:, ::-1])
    with talvik.Segmenter() as segmenter:
        agreeing = segmenter.segment(left, hand="left")
        plain = segmenter.segment(left)
        assert agreeing.finger_codes == plain.finger_codes == (10, 9, 8, 7)
        np.testing.assert_array_equal(agreeing.corners, plain.corners)
        assert "declared-hand-disagrees" not in agreeing.quality.reason_ids

        told = segmenter.segment(left, hand="right")
        assert told.hand == "right" and told.hand_code == talvik.HAND_RIGHT
        assert told.fingers_hand == "left"
        assert told.finger_codes == (2, 3, 4, 5)
        assert told.quality.review
        assert told.quality.reason_ids[0] == "declared-hand-disagrees"


def test_polarity_on_both_backgrounds():
    print_ = synth_hand(6, left=True)
    negative = 255 - print_
    plain = talvik.segment(print_)
    assert talvik.segment(print_, polarity="auto").inverted is False
    as_given = talvik.segment(negative)
    assert as_given.inverted is False and "dark-background" in as_given.quality.reason_ids
    for polarity in ("auto", "inverted"):
        result = talvik.segment(negative, polarity=polarity)
        assert result.inverted is True
        np.testing.assert_array_equal(result.corners, plain.corners)
        np.testing.assert_array_equal(result.palm, plain.palm)
        assert result.finger_codes == plain.finger_codes


def test_unknown_options_are_value_errors():
    image = synth_hand(1)
    with pytest.raises(ValueError, match="hand"):
        talvik.segment(image, hand="both")
    with pytest.raises(ValueError, match="polarity"):
        talvik.segment(image, polarity="negative")
    with talvik.Segmenter() as segmenter, pytest.raises(ValueError, match="hand"):
        segmenter.segment(image, hand="fingers")


def test_reasons_of_a_hard_image_are_known_ids():
    # A hand turned by a quarter: whatever is found there is not trusted.
    result = talvik.segment(np.ascontiguousarray(np.rot90(synth_hand(2))))
    assert result.quality.review
    assert set(result.quality.reason_ids) <= REASON_IDS
    assert result.quality.reason_ids


dask = pytest.importorskip("dask")
pytest.importorskip("pandas")
import talvik.dask as tdask  # noqa: E402


def test_dask_records_and_dataframe_carry_the_quality(tmp_path):
    right = synth_hand(7)
    paths = []
    for name, image in (("print", right), ("negative", 255 - right),
                        ("white", np.full((300, 240), 255, np.uint8))):
        path = tmp_path / f"{name}.png"
        talvik.write_image(path, image)
        paths.append(str(path))
    records = tdask.segment_files(paths, polarity="auto").compute(scheduler="sync")
    for record in records:
        assert tuple(record) == tdask.RECORD_FIELDS
    print_, negative, white = records
    assert print_["score"] >= 90 and print_["review"] is False
    assert print_["inverted"] is False
    assert negative["inverted"] is True and negative["corners"] == print_["corners"]
    assert white["status"] == "no hand found"
    assert white["score"] == 0 and white["review"] is True and white["reasons"] == ["no-hand"]

    told = tdask.segment_files(paths[:1], hand="left").compute(scheduler="sync")[0]
    assert told["hand"] == "left" and "declared-hand-disagrees" in told["reasons"]

    frame = tdask.to_dataframe(tdask.segment_files(paths, hand="left"))
    assert dict(frame.dtypes.astype(str)) == tdask.DATAFRAME_COLUMNS
    table = frame.compute(scheduler="sync").sort_values("index")
    assert table["reasons"].iloc[0].split(",")[0] == "declared-hand-disagrees"
    assert bool(table["review"].iloc[0]) is True
    assert table["reasons"].iloc[2] == "no-hand"
    assert int(table["score"].iloc[2]) == 0


def test_dask_options_are_checked_before_computing():
    with pytest.raises(ValueError, match="hand"):
        tdask.segment_files(["a.png"], hand="both")
    with pytest.raises(ValueError, match="polarity"):
        tdask.segment_array(np.zeros((1, 10, 10), np.uint8), polarity="dark")
