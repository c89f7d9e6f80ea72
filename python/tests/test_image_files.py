"""The image files of the package: every format read_image takes, what
read_image_info says of a file, and the resolution written and kept."""

from __future__ import annotations

import struct

import numpy as np
import pytest

import talvik
from conftest import synth_hand


def _bmp_24(pixels: np.ndarray, per_metre: int) -> bytes:
    """A bottom-up 24-bit BMP of an (height, width, 3) RGB array."""
    height, width, _ = pixels.shape
    stride = (width * 3 + 3) // 4 * 4
    rows = b"".join(pixels[y, :, ::-1].tobytes().ljust(stride, b"\0") for y in range(height - 1, -1, -1))
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), per_metre, per_metre, 0, 0)
    return b"BM" + struct.pack("<IHHI", 14 + 40 + len(rows), 0, 0, 54) + info + rows


def test_bmp_reads_as_grey_with_its_resolution(tmp_path):
    rgb = np.arange(5 * 7 * 3, dtype=np.uint8).reshape(5, 7, 3) * 3
    path = tmp_path / "scan.bmp"
    path.write_bytes(_bmp_24(rgb, 19685))
    grey = talvik.read_image(path)
    r, g, b = (rgb[..., c].astype(np.int64) for c in range(3))
    weighted = (299 * r + 587 * g + 114 * b + 500) // 1000
    np.testing.assert_array_equal(grey, weighted.astype(np.uint8))
    info = talvik.read_image_info(path)
    assert (info.format, info.width, info.height, info.bits, info.channels) == ("BMP", 7, 5, 8, 3)
    assert info.ppi == info.ppi_x == info.ppi_y == 500
    assert info.conversion == "RGB converted to grey (BT.601)"


@pytest.mark.parametrize("extension", ["png", "tif", "jpg", "jp2"])
def test_written_resolution_is_read_back(tmp_path, extension):
    image = synth_hand(1, False, 300, 360)
    path = tmp_path / f"hand.{extension}"
    try:
        talvik.write_image(path, image, ppi=(1000, 500))
    except OSError as error:
        if "not supported by this build" in str(error):
            pytest.skip(str(error))
        raise
    info = talvik.read_image_info(path)
    assert (info.ppi_x, info.ppi_y) == (1000, 500)
    assert (info.width, info.height) == (300, 360)
    if extension != "jpg":
        np.testing.assert_array_equal(talvik.read_image(path), image)


def test_no_resolution_is_none_and_bad_values_are_refused(tmp_path):
    path = tmp_path / "plain.png"
    talvik.write_image(path, synth_hand(1, False, 200, 240))
    info = talvik.read_image_info(path)
    assert info.ppi is None and info.ppi_y is None
    with pytest.raises(ValueError):
        talvik.write_image(path, synth_hand(1, False, 200, 240), ppi=-5)
    with pytest.raises(FileNotFoundError):
        talvik.read_image_info(tmp_path / "missing.png")
    text = tmp_path / "notes.txt"
    text.write_text("not an image")
    with pytest.raises(ValueError, match="not an image file"):
        talvik.read_image_info(text)


def test_dask_records_and_cut_outs_keep_the_resolution(tmp_path):
    tdask = pytest.importorskip("talvik.dask")
    scanned = tmp_path / "scan.png"
    talvik.write_image(scanned, synth_hand(1, False), ppi=500)
    plain = tmp_path / "plain.png"
    talvik.write_image(plain, synth_hand(2, False))
    records = tdask.segment_files([str(scanned), str(plain)], output_dir=str(tmp_path / "out"))
    first, second = records.compute(scheduler="synchronous")
    assert first["status"] == "segmented", first["error"]
    assert (first["ppi"], first["ppi_x"], first["ppi_y"]) == (500, None, None)
    assert second["ppi"] is None
    assert talvik.read_image_info(first["palm_file"]).ppi == 500


def test_wsq_resolution_comes_from_its_comment():
    from conftest import DATA_DIR

    info = talvik.read_image_info(DATA_DIR / "wsq" / "img.wsq")
    assert (info.format, info.width, info.height, info.ppi) == ("WSQ", 256, 256, 500)
    assert talvik.read_image(DATA_DIR / "wsq" / "img.wsq").shape == (256, 256)
