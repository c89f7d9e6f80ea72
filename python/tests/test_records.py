"""ANSI/NIST-ITL transactions in the package: read_records on the public
samples and on transactions of synthetic hands, and segment_files taking
transactions with a record per palm record."""

from __future__ import annotations

import subprocess
import sys

import numpy as np
import pytest

import talvik
import talvik.dask as tdask
from conftest import DATA_DIR

SAMPLES = DATA_DIR / "an2k"


def _synth_transaction(path, left: bool) -> None:
    arguments = ["synth", "--an2k", "--size", "600x750", "-o", str(path)]
    if left:
        arguments.insert(1, "--left")
    done = subprocess.run([sys.executable, "-m", "talvik", *arguments], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr


@pytest.mark.parametrize("name, expected", [
    ("valid1.16.an2", [(3, 4, 10, "WSQ20", "left", False), (5, 13, 0, "JPEGB", None, False),
                       (6, 14, 13, "WSQ20", "right", False), (7, 15, 20, "JPEGB", None, True)]),
    ("type9-15.an2k", [(3, 15, 24, "WSQ20", "left", False), (4, 15, 27, "JP2L", "left", False)]),
])
def test_read_records_lists_the_image_records(name, expected):
    records = talvik.read_records(SAMPLES / name)
    assert [(r.index, r.type, r.position, r.compression, r.hand, r.palm) for r in records] == expected
    for record in records:
        assert (record.image is None) == (record.error is not None)
        if record.image is not None:
            assert record.image.dtype == np.uint8
            assert record.image.shape == (record.height, record.width)


def test_a_jpeg_record_is_the_jpeg_inside_it():
    palm = next(r for r in talvik.read_records(SAMPLES / "valid1.16.an2") if r.type == 15)
    assert palm.image.shape == (976, 1600)
    assert palm.ppi_x == palm.ppi_y == 500
    assert any("15.999 written 2 times" in w for w in palm.warnings)


def test_damaged_and_foreign_files(tmp_path):
    whole = (SAMPLES / "valid1.8.an2").read_bytes()
    cut = tmp_path / "cut.an2"
    cut.write_bytes(whole[: len(whole) - 5000])
    with pytest.raises(ValueError, match="record 5 \\(Type-14\\) claims"):
        talvik.read_records(cut)
    assert [r.index for r in talvik.read_records(cut, partial=True)] == [3, 4]
    png = tmp_path / "hand.png"
    talvik.write_image(png, np.full((40, 30), 200, np.uint8))
    with pytest.raises(ValueError, match="not an ANSI/NIST-ITL transaction"):
        talvik.read_records(png)
    with pytest.raises(FileNotFoundError):
        talvik.read_records(tmp_path / "missing.an2")


def test_segment_files_gives_a_record_per_palm_record(tmp_path):
    left = tmp_path / "left.an2"
    _synth_transaction(left, left=True)
    records = talvik.read_records(left)
    # JP2L as well where the build writes JPEG 2000.
    assert [(r.index, r.compression, r.position, r.hand) for r in records][:3] == [
        (3, "NONE", 23, "left"), (4, "PNG", 23, "left"), (5, "JPEGB", 23, "left")]
    assert [r.compression for r in records[3:]] in ([], ["JP2L"])
    np.testing.assert_array_equal(records[0].image, records[1].image)
    png = tmp_path / "left.png"
    talvik.write_image(png, records[0].image)

    results = tdask.segment_files([left, png], output_dir=tmp_path / "out").compute(
        scheduler="sync")
    assert [(r["record_index"], r["hand_source"]) for r in results] == [
        (r.index, "record") for r in records] + [(None, "image")]
    for result in results:
        assert tuple(result) == tdask.RECORD_FIELDS
        assert result["status"] == "segmented" and result["hand"] == "left"
    assert results[0]["palm_file"].endswith("left-r3-p23-palm.png")
    assert results[0]["ppi"] == 500 and results[-1]["ppi"] is None
    assert results[0]["record_compression"] == "NONE" and results[0]["record_type"] == 15
    # The record's pixels answer as the PNG of them with the same declared hand.
    declared = tdask.segment_files([png], hand="left").compute(scheduler="sync")[0]
    for key in ("hand", "hand_code", "corners", "finger_codes", "palm_width", "palm_height",
                "score", "reasons"):
        assert results[0][key] == declared[key] == results[1][key], key
    automatic = tdask.segment_files([left], hand="auto").compute(scheduler="sync")
    assert {r["hand_source"] for r in automatic} == {"image"}
    # The review page draws each record's thumbnail from the record's image.
    page = tdask.write_report(results, tmp_path / "page")
    assert page.endswith("report.html")
    thumbnails = sorted((tmp_path / "page" / "report").glob("*"))
    assert len(thumbnails) == len(results)
    frame = tdask.to_dataframe(tdask.segment_files([left])).compute()
    assert list(frame["record_index"]) == [r.index for r in records]


def test_segment_files_reports_a_damaged_transaction(tmp_path):
    whole = tmp_path / "whole.an2"
    _synth_transaction(whole, left=False)
    data = whole.read_bytes()
    cut = tmp_path / "cut.an2"
    cut.write_bytes(data[: len(data) - 100])
    results = tdask.segment_files([cut]).compute(scheduler="sync")
    statuses = [r["status"] for r in results]
    assert statuses == ["segmented"] * (len(statuses) - 1) + ["unreadable"]
    assert f"record {len(statuses) + 2} (Type-15) claims" in results[-1]["error"]
