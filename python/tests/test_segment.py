"""Segmentation results against the C exports of the shared library, hand
sides and finger codes, and the palm against the extraction."""

from __future__ import annotations

import numpy as np
import pytest

import talvik
from conftest import golden_image, rotated_rectangle, synth_hand

RIGHT_CODES = (2, 3, 4, 5)   # index to little, left to right in the image
LEFT_CODES = (10, 9, 8, 7)   # little to index, left to right in the image


def _images():
    right = synth_hand(seed=7)
    yield "synthetic right", right
    yield "its mirror", np.ascontiguousarray(right[:, ::-1])
    yield "synthetic left", synth_hand(seed=11, left=True, width=700, height=900)
    yield "reference right", golden_image("right_1200x1500")
    yield "reference left, tilted", golden_image("left_tilted_1600x2000")
    yield "white", np.full((300, 240), 255, np.uint8)
    yield "black", np.zeros((300, 240), np.uint8)
    yield "one pixel", np.zeros((1, 1), np.uint8)
    yield "one row", np.full((1, 500), 40, np.uint8)


@pytest.mark.parametrize("name, image", list(_images()), ids=[n for n, _ in _images()])
def test_same_as_the_c_exports(c_exports, segmenter, name, image):
    result = segmenter.segment(image)
    exports = c_exports.segment(image)
    assert result.status == exports.status
    assert result.ok == (exports.done == 1)
    if not result.ok:
        assert result.message.startswith("segmentation failed")
        assert result.corners is None and result.palm is None and result.fingers == ()
        return
    assert result.hand_found == (exports.palm is not None)
    if not result.hand_found:
        assert result.message == "no hand found"
        assert (result.hand, result.hand_code, result.corners, result.palm) == (None,) * 4
        assert result.fingers == () and result.hand_axis is None
        return
    assert result.message == "segmented"
    assert result.hand_code == exports.hand_code
    assert result.hand == {talvik.HAND_RIGHT: "right", talvik.HAND_LEFT: "left"}[exports.hand_code]
    assert result.corners.shape == (4, 2) and result.corners.dtype == np.float64
    np.testing.assert_array_equal(result.corners, exports.corners)
    assert result.palm.dtype == np.uint8 and result.palm.ndim == 2
    np.testing.assert_array_equal(result.palm, exports.palm)


def test_right_hand_and_its_mirror(segmenter, right_hand):
    right = segmenter.segment(right_hand)
    left = segmenter.segment(right_hand[:, ::-1])
    assert (right.hand, right.hand_code, right.finger_codes) == ("right", 4, RIGHT_CODES)
    assert (left.hand, left.hand_code, left.finger_codes) == ("left", 5, LEFT_CODES)
    assert [f.name for f in right.fingers] == [
        "right index", "right middle", "right ring", "right little"]
    assert [f.name for f in left.fingers] == [
        "left little", "left ring", "left middle", "left index"]
    # The mirror's palm rectangle lies where the right hand's lies, mirrored:
    # its centre is at the mirrored column, within a pixel or two.
    width = right_hand.shape[1]
    centre = right.corners.mean(axis=0)
    mirrored = left.corners.mean(axis=0)
    assert abs((width - 1 - centre[0]) - mirrored[0]) < 3
    assert abs(centre[1] - mirrored[1]) < 3


def test_generated_left_hand(segmenter):
    result = segmenter.segment(synth_hand(seed=3, left=True))
    assert (result.hand, result.hand_code, result.finger_codes) == ("left", 5, LEFT_CODES)


def test_palm_is_the_extraction_of_the_corners(c_exports, segmenter):
    for image in (synth_hand(seed=7), golden_image("right_tall_1200x2800")):
        result = segmenter.segment(image)
        assert result.hand_found
        cut = talvik.extract(image, result.corners)
        np.testing.assert_array_equal(cut, result.palm)
        np.testing.assert_array_equal(cut, c_exports.extract(image, result.corners))


def test_extract_is_the_c_extraction_for_any_rectangle(c_exports):
    image = synth_hand(seed=2)
    # A rectangle turned a little, reaching past the image's left border:
    # the samples outside are white.
    corners = rotated_rectangle((-30, 100), 200, 300, 0.2)
    cut = talvik.extract(image, corners)
    np.testing.assert_array_equal(cut, c_exports.extract(image, corners))
    assert cut[0, 0] == 255


def test_fingers(segmenter, right_hand):
    result = segmenter.segment(right_hand)
    assert len(result.fingers) == 4
    tips_x = [f.tip[0] for f in result.fingers]
    assert tips_x == sorted(tips_x), "fingers run left to right in the image"
    for finger in result.fingers:
        assert finger.name == talvik.finger_name(finger.code)
        assert finger.tip.shape == (2,) and finger.base.shape == (2,)
        assert finger.tip[1] < finger.base[1], "tips point toward row 0"
        np.testing.assert_array_equal(finger.axis.start, finger.tip)
        np.testing.assert_array_equal(finger.axis.end, finger.base)
        assert finger.creases.shape[1:] == (2,) and 1 <= len(finger.creases) <= 3
        ys = finger.creases[:, 1]
        assert np.all(ys > finger.tip[1]) and np.all(np.diff(ys) > 0)
        assert finger.box.shape == (4, 2)
        assert 1 <= len(finger.phalanges) <= 3
        assert [p.index for p in finger.phalanges] == sorted(p.index for p in finger.phalanges)
        for phalanx in finger.phalanges:
            assert phalanx.box.shape == (4, 2) and phalanx.segment.half_width > 0
    assert result.hand_axis is not None
    assert len(result.finger_lines) >= 1 and len(result.candidates) >= 4


def test_results_of_one_segmenter_do_not_carry_over(segmenter, right_hand):
    first = segmenter.segment(right_hand)
    white = segmenter.segment(np.full((300, 240), 255, np.uint8))
    again = segmenter.segment(right_hand)
    assert not white.hand_found and white.corners is None
    np.testing.assert_array_equal(again.corners, first.corners)
    np.testing.assert_array_equal(again.palm, first.palm)
    assert again.finger_codes == first.finger_codes


def test_module_level_segment_reuses_a_segmenter(right_hand):
    a = talvik.segment(right_hand)
    b = talvik.segment(right_hand)
    np.testing.assert_array_equal(a.palm, b.palm)


def test_status_texts():
    assert talvik.status_message(talvik.OK) == "segmented"
    assert talvik.status_message(talvik.FAILED).startswith("segmentation failed")
    assert talvik.status_message(talvik.BAD_ARGUMENT).startswith("bad argument")
    assert talvik.finger_name(2) == "right index" and talvik.finger_name(10) == "left little"
    assert talvik.finger_name(6) == "unknown"


def test_result_repr(segmenter, right_hand):
    text = repr(segmenter.segment(right_hand))
    assert "hand='right'" in text and "finger_codes=(2, 3, 4, 5)" in text
    assert "palm_shape=" in text and "array" not in text


@pytest.mark.parametrize("name, image", list(_images()), ids=[n for n, _ in _images()])
def test_without_the_cut_out_the_rest_is_the_same(segmenter, name, image):
    full = segmenter.segment(image)
    bare = segmenter.segment(image, cut_out=False)
    assert bare.palm is None
    assert (bare.status, bare.hand_found, bare.hand, bare.finger_codes) == (
        full.status, full.hand_found, full.hand, full.finger_codes)
    if full.hand_found:
        np.testing.assert_array_equal(bare.corners, full.corners)
        assert bare.palm_shape == full.palm.shape == full.palm_shape


def test_the_module_runs_the_tools_commands(tmp_path, right_hand):
    import json
    import subprocess
    import sys

    talvik.write_image(tmp_path / "hand.png", right_hand)
    run = subprocess.run([sys.executable, "-m", "talvik", "segment", "hand.png", "-q", "-o", "out"],
                         cwd=tmp_path, capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert run.stderr == ""
    report = json.loads(run.stdout)
    with talvik.Segmenter() as segmenter:
        expected = segmenter.segment(right_hand)
    assert report["status"] == "segmented"
    np.testing.assert_array_equal(report["corners"], expected.corners)
    np.testing.assert_array_equal(talvik.read_image(tmp_path / "out" / "hand-palm.png"),
                                  expected.palm)
    usage = subprocess.run([sys.executable, "-m", "talvik", "segment", "--bogus"],
                           capture_output=True, text=True)
    assert usage.returncode == 2
    assert usage.stderr == "talvik segment: unknown option --bogus; see 'talvik help segment'\n"
