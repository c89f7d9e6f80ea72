"""Deciding on the review page in headless Chromium, and talvik apply.

Three synthetic hands are segmented with ``--report``; on the page the first
is judged right with the key y and its palm rectangle corrected by dragging a
corner in the large view, the second judged wrong with n and its hand
changed with h, the third left. The decisions survive a reload (local
storage), the filter "not yet decided" shows the third alone, and "Save
decisions" downloads talvik-review.json. talvik apply then writes the truth
files and cuts the first palm again: the same pixels as talvik extract gives
for the dragged corners.

Exit status 77 (skipped) when no Chromium is found.
"""

from __future__ import annotations

import argparse
import json
import os
import shutil
import subprocess
import sys
import time
import struct
import unittest
import zlib
from typing import List

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import Browser, BrowserError, run_page_tests  # noqa: E402

ARGS: argparse.Namespace
BROWSER: Browser


def page_url(path: str) -> str:
    return "file://" + os.path.abspath(path)


def png_grey(path: str) -> List[bytes]:
    """The rows of an 8-bit grey PNG, unfiltered."""
    with open(path, "rb") as f:
        data = f.read()
    at, idat, width, height = 8, b"", 0, 0
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert (depth, colour) == (8, 0), (depth, colour)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    rows: List[bytes] = []
    previous = bytearray(width)
    for y in range(height):
        kind, line = raw[y * (width + 1)], bytearray(raw[y * (width + 1) + 1:(y + 1) * (width + 1)])
        for x in range(width):
            a = line[x - 1] if x else 0
            b, c = previous[x], previous[x - 1] if x else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        previous = line
    return rows


class Decisions(unittest.TestCase):
    @classmethod
    def setUpClass(cls) -> None:
        cls.work = os.path.join(ARGS.work, "decisions")
        shutil.rmtree(cls.work, ignore_errors=True)
        os.makedirs(os.path.join(cls.work, "in"))
        cls.inputs = []
        for seed, left in ((21, False), (22, True), (23, False)):
            name = os.path.join("in", f"hand-{seed}.png")
            subprocess.run([ARGS.tool, "synth", "--seed", str(seed), "--size", "600x750", "-o", name]
                           + (["--left"] if left else []), cwd=cls.work, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            cls.inputs.append(name)
        run = subprocess.run([ARGS.tool, "segment", *cls.inputs, "-o", "out", "--overlay", "--report", "-j", "1"],
                             cwd=cls.work, capture_output=True, text=True)
        assert run.returncode == 0, run.stderr
        cls.records = {r["file"]: r for r in map(json.loads, run.stdout.splitlines())}
        cls.page = os.path.join(cls.work, "out", "report.html")
        BROWSER.open(page_url(cls.page))
        BROWSER.evaluate("localStorage.clear()")
        BROWSER.open(page_url(cls.page))

    def select(self, file: str) -> None:
        BROWSER.key("Home")
        for _ in range(len(self.inputs)):
            if BROWSER.evaluate("talvikReport.selected()") == file:
                return
            BROWSER.key("ArrowDown")
        self.fail(f"{file} not in the list")

    def drag(self, x: float, y: float, to_x: float, to_y: float) -> None:
        BROWSER.call("Input.dispatchMouseEvent", type="mousePressed", x=x, y=y, button="left", clickCount=1)
        for step in range(1, 6):
            BROWSER.call("Input.dispatchMouseEvent", type="mouseMoved", x=x + (to_x - x) * step / 5,
                         y=y + (to_y - y) * step / 5, button="left", buttons=1)
        BROWSER.call("Input.dispatchMouseEvent", type="mouseReleased", x=to_x, y=to_y, button="left", clickCount=1)

    def test_keys_drag_save_and_apply(self) -> None:
        first, second, third = self.inputs
        self.assertEqual(BROWSER.evaluate("document.getElementById('decisions').textContent"), "0 decided, 3 left")
        self.select(first)
        BROWSER.key("y")
        self.select(second)
        BROWSER.key("n")
        BROWSER.key("h")  # left, the answer, becomes right
        self.assertEqual(BROWSER.evaluate("document.getElementById('decisions').textContent"), "2 decided, 1 left")

        # The large view of the first: drag its top-left corner (corner 2).
        self.select(first)
        BROWSER.key("Enter")
        BROWSER.evaluate("""new Promise(done => { const img = document.getElementById('voverlay');
            if (img.complete && img.naturalWidth) done(); else img.onload = () => done(); })""")
        BROWSER.evaluate("new Promise(done => setTimeout(done, 50))")
        handle = BROWSER.evaluate("""(() => { const c = document.querySelector('#vedit circle[data-corner="2"]');
            if (!c) return null; const r = c.getBoundingClientRect();
            return [r.left + r.width / 2, r.top + r.height / 2]; })()""")
        self.assertIsNotNone(handle, "no rectangle drawn over the large view")
        self.drag(handle[0], handle[1], handle[0] - 30, handle[1] - 20)
        BROWSER.key("Escape")

        review = json.loads(BROWSER.evaluate("talvikReport.reviewFile()"))
        images = {i["file"]: i for i in review["images"]}
        self.assertEqual(sorted(images), sorted([first, second]))
        self.assertEqual(images[first]["verdict"], "right")
        self.assertEqual(images[second]["verdict"], "wrong")
        self.assertEqual(images[second]["hand"], "right")
        self.assertIsNone(images[second]["corners"])
        corrected = images[first]["corners"]
        original = self.records[first]["corners"]
        # Still a rectangle: the opposite corner stayed, the sides are as long
        # as their opposites and the diagonals equal, in the answer's order.
        self.assertEqual(corrected[0], original[0])
        def dist(a: List[float], b: List[float]) -> float:
            return ((a[0] - b[0]) ** 2 + (a[1] - b[1]) ** 2) ** 0.5
        self.assertAlmostEqual(dist(corrected[0], corrected[1]), dist(corrected[3], corrected[2]), places=6)
        self.assertAlmostEqual(dist(corrected[0], corrected[3]), dist(corrected[1], corrected[2]), places=6)
        self.assertAlmostEqual(dist(corrected[0], corrected[2]), dist(corrected[1], corrected[3]), places=6)
        self.assertGreater(dist(corrected[2], original[2]), 10)

        # Kept over a reload; the filter "not yet decided" shows the third.
        BROWSER.open(page_url(self.page))
        self.assertEqual(BROWSER.evaluate("talvikReport.decided()"), 2)
        BROWSER.key("u")
        self.assertEqual(BROWSER.evaluate("talvikReport.order()"), [third])
        BROWSER.key("u")
        self.assertEqual(BROWSER.evaluate("talvikReport.shown()"), 3)

        # Saved by the button as a download.
        downloads = os.path.join(self.work, "downloads")
        os.makedirs(downloads, exist_ok=True)
        try:
            BROWSER.call("Browser.setDownloadBehavior", behavior="allow", downloadPath=downloads)
        except BrowserError:
            BROWSER.call("Page.setDownloadBehavior", behavior="allow", downloadPath=downloads)
        BROWSER.evaluate("document.getElementById('save').click()")
        saved = os.path.join(downloads, "talvik-review.json")
        deadline = time.monotonic() + 20
        while not os.path.exists(saved) and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertTrue(os.path.exists(saved), os.listdir(downloads))
        with open(saved) as f:
            self.assertEqual(json.load(f)["images"], review["images"])

        # talvik apply: truth files in out/truth, the first palm cut again.
        applied = subprocess.run([ARGS.tool, "apply", saved], cwd=self.work, capture_output=True, text=True)
        self.assertEqual(applied.returncode, 0, applied.stderr)
        with open(os.path.join(self.work, "out", "truth", "hand-21.truth.json")) as f:
            truth = json.load(f)
        self.assertEqual(truth["verdict"], "right")
        self.assertEqual(truth["palm_corners"], corrected)
        with open(os.path.join(self.work, "out", "truth", "hand-22.truth.json")) as f:
            self.assertEqual(json.load(f), {"hand": "right", "layout": "print", "verdict": "wrong"})
        self.assertFalse(os.path.exists(os.path.join(self.work, "out", "truth", "hand-23.truth.json")))
        corners = ",".join(repr(v) for point in corrected for v in point)
        check = subprocess.run([ARGS.tool, "extract", first, "--corners", corners, "-o", "check.png"],
                               cwd=self.work, capture_output=True, text=True)
        self.assertEqual(check.returncode, 0, check.stderr)
        self.assertEqual(png_grey(os.path.join(self.work, "out", "hand-21-palm.png")),
                         png_grey(os.path.join(self.work, "check.png")))


def main() -> int:
    return run_page_tests(globals(), ("--tool", "--work"))

if __name__ == "__main__":
    sys.exit(main())
