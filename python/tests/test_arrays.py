"""What the package accepts as an image and as corners, and what it refuses."""

from __future__ import annotations

import gc
import pickle

import numpy as np
import pytest

import talvik
from conftest import rotated_rectangle


@pytest.mark.parametrize("image, text", [
    ([[255, 255], [255, 255]], "list"),
    (None, "NoneType"),
    (b"\xff" * 16, "bytes"),
    (memoryview(bytearray(16)), "memoryview"),
])
def test_non_arrays_are_type_errors(segmenter, image, text):
    with pytest.raises(TypeError, match=f"numpy.ndarray of dtype uint8, got {text}"):
        segmenter.segment(image)


@pytest.mark.parametrize("dtype", [np.float64, np.float32, np.int8, np.int16, np.uint16,
                                   np.int64, np.bool_, np.complex64])
def test_other_dtypes_are_type_errors(segmenter, dtype):
    with pytest.raises(TypeError, match="dtype uint8"):
        segmenter.segment(np.full((40, 30), 200, dtype=dtype))


def test_structured_dtype_of_one_byte_is_refused(segmenter):
    image = np.zeros((40, 30), dtype=[("grey", np.uint8)])
    with pytest.raises(TypeError, match="dtype uint8"):
        segmenter.segment(image)


@pytest.mark.parametrize("shape", [(), (30,), (40, 30, 3), (1, 40, 30), (2, 2, 2, 2)])
def test_other_dimensions_are_value_errors(segmenter, shape):
    with pytest.raises(ValueError, match="must be 2-D"):
        segmenter.segment(np.full(shape, 255, dtype=np.uint8))


@pytest.mark.parametrize("shape", [(0, 30), (40, 0), (0, 0), (1, talvik.MAX_DIMENSION + 1),
                                   (talvik.MAX_DIMENSION + 1, 1)])
def test_sides_out_of_range_are_value_errors(segmenter, shape):
    # A broadcast view: the refused sizes need no memory of their own.
    image = np.broadcast_to(np.uint8(255), shape)
    with pytest.raises(ValueError, match="1 to 32767"):
        segmenter.segment(image)


@pytest.mark.parametrize("call", ["segment", "extract"])
def test_tall_narrow_images_are_value_errors(segmenter, call):
    ratio = talvik.MAX_ASPECT_RATIO
    corners = rotated_rectangle((1, 10), 2, 80, 0.01)

    def run(image):
        if call == "segment":
            return segmenter.segment(image)
        return talvik.extract(image, corners)

    with pytest.raises(ValueError, match=f"at most {ratio} times its width"):
        run(np.full((4 * ratio + 1, 4), 255, np.uint8))
    # At the limit the image is taken.
    run(np.full((4 * ratio, 4), 255, np.uint8))


def test_largest_side_is_accepted(segmenter):
    result = segmenter.segment(np.broadcast_to(np.uint8(255), (1, talvik.MAX_DIMENSION)))
    assert result.status in (talvik.OK, talvik.FAILED)


def _layouts(image: np.ndarray):
    """The same pixels in memory layouts other than C-contiguous rows."""
    height, width = image.shape
    padded = np.full((height, width * 2), 17, dtype=np.uint8)
    padded[:, ::2] = image
    yield "every second column of a wider array", padded[:, ::2]
    yield "Fortran order", np.asfortranarray(image)
    yield "transposed twice", np.ascontiguousarray(image.T).T
    flipped = np.ascontiguousarray(image[::-1, ::-1])
    yield "negative steps", flipped[::-1, ::-1]
    framed = np.full((height + 20, width + 30), 3, dtype=np.uint8)
    framed[7:7 + height, 11:11 + width] = image
    yield "a window of a larger array", framed[7:7 + height, 11:11 + width]
    read_only = image.copy()
    read_only.flags.writeable = False
    yield "read-only", read_only


def test_every_layout_gives_the_contiguous_result(segmenter, right_hand):
    reference = segmenter.segment(right_hand)
    assert reference.hand_found
    for name, view in _layouts(right_hand):
        assert name == "read-only" or not view.flags.c_contiguous, name
        np.testing.assert_array_equal(view, right_hand)
        result = segmenter.segment(view)
        assert result.status == reference.status, name
        np.testing.assert_array_equal(result.corners, reference.corners, err_msg=name)
        np.testing.assert_array_equal(result.palm, reference.palm, err_msg=name)


def test_subclass_of_ndarray_is_accepted(segmenter, right_hand):
    class Scan(np.ndarray):
        pass

    result = segmenter.segment(right_hand.view(Scan))
    np.testing.assert_array_equal(result.palm, segmenter.segment(right_hand).palm)


def test_the_callers_array_is_left_as_it_was(segmenter, right_hand):
    image = right_hand.copy()
    segmenter.segment(image)
    np.testing.assert_array_equal(image, right_hand)


def test_returned_arrays_outlive_everything_that_made_them(right_hand, tmp_path):
    # The palm, a cut and a read image hand over the library's own pixel
    # blocks without copying them: each must stay valid, writeable and
    # separate from the others once the segmenter and the result are gone.
    with talvik.Segmenter() as segmenter:
        result = segmenter.segment(right_hand)
        palm = result.palm
        cut = talvik.extract(right_hand, result.corners)
    expected_palm = palm.copy()
    talvik.write_image(tmp_path / "hand.pgm", right_hand)
    read = talvik.read_image(tmp_path / "hand.pgm")
    del result, segmenter
    gc.collect()
    with talvik.Segmenter() as other:  # reuses freed blocks if any were freed early
        other.segment(right_hand)
    np.testing.assert_array_equal(palm, expected_palm)
    np.testing.assert_array_equal(cut, expected_palm)
    np.testing.assert_array_equal(read, right_hand)
    for array in (palm, cut, read):
        assert array.flags.writeable and array.flags.c_contiguous
    palm[0, 0] ^= 0xFF
    assert cut[0, 0] == expected_palm[0, 0]


def test_closed_segmenter_refuses_to_segment(right_hand):
    with talvik.Segmenter() as segmenter:
        assert not segmenter.closed
    assert segmenter.closed
    segmenter.close()  # a second close does nothing
    with pytest.raises(ValueError, match="closed"):
        segmenter.segment(right_hand)
    # The argument is still checked first.
    with pytest.raises(TypeError):
        segmenter.segment([1, 2, 3])


def test_segmenter_cannot_be_pickled(segmenter):
    with pytest.raises(TypeError, match="cannot be pickled"):
        pickle.dumps(segmenter)


def test_results_can_be_pickled(segmenter, right_hand):
    result = segmenter.segment(right_hand)
    copy = pickle.loads(pickle.dumps(result))
    assert copy.finger_codes == result.finger_codes
    np.testing.assert_array_equal(copy.palm, result.palm)
    np.testing.assert_array_equal(copy.fingers[0].box, result.fingers[0].box)


# Corners of extract: shapes, types and values.

def test_extract_accepts_corners_as_pairs_lists_or_eight_numbers(segmenter, right_hand):
    corners = segmenter.segment(right_hand).corners
    cut = talvik.extract(right_hand, corners)
    np.testing.assert_array_equal(talvik.extract(right_hand, corners.ravel()), cut)
    np.testing.assert_array_equal(talvik.extract(right_hand, corners.tolist()), cut)
    np.testing.assert_array_equal(talvik.extract(right_hand, np.asfortranarray(corners)), cut)


@pytest.mark.parametrize("corners, error, text", [
    (np.zeros((3, 2)), ValueError, r"shape \(4, 2\) or \(8,\), got \(3, 2\)"),
    (np.zeros((2, 4)), ValueError, "shape"),
    (np.zeros(7), ValueError, "shape"),
    ([[0, 0], [1, 1], [2, 2]], ValueError, "shape"),
    ("corners", TypeError, "numbers"),
    ([["a", "b"]] * 4, TypeError, "numbers"),
    (None, TypeError, "numbers"),
])
def test_extract_refuses_corners_of_another_shape_or_kind(right_hand, corners, error, text):
    with pytest.raises(error, match=text):
        talvik.extract(right_hand, corners)


@pytest.mark.parametrize("bad", [np.nan, np.inf, -np.inf])
def test_extract_refuses_corners_that_are_not_finite(segmenter, right_hand, bad):
    corners = segmenter.segment(right_hand).corners.copy()
    corners[2, 0] = bad
    with pytest.raises(ValueError, match="finite"):
        talvik.extract(right_hand, corners)


@pytest.mark.parametrize("corners", [
    # Axis-aligned: a side exactly parallel to the y axis.
    [[60, 80], [10, 80], [10, 20], [60, 20]],
    # A parallelogram: no right angles.
    [[70, 80], [20, 80], [10, 20], [60, 20]],
    # All four corners in one point.
    [[5, 5], [5, 5], [5, 5], [5, 5]],
])
def test_extract_refuses_corners_that_are_no_rectangle(right_hand, corners):
    with pytest.raises(ValueError, match="rectangle"):
        talvik.extract(right_hand, corners)


def test_extract_checks_the_image_like_segment(right_hand):
    corners = [[60, 81], [10, 80], [11, 20], [61, 21]]
    with pytest.raises(TypeError, match="dtype uint8"):
        talvik.extract(right_hand.astype(np.float32), corners)
    with pytest.raises(ValueError, match="2-D"):
        talvik.extract(right_hand[0], corners)


# Image files.

def test_read_image_of_a_missing_file(tmp_path):
    with pytest.raises(FileNotFoundError, match="missing.png"):
        talvik.read_image(tmp_path / "missing.png")


@pytest.mark.parametrize("name, content", [
    ("corrupt.png", b"\x89PNG\r\n\x1a\nnot really a png"),
    ("truncated.pgm", b"P5\n100 100\n255\n" + b"\x80" * 50),
    ("empty.pgm", b""),
    ("text.pgm", b"hello, world\n"),
])
def test_read_image_of_a_bad_file(tmp_path, name, content):
    path = tmp_path / name
    path.write_bytes(content)
    with pytest.raises(ValueError, match=name):
        talvik.read_image(path)


def test_read_image_of_a_folder(tmp_path):
    with pytest.raises(ValueError):
        talvik.read_image(tmp_path)


@pytest.mark.parametrize("extension", ["png", "pgm"])
def test_written_images_read_back_the_same(tmp_path, extension):
    rng = np.random.default_rng(5)
    image = rng.integers(0, 256, size=(37, 53), dtype=np.uint8)
    path = tmp_path / f"noise.{extension}"
    talvik.write_image(path, image[:, :])
    back = talvik.read_image(str(path))
    assert back.dtype == np.uint8 and back.flags.c_contiguous
    np.testing.assert_array_equal(back, image)
    # A strided view is written as the pixels it shows.
    talvik.write_image(path, image[::-1, ::2])
    np.testing.assert_array_equal(talvik.read_image(path), image[::-1, ::2])


def test_write_image_into_a_missing_folder(tmp_path):
    with pytest.raises(OSError, match="nowhere"):
        talvik.write_image(tmp_path / "nowhere" / "x.png", np.zeros((4, 4), np.uint8))
