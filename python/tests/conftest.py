"""Shared fixtures: synthetic hands, the reference images, and the shared
library's C exports called through ctypes, to compare the package with."""

from __future__ import annotations

import ctypes
import os
from dataclasses import dataclass
from pathlib import Path
from typing import Callable, Optional

import numpy as np
import pytest

import talvik
from talvik import _talvik

DATA_DIR = Path(os.environ.get("TALVIK_TEST_DATA_DIR",
                               Path(__file__).resolve().parents[2] / "tests" / "data"))
GOLDEN_DIR = DATA_DIR / "golden"


def synth_hand(seed: int = 1, left: bool = False, width: int = 600, height: int = 750) -> np.ndarray:
    """A synthetic hand image of the tools' generator."""
    return _talvik._synth(seed, left, width, height)


def golden_image(name: str) -> np.ndarray:
    return talvik.read_image(GOLDEN_DIR / f"{name}.pgm")


def rotated_rectangle(top_left, width: float, height: float, angle: float) -> np.ndarray:
    """Corners (bottom-right, bottom-left, top-left, top-right) of a
    rectangle turned by angle radians about its top-left corner."""
    along = np.array([np.cos(angle), np.sin(angle)])
    across = np.array([-np.sin(angle), np.cos(angle)])
    top_left = np.asarray(top_left, dtype=float)
    return np.array([top_left + width * along + height * across, top_left + height * across,
                     top_left, top_left + width * along])


class HandCorners(ctypes.Structure):
    _fields_ = [(name, ctypes.c_double)
                for name in ("x0", "y0", "x1", "y1", "x2", "y2", "x3", "y3")]

    def as_array(self) -> np.ndarray:
        return np.array([[self.x0, self.y0], [self.x1, self.y1],
                         [self.x2, self.y2], [self.x3, self.y3]])


@dataclass
class ExportResult:
    status: int
    done: int
    corners: np.ndarray
    hand_code: int
    palm: Optional[np.ndarray]


class CExports:
    """The five C functions of the shared library, as a host calls them."""

    def __init__(self, path: str) -> None:
        lib = ctypes.CDLL(path)
        handle_p = ctypes.POINTER(ctypes.c_void_p)
        int_p = ctypes.POINTER(ctypes.c_int)
        bytes_p = ctypes.POINTER(ctypes.c_ubyte)
        lib.Talvik_initSDK.argtypes = [handle_p]
        lib.Talvik_initSDK.restype = ctypes.c_int
        lib.Talvik_closeSDK.argtypes = [handle_p]
        lib.Talvik_closeSDK.restype = None
        lib.Talvik_segment2.argtypes = [
            ctypes.c_void_p, bytes_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, int_p,
            ctypes.POINTER(HandCorners), bytes_p, int_p, int_p, int_p, int_p, int_p, int_p]
        lib.Talvik_segment2.restype = ctypes.c_int
        lib.Talvik_extract.argtypes = [
            ctypes.c_void_p, bytes_p, ctypes.c_int, ctypes.c_int,
            ctypes.POINTER(HandCorners), bytes_p, int_p, int_p]
        lib.Talvik_extract.restype = ctypes.c_int
        self.lib = lib

    @staticmethod
    def _capacity(height: int, width: int) -> int:
        # The rectangle is wider than the hand and may reach past the
        # border, but never beyond twice the squared sum of the sides.
        return (width + height) * (width + height) * 2

    def segment(self, image: np.ndarray) -> ExportResult:
        image = np.ascontiguousarray(image, dtype=np.uint8)
        height, width = image.shape
        handle = ctypes.c_void_p()
        assert self.lib.Talvik_initSDK(ctypes.byref(handle)) == 0 and handle.value
        out = np.zeros(self._capacity(height, width), dtype=np.uint8)
        done, out_w, out_h, hand_code, zero = (ctypes.c_int(v) for v in (0, 0, 0, 0, 1))
        corners = HandCorners()
        try:
            status = self.lib.Talvik_segment2(
                handle, image.ctypes.data_as(ctypes.POINTER(ctypes.c_ubyte)), width, height, 0,
                ctypes.byref(done), ctypes.byref(corners),
                out.ctypes.data_as(ctypes.POINTER(ctypes.c_ubyte)),
                ctypes.byref(out_w), ctypes.byref(out_h), ctypes.byref(hand_code),
                ctypes.byref(zero), None, None)
        finally:
            self.lib.Talvik_closeSDK(ctypes.byref(handle))
        palm = None
        if status == 0 and out_w.value > 0:
            palm = out[: out_w.value * out_h.value].reshape(out_h.value, out_w.value).copy()
        return ExportResult(status, done.value, corners.as_array(), hand_code.value, palm)

    def extract(self, image: np.ndarray, corners: np.ndarray) -> Optional[np.ndarray]:
        image = np.ascontiguousarray(image, dtype=np.uint8)
        height, width = image.shape
        c = HandCorners(*np.asarray(corners, dtype=float).ravel())
        handle = ctypes.c_void_p()
        assert self.lib.Talvik_initSDK(ctypes.byref(handle)) == 0 and handle.value
        out = np.zeros(self._capacity(height, width), dtype=np.uint8)
        out_w, out_h = ctypes.c_int(0), ctypes.c_int(0)
        try:
            status = self.lib.Talvik_extract(
                handle, image.ctypes.data_as(ctypes.POINTER(ctypes.c_ubyte)), width, height,
                ctypes.byref(c), out.ctypes.data_as(ctypes.POINTER(ctypes.c_ubyte)),
                ctypes.byref(out_w), ctypes.byref(out_h))
        finally:
            self.lib.Talvik_closeSDK(ctypes.byref(handle))
        if status != 0:
            return None
        return out[: out_w.value * out_h.value].reshape(out_h.value, out_w.value).copy()


def pytest_configure(config):
    # The event loop library of the Dask cluster warns about its own use of
    # a deprecated call; nothing of this package.
    config.addinivalue_line(
        "filterwarnings", "ignore:make_current is deprecated:DeprecationWarning")


@pytest.fixture(scope="session")
def c_exports() -> CExports:
    path = os.environ.get("TALVIK_C_LIBRARY")
    if not path:
        pytest.skip("TALVIK_C_LIBRARY (the shared library's path) is not set")
    return CExports(path)


@pytest.fixture(scope="session")
def right_hand() -> np.ndarray:
    return synth_hand(seed=7, left=False)


@pytest.fixture
def segmenter():
    with talvik.Segmenter() as s:
        yield s


SynthHand = Callable[..., np.ndarray]


@pytest.fixture(scope="session")
def synth() -> SynthHand:
    return synth_hand
