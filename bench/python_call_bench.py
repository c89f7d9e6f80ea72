"""The Python call against the C call on the same image, in one process.

Run with the package and the shared library of one build:

    PYTHONPATH=BUILD/python python3 bench/python_call_bench.py BUILD/libtalvik.so

Each round times ``talvik.Segmenter.segment`` (the package's call, result
objects included), the compiled module's call alone, and ``Talvik_segment``
through ctypes into a buffer of its own, one after the other, on the synthetic print of every size; the medians
and their ratio are printed. ctypes adds a few microseconds per call to the
C side, which makes the ratio a little smaller than it is.
"""

import argparse
import ctypes
import statistics
import sys
import time

import numpy as np

import talvik
from talvik import _talvik


class HandCorners(ctypes.Structure):
    _fields_ = [(name, ctypes.c_double) for name in
                ("x0", "y0", "x1", "y1", "x2", "y2", "x3", "y3")]


def c_segmenter(library_path):
    library = ctypes.CDLL(library_path)
    library.Talvik_initSDK.argtypes = [ctypes.POINTER(ctypes.c_void_p)]
    library.Talvik_closeSDK.argtypes = [ctypes.POINTER(ctypes.c_void_p)]
    library.Talvik_segment.argtypes = [
        ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
        ctypes.POINTER(ctypes.c_int), ctypes.POINTER(HandCorners), ctypes.c_void_p,
        ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
        ctypes.POINTER(ctypes.c_int)]
    handle = ctypes.c_void_p()
    if library.Talvik_initSDK(ctypes.byref(handle)) != 0:
        sys.exit("Talvik_initSDK failed")
    return library, handle


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("library", help="path of libtalvik.so")
    parser.add_argument("--rounds", type=int, default=60)
    parser.add_argument("--sizes", default="800x1000,2000x2500,3000x3500")
    arguments = parser.parse_args()

    library, handle = c_segmenter(arguments.library)
    done = ctypes.c_int()
    corners = HandCorners()
    out_width = ctypes.c_int()
    out_height = ctypes.c_int()
    zero = ctypes.c_int()
    for size in arguments.sizes.split(","):
        width, height = (int(v) for v in size.split("x"))
        image = np.ascontiguousarray(_talvik._synth(1, False, width, height))
        # The largest cut-out of this size fits; sized generously.
        out = np.empty(3 * width * height, dtype=np.uint8)
        python_times, core_times, c_times = [], [], []
        core = _talvik._Segmenter()
        with talvik.Segmenter() as segmenter:
            for round_ in range(arguments.rounds + 3):
                start = time.perf_counter()
                result = segmenter.segment(image)
                python_took = time.perf_counter() - start
                start = time.perf_counter()
                core.segment(image)
                core_took = time.perf_counter() - start
                start = time.perf_counter()
                status = library.Talvik_segment(
                    handle, image.ctypes.data, width, height, 0, ctypes.byref(done),
                    ctypes.byref(corners), out.ctypes.data, ctypes.byref(out_width),
                    ctypes.byref(out_height), ctypes.byref(zero))
                c_took = time.perf_counter() - start
                if round_ >= 3:  # the first rounds warm both up
                    python_times.append(python_took)
                    core_times.append(core_took)
                    c_times.append(c_took)
        if status != 0 or not result.hand_found:
            sys.exit(f"{size}: no palm found")
        python_median = statistics.median(python_times)
        core_median = statistics.median(core_times)
        c_median = statistics.median(c_times)
        print(f"{size}: Python {python_median * 1e3:.3f} ms (compiled module alone "
              f"{core_median * 1e3:.3f}), C {c_median * 1e3:.3f} ms, "
              f"Python / C {python_median / c_median:.3f} "
              f"(cut-out {out_width.value}x{out_height.value})")
    library.Talvik_closeSDK(ctypes.byref(handle))


if __name__ == "__main__":
    main()
