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
