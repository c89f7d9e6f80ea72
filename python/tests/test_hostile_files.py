"""read_image on files that would block or are larger than asked for."""
import os

import numpy as np
import pytest

import talvik


def test_a_fifo_is_refused_at_once(tmp_path):
    fifo = tmp_path / "hand.png"
    os.mkfifo(fifo)
    with pytest.raises(ValueError, match=r"not a regular file \(a FIFO\)"):
        talvik.read_image(fifo)


def test_a_batch_refuses_a_fifo_at_once(tmp_path):
    # Planned on the client as the tool plans it: a FIFO is no transaction
    # and its record unreadable, with no wait for a writer.
    import threading

    tdask = pytest.importorskip("talvik.dask")
    fifo = tmp_path / "hand.an2"
    os.mkfifo(fifo)
    records = []
    worker = threading.Thread(target=lambda: records.extend(
        tdask.segment_files([fifo]).compute(scheduler="sync")), daemon=True)
    worker.start()
    worker.join(60)
    if worker.is_alive():
        with open(fifo, "wb"):  # lets the stuck open return
            pass
        pytest.fail("segment_files waited on a FIFO")
    assert [r["status"] for r in records] == ["unreadable"]
    assert "not a regular file" in records[0]["error"]


def test_a_device_is_refused():
    with pytest.raises(ValueError, match=r"not a regular file \(a character device\)"):
        talvik.read_image("/dev/zero")


def test_max_pixels_refuses_larger_images_from_their_header(tmp_path):
    path = tmp_path / "small.pgm"
    talvik.write_image(path, np.zeros((10, 20), dtype=np.uint8))
    assert talvik.read_image(path, max_pixels=200).shape == (10, 20)
    with pytest.raises(ValueError, match=r"image too large \(20 x 10 pixels.*199 pixels in all\)"):
        talvik.read_image(path, max_pixels=199)
    with pytest.raises(ValueError, match="max_pixels"):
        talvik.read_image(path, max_pixels=0)
