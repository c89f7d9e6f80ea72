"""Threads: the GIL is released during a segmentation, segmenters on separate
threads give what one thread gives, and one segmenter shared by threads
serves them one after the other."""

from __future__ import annotations

import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import talvik
from conftest import golden_image, synth_hand


def _batch():
    images = [synth_hand(seed=s, left=s % 2 == 1, width=500 + 20 * s, height=650 + 10 * s)
              for s in range(6)]
    images.append(golden_image("right_band_800x1000"))
    images.append(np.full((200, 160), 255, np.uint8))
    return images


def _summary(result: talvik.Result):
    return (result.status, result.hand_code, result.finger_codes,
            None if result.corners is None else result.corners.tobytes(),
            None if result.palm is None else (result.palm.shape, result.palm.tobytes()),
            tuple(f.creases.tobytes() for f in result.fingers))


@pytest.fixture(scope="module")
def batch():
    images = _batch()
    with talvik.Segmenter() as segmenter:
        expected = [_summary(segmenter.segment(image)) for image in images]
    assert sum(1 for e in expected if e[4] is not None) >= 6
    return images, expected


def test_threads_with_their_own_segmenters(batch):
    images, expected = batch
    start = threading.Barrier(4)

    def work(offset: int):
        with talvik.Segmenter() as segmenter:
            start.wait()
            # Each thread takes the images in another order.
            order = [(offset + i) % len(images) for i in range(len(images))]
            return {i: _summary(segmenter.segment(images[i])) for i in order}

    with ThreadPoolExecutor(4) as pool:
        outcomes = list(pool.map(work, range(4)))
    for outcome in outcomes:
        assert [outcome[i] for i in range(len(images))] == expected


def test_threads_sharing_one_segmenter(batch):
    images, expected = batch
    with talvik.Segmenter() as segmenter, ThreadPoolExecutor(4) as pool:
        got = list(pool.map(lambda i: _summary(segmenter.segment(images[i])),
                            list(range(len(images))) * 2))
    assert got == expected * 2


def test_close_waits_for_the_call_in_progress(batch):
    images, _ = batch
    segmenter = talvik.Segmenter()
    with ThreadPoolExecutor(1) as pool:
        pending = pool.submit(segmenter.segment, images[0])
        time.sleep(0.001)
        segmenter.close()
        # Either the call got the context first and completed, or close came
        # first and the call was refused; never a call on a freed context.
        try:
            assert pending.result().status == talvik.OK
        except ValueError as error:
            assert "closed" in str(error)
    assert segmenter.closed


def test_the_gil_is_released_during_segmentation():
    # With a long switch interval, the interpreter hands the GIL to the other
    # thread only when this thread releases it (or after a second): a counter
    # that advances across one call shows that the call ran without the GIL.
    image = golden_image("left_tilted_1600x2000")
    counter = [0]
    stop = threading.Event()

    def count():
        while not stop.is_set():
            counter[0] += 1
            time.sleep(0.0001)  # without the GIL, which the other thread then takes

    old = sys.getswitchinterval()
    sys.setswitchinterval(1.0)
    thread = threading.Thread(target=count)
    try:
        thread.start()
        while counter[0] == 0:
            time.sleep(0.001)
        # On a loaded machine the counting thread may not be scheduled within
        # one call of a few milliseconds; one of several calls must see it.
        during = during_extract = 0
        with talvik.Segmenter() as segmenter:
            for _ in range(50):
                before = counter[0]
                result = segmenter.segment(image)
                during = counter[0] - before
                if during > 0:
                    break
            for _ in range(50):
                before = counter[0]
                cut = talvik.extract(image, result.corners)
                during_extract = counter[0] - before
                if during_extract > 0:
                    break
            before = counter[0]
            sum(range(20000))  # the control: Python code keeps the GIL
            during_control = counter[0] - before
    finally:
        stop.set()
        sys.setswitchinterval(old)
        thread.join()
    assert result.hand_found and cut.size > 0
    assert during_control == 0
    assert during > 0
    assert during_extract > 0
