"""The review page in headless Chromium.

A small batch (synthetic hands, a blank picture, a broken file) is segmented
with ``talvik segment --report``; the page is opened from the disk and what
its script shows is checked: every file listed with its status, hand, codes
and quality as its JSON says, sorting and filtering changing the order and
the count, the view read from the address, the keyboard. A page filled with
made-up quality records checks the review and reason filters against the
records exactly, and the Dask path's page (when the Python package is
importable) is checked like the tool's. Screenshots are kept in the work
folder.

Exit status 77 (skipped) when no Chromium is found.
"""

from __future__ import annotations

import argparse
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import time
import unittest
import urllib.parse
import zlib
from typing import Any, Dict, List

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import Browser, run_page_tests  # noqa: E402

ARGS: argparse.Namespace
BROWSER: Browser

STATUS_WORDS = ("segmented", "no hand found", "failed", "unreadable")


def blank_png(path: str, width: int, height: int) -> None:
    raw = b"".join(b"\x00" + b"\xff" * width for _ in range(height))

    def chunk(kind: bytes, body: bytes) -> bytes:
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def expected_status(record: Dict[str, Any]) -> str:
    """The status word of a record, as the shared vocabulary names it."""
    status = record.get("status")
    if isinstance(status, str):
        return "unreadable" if status == "error" else status
    if status is None:
        return "unreadable"
    if status != 0 or record.get("error"):
        return "failed"
    return "segmented" if record.get("hand") else "no hand found"


def page_url(path: str, fragment: str = "") -> str:
    return "file://" + os.path.abspath(path) + (("#" + fragment) if fragment else "")


def shown_rows() -> List[Dict[str, str]]:
    """The rows the page has drawn (those in sight), top to bottom."""
    return BROWSER.evaluate("""
      [...document.querySelectorAll('.row[data-file]')].filter(r => r.style.display !== 'none')
        .sort((a, b) => a.offsetTop - b.offsetTop)
        .map(r => ({file: r.getAttribute('data-file'), text: r.innerText,
                    thumb: (r.querySelector('.thumb img') || {}).src || null}))""")


_BATCH: List[str] = []


def small_batch() -> List[str]:
    """Three synthetic hands, a blank picture, a broken file and a copy of a
    hand under a name full of markup characters; made once."""
    if _BATCH:
        return _BATCH
    work = os.path.join(ARGS.work, "in")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    inputs = _BATCH
    for seed, left in ((11, False), (12, False), (13, True)):
        path = os.path.join(work, f"{'left' if left else 'right'}-{seed}.png")
        subprocess.run([ARGS.tool, "synth", "--seed", str(seed), "-o", path] + (["--left"] if left else []),
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        inputs.append(path)
    blank = os.path.join(work, "blank.png")
    blank_png(blank, 600, 750)
    inputs.append(blank)
    broken = os.path.join(work, "broken.png")
    with open(inputs[0], "rb") as f:
        head = f.read(400)
    with open(broken, "wb") as f:
        f.write(head)
    inputs.append(broken)
    odd = os.path.join(work, "a <b> & 'c'.png")
    shutil.copyfile(inputs[1], odd)
    inputs.append(odd)
    return inputs


class ToolPage(unittest.TestCase):
    """The page of a tool run."""

    @classmethod
    def setUpClass(cls) -> None:
        work = os.path.join(ARGS.work, "tool")
        shutil.rmtree(work, ignore_errors=True)
        cls.inputs = small_batch()
        cls.out = os.path.join(work, "out")
        run = subprocess.run([ARGS.tool, "segment", *cls.inputs, "-o", cls.out, "--overlay", "--report", "-j", "2"],
                             capture_output=True, text=True)
        assert run.returncode == 1, run.stderr  # not every image segmented
        cls.records = {r["file"]: r for r in map(json.loads, run.stdout.splitlines())}
        cls.page = os.path.join(cls.out, "report.html")
        BROWSER.open(page_url(cls.page))

    def setUp(self) -> None:
        BROWSER.open(page_url(self.page))

    def test_every_file_is_listed_with_what_its_json_says(self) -> None:
        self.assertEqual(BROWSER.evaluate("talvikReport.total"), len(self.inputs))
        self.assertEqual(sorted(BROWSER.evaluate("talvikReport.order()")), sorted(self.inputs))
        for file, record in self.records.items():
            with self.subTest(file=file):
                entry = BROWSER.evaluate(f"talvikReport.entry({json.dumps(file)})")
                self.assertEqual(entry["status"], expected_status(record))
                self.assertEqual(entry["hand"], record["hand"])
                self.assertEqual(entry["codes"], [f["code"] for f in record["fingers"]])
                quality = record.get("quality")
                self.assertEqual(entry["score"], quality["score"] if quality else None)
                self.assertEqual(entry["review"], bool(quality and quality["review"]))

    def test_blank_is_no_hand_and_broken_is_unreadable_in_the_rows(self) -> None:
        rows = {r["file"]: r for r in shown_rows()}
        blank, broken = self.inputs[3], self.inputs[4]
        # Both come before the segmented hands, which are in sight too.
        self.assertIn(blank, rows)
        self.assertIn(broken, rows)
        self.assertIn("no hand found", rows[blank]["text"])
        self.assertIn("unreadable", rows[broken]["text"])
        self.assertIn("truncated", rows[broken]["text"])
        self.assertIsNone(rows[broken]["thumb"])
        self.assertIsNotNone(rows[blank]["thumb"])

    def test_summary_counts_by_status(self) -> None:
        text = BROWSER.evaluate("document.getElementById('summary').innerText")
        counts = {w: sum(expected_status(r) == w for r in self.records.values()) for w in STATUS_WORDS}
        self.assertEqual(counts["segmented"], 4)
        for word, n in counts.items():
            self.assertIn(f"{n}\n{word}", text)
        self.assertIn("3 / 1\nright / left hands", text)

    def test_thumbnails_and_links_load_from_disk(self) -> None:
        BROWSER.evaluate("window.scrollTo(0, 0)")
        loaded = BROWSER.evaluate("""new Promise(done => setTimeout(() => done(
            [...document.querySelectorAll('.row .thumb img')].filter(i => i.offsetParent)
              .map(i => [i.complete, i.naturalWidth])), 300))""")
        self.assertTrue(loaded)
        for complete, width in loaded:
            self.assertTrue(complete)
            self.assertGreater(width, 0)
            self.assertLessEqual(width, 320)
        # Nothing but files: no address of any server, in the page or loaded.
        with open(self.page, encoding="utf-8") as f:
            html = f.read()
        self.assertEqual(re.findall(r"""(?:src|href|url)\s*[=(]\s*["']?\s*(?:https?:)?//""", html), [])
        resources = BROWSER.evaluate("performance.getEntriesByType('resource').map(r => r.name)")
        self.assertTrue(all(name.startswith("file://") for name in resources), resources)
        links = BROWSER.evaluate("[...document.querySelectorAll('.row a')].map(a => a.href)")
        for link in links:
            self.assertTrue(link.startswith("file://"), link)
            path = urllib.parse.unquote(urllib.parse.urlparse(link).path)
            self.assertTrue(os.path.isfile(path), path)

    def test_file_names_are_text(self) -> None:
        odd = self.inputs[5]
        BROWSER.evaluate(f"talvikReport.set({{q: {json.dumps('<b>')}}})")
        self.assertEqual(BROWSER.evaluate("talvikReport.order()"), [odd])
        self.assertEqual(BROWSER.evaluate("document.querySelectorAll('.row b b').length"), 0)
        self.assertIn(odd, [r["file"] for r in shown_rows()])

    def test_sorting_changes_the_order(self) -> None:
        default = BROWSER.evaluate("talvikReport.order()")
        by_name = sorted(self.inputs, key=lambda p: p.lower())
        BROWSER.evaluate("talvikReport.set({sort: 'file'})")
        self.assertEqual(BROWSER.evaluate("talvikReport.order()"), by_name)
        self.assertNotEqual(default, by_name)
        BROWSER.evaluate("talvikReport.set({dir: 'desc'})")
        self.assertEqual(BROWSER.evaluate("talvikReport.order()"), by_name[::-1])
        self.assertEqual([r["file"] for r in shown_rows()][:3], by_name[::-1][:3])
        BROWSER.evaluate("talvikReport.set({sort: 'time', dir: 'asc'})")
        times = [self.records[f].get("timeMs") for f in BROWSER.evaluate("talvikReport.order()")]
        known = [t for t in times if t is not None]
        self.assertEqual(known, sorted(known))
        self.assertEqual(times[len(known):], [None] * (len(times) - len(known)))  # missing last

    def test_filters_change_the_count(self) -> None:
        cases = [
            ({"status": "segmented"}, [f for f, r in self.records.items() if expected_status(r) == "segmented"]),
            ({"status": "unreadable"}, [self.inputs[4]]),
            ({"status": "no hand found"}, [self.inputs[3]]),
            ({"q": "LEFT"}, [self.inputs[2]]),
            ({"review": "yes"}, [f for f, r in self.records.items() if (r.get("quality") or {}).get("review")]),
            ({"review": "no"}, [f for f, r in self.records.items() if not (r.get("quality") or {}).get("review")]),
            ({"status": "segmented", "q": "right"}, self.inputs[:2]),
        ]
        for change, expected in cases:
            with self.subTest(change=change):
                BROWSER.evaluate("talvikReport.set({q: '', status: '', review: '', reason: '', score: ''})")
                BROWSER.evaluate(f"talvikReport.set({json.dumps(change)})")
                self.assertEqual(sorted(BROWSER.evaluate("talvikReport.order()")), sorted(expected))
                count = BROWSER.evaluate("document.getElementById('count').innerText")
                total = len(self.inputs)
                self.assertEqual(count, f"{len(expected)} of {total} images" if len(expected) != total
                                 else f"{total} images")
                self.assertEqual(sorted(r["file"] for r in shown_rows()), sorted(expected))

    def test_the_view_is_read_from_the_address(self) -> None:
        BROWSER.open("about:blank")
        BROWSER.open(page_url(self.page, "sort=file&dir=desc&status=segmented"))
        order = BROWSER.evaluate("talvikReport.order()")
        segmented = sorted((f for f, r in self.records.items() if expected_status(r) == "segmented"),
                           key=str.lower, reverse=True)
        self.assertEqual(order, segmented)
        self.assertEqual(BROWSER.evaluate("document.getElementById('status').value"), "segmented")
        # And written back to it, so that a link opens the same view.
        BROWSER.evaluate("talvikReport.set({q: 'right'})")
        self.assertIn("q=right", BROWSER.evaluate("location.hash"))
        # A new fragment in the open page (the back button, an edited address).
        BROWSER.evaluate("location.hash = '#sort=file'; new Promise(done => setTimeout(done, 100))")
        self.assertEqual(BROWSER.evaluate("talvikReport.order()"), sorted(self.inputs, key=str.lower))
        # A pair typed by hand that does not decode is passed over; the rest
        # of the address still sets the view.
        BROWSER.open("about:blank")
        BROWSER.open(page_url(self.page, "q=50%&sort=file&dir=desc"))
        self.assertEqual(BROWSER.evaluate("talvikReport.order()"), sorted(self.inputs, key=str.lower, reverse=True))
        self.assertEqual(BROWSER.evaluate("talvikReport.state().q"), "")

    def test_keyboard_steps_and_opens_the_overlay(self) -> None:
        order = BROWSER.evaluate("talvikReport.order()")
        self.assertEqual(BROWSER.evaluate("talvikReport.selected()"), order[0])
        BROWSER.key("ArrowDown")
        BROWSER.key("j")
        self.assertEqual(BROWSER.evaluate("talvikReport.selected()"), order[2])
        BROWSER.key("ArrowUp")
        self.assertEqual(BROWSER.evaluate("talvikReport.selected()"), order[1])
        BROWSER.key("End")
        self.assertEqual(BROWSER.evaluate("talvikReport.selected()"), order[-1])
        BROWSER.key("Enter")
        self.assertTrue(BROWSER.evaluate("talvikReport.viewerOpen()"))
        big = BROWSER.evaluate("document.getElementById('voverlay').src")
        self.assertTrue(big.endswith("-overlay.png"), big)
        BROWSER.key("ArrowLeft")
        self.assertEqual(BROWSER.evaluate("talvikReport.selected()"), order[-2])
        BROWSER.key("Escape")
        self.assertFalse(BROWSER.evaluate("talvikReport.viewerOpen()"))
        BROWSER.key("r")
        self.assertEqual(BROWSER.evaluate("talvikReport.state().review"), "yes")
        BROWSER.key("r")
        BROWSER.key("/")
        self.assertEqual(BROWSER.evaluate("document.activeElement.id"), "search")
        BROWSER.type_text("LEFT-")
        BROWSER.evaluate("new Promise(done => setTimeout(done, 50))")
        self.assertEqual(BROWSER.evaluate("talvikReport.order()"), [self.inputs[2]])
        BROWSER.key("Escape")
        BROWSER.key("ArrowDown")  # the keys step through the rows again
        self.assertEqual(BROWSER.evaluate("document.activeElement.id"), "")

    def test_screenshot(self) -> None:
        BROWSER.evaluate("window.scrollTo(0, 0)")
        BROWSER.evaluate("new Promise(done => setTimeout(done, 300))")
        shot = os.path.join(ARGS.work, "report-page.png")
        BROWSER.screenshot(shot)
        self.assertGreater(os.path.getsize(shot), 10000)


class ToolErrors(unittest.TestCase):
    """--report where its folder cannot be made."""

    def test_a_file_in_the_way_of_the_thumbnail_folder_fails_the_run(self) -> None:
        out = os.path.join(ARGS.work, "blocked")
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        with open(os.path.join(out, "report"), "w") as f:
            f.write("not a folder")
        run = subprocess.run([ARGS.tool, "segment", small_batch()[0], "-o", out, "--report"],
                             capture_output=True, text=True)
        self.assertEqual(run.returncode, 1)
        self.assertIn("cannot create", run.stderr)
        self.assertFalse(os.path.exists(os.path.join(out, "report.html")))

    def test_without_report_nothing_of_the_page_is_written(self) -> None:
        out = os.path.join(ARGS.work, "plain")
        shutil.rmtree(out, ignore_errors=True)
        subprocess.run([ARGS.tool, "segment", small_batch()[0], "-o", out],
                       capture_output=True, check=True)
        self.assertEqual([n for n in os.listdir(out) if n.startswith("report")], [])


def made_up_records() -> List[Dict[str, Any]]:
    """Tool records with quality members: scores, review flags, reasons."""
    reasons = {"narrow": "the palm is narrow", "tilt": "the hand is tilted", "few": "fewer than four fingers"}
    records = []
    for i in range(40):
        segmented = i % 5 != 4
        picked = [k for j, k in enumerate(sorted(reasons)) if (i >> j) & 1]
        quality = {"score": (i * 37) % 101, "review": i % 3 == 0,
                   "reasons": [{"id": k, "message": reasons[k]} for k in picked]}
        records.append({
            "file": f"scan-{i:03d}.png", "status": 0, "message": "segmented" if segmented else "no hand found",
            "hand": ("right" if i % 2 else "left") if segmented else None,
            "handCode": (4 if i % 2 else 5) if segmented else None,
            "fingers": [{"code": c} for c in ((2, 3, 4, 5) if i % 2 else (10, 9, 8, 7))] if segmented else [],
            "quality": quality if i != 7 else None, "timeMs": 3 + i % 7,
        })
    return records


def page_of_records(name: str, records: List[Dict[str, Any]]) -> str:
    """The template filled with these records, as the tool fills it."""
    with open(ARGS.template, encoding="utf-8") as f:
        template = f.read()
    data = json.dumps({"title": name, "seconds": 2.0,
                       "images": [{"record": r} for r in records]}).replace("<", "\\u003c")
    folder = os.path.join(ARGS.work, name)
    os.makedirs(folder, exist_ok=True)
    page = os.path.join(folder, "report.html")
    with open(page, "w", encoding="utf-8") as f:
        f.write(template.replace("@TALVIK_REPORT_DATA@", data, 1))
    return page


class TransactionRecords(unittest.TestCase):
    """The records of one transaction share its file name: each row says
    which record it is."""

    def test_each_record_is_a_row_of_its_own(self) -> None:
        work = os.path.join(ARGS.work, "records")
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
        transaction = os.path.join(work, "hand.an2")
        subprocess.run([ARGS.tool, "synth", "--an2k", "--size", "600x750", "-o", transaction],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        out = os.path.join(work, "out")
        run = subprocess.run([ARGS.tool, "segment", transaction, "-o", out, "--report"],
                             capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        # A record in each compression the build writes, from record 3 on.
        indexes = [json.loads(line)["record"]["index"] for line in run.stdout.splitlines()]
        self.assertEqual(indexes, list(range(3, 3 + len(indexes))))
        self.assertGreaterEqual(len(indexes), 3)
        BROWSER.open(page_url(os.path.join(out, "report.html")))
        self.assertEqual(BROWSER.evaluate("talvikReport.total"), len(indexes))
        self.assertEqual(BROWSER.evaluate("talvikReport.order()"),
                         [f"{transaction} record {i} (position 21)" for i in indexes])
        entry = BROWSER.evaluate(f"talvikReport.entry({json.dumps(transaction + ' record 4 (position 21)')})")
        self.assertEqual(entry["status"], "segmented")
        self.assertEqual(entry["hand"], "right")
        # A decision names the transaction's file and the record apart, as
        # talvik apply reads them.
        BROWSER.key("Home")
        BROWSER.key("y")
        review = json.loads(BROWSER.evaluate("talvikReport.reviewFile()"))
        self.assertEqual([(i["file"], i["record"]) for i in review["images"]], [(transaction, str(indexes[0]))])


class NameOrder(unittest.TestCase):
    def test_numbers_in_names_sort_by_value_and_letter_case_is_ignored(self) -> None:
        names = ["scan-10.png", "Scan-2.png", "scan-9.png", "scan-100.png", "card.png"]
        page = page_of_records("names", [{"file": n, "status": "no hand found", "hand": None, "fingers": []}
                                         for n in names])
        BROWSER.open(page_url(page, "sort=file"))
        self.assertEqual(BROWSER.evaluate("talvikReport.order()"),
                         ["card.png", "Scan-2.png", "scan-9.png", "scan-10.png", "scan-100.png"])


class QualityFilters(unittest.TestCase):
    """Review and reason filters against records that carry quality."""

    @classmethod
    def setUpClass(cls) -> None:
        cls.records = made_up_records()
        cls.page = page_of_records("quality", cls.records)

    def setUp(self) -> None:
        BROWSER.open(page_url(self.page))

    def reviewed(self) -> List[str]:
        return [r["file"] for r in self.records if r["quality"] and r["quality"]["review"]]

    def test_review_filter_shows_exactly_the_records_saying_review(self) -> None:
        BROWSER.evaluate("talvikReport.set({review: 'yes'})")
        self.assertEqual(sorted(BROWSER.evaluate("talvikReport.order()")), sorted(self.reviewed()))
        BROWSER.evaluate("talvikReport.set({review: 'no'})")
        self.assertEqual(len(BROWSER.evaluate("talvikReport.order()")), len(self.records) - len(self.reviewed()))

    def test_review_first_by_default(self) -> None:
        order = BROWSER.evaluate("talvikReport.order()")
        n = len(self.reviewed())
        self.assertEqual(sorted(order[:n]), sorted(self.reviewed()))
        scores = [next(r for r in self.records if r["file"] == f)["quality"]["score"] for f in order[:n]]
        self.assertEqual(scores, sorted(scores))  # the worst first among them

    def test_reason_filter_and_score_sort(self) -> None:
        for reason in ("few", "narrow", "tilt"):
            with self.subTest(reason=reason):
                BROWSER.evaluate(f"talvikReport.set({{reason: '{reason}'}})")
                expected = [r["file"] for r in self.records
                            if r["quality"] and any(x["id"] == reason for x in r["quality"]["reasons"])]
                self.assertEqual(sorted(BROWSER.evaluate("talvikReport.order()")), sorted(expected))
        options = BROWSER.evaluate("[...document.getElementById('reason').options].map(o => o.value)")
        self.assertEqual(options, ["", "few", "narrow", "tilt"])
        BROWSER.evaluate("talvikReport.set({reason: '', sort: 'quality', dir: 'desc'})")
        order = BROWSER.evaluate("talvikReport.order()")
        scores = [next(r for r in self.records if r["file"] == f)["quality"] for f in order]
        self.assertIsNone(scores[-1])  # the record without quality last
        values = [q["score"] for q in scores[:-1]]
        self.assertEqual(values, sorted(values, reverse=True))

    def test_histogram_counts_and_filters_by_score(self) -> None:
        bars = BROWSER.evaluate("[...document.querySelectorAll('#histogram rect.bar')].map(b => b.textContent)")
        self.assertEqual(len(bars), 10)
        in_sixties = [r["file"] for r in self.records if r["quality"] and 60 <= r["quality"]["score"] < 70]
        self.assertTrue(bars[6].endswith(f": {len(in_sixties)} images"), bars[6])
        BROWSER.evaluate("document.querySelector('#histogram rect.bar[data-bin=\"60\"]')"
                         ".dispatchEvent(new MouseEvent('click', {bubbles: true}))")
        self.assertEqual(sorted(BROWSER.evaluate("talvikReport.order()")), sorted(in_sixties))
        self.assertIn("review\n", BROWSER.evaluate("document.getElementById('summary').innerText"))

    def test_screenshot(self) -> None:
        BROWSER.evaluate("new Promise(done => setTimeout(done, 200))")
        BROWSER.screenshot(os.path.join(ARGS.work, "report-page-quality.png"))


def python_package() -> Any:
    """talvik with its Dask path, or the test class is skipped."""
    try:
        import importlib
        return importlib.import_module("talvik.dask")
    except ImportError as error:
        raise unittest.SkipTest(f"the Python package is not importable here: {error}")


class DaskPage(unittest.TestCase):
    """talvik.dask.write_report: the same page from the batch records."""

    @classmethod
    def setUpClass(cls) -> None:
        talvik_dask = python_package()
        import dask
        tool = small_batch()
        cls.out = os.path.join(ARGS.work, "dask")
        shutil.rmtree(cls.out, ignore_errors=True)
        start = time.perf_counter()
        with dask.config.set(scheduler="synchronous"):
            cls.records = talvik_dask.segment_files(tool, output_dir=cls.out).compute()
            cls.page = talvik_dask.write_report(cls.records, cls.out, seconds=time.perf_counter() - start)

    def setUp(self) -> None:
        BROWSER.open(page_url(self.page))

    def test_records_are_listed_with_their_status(self) -> None:
        self.assertEqual(sorted(BROWSER.evaluate("talvikReport.order()")), sorted(small_batch()))
        for record in self.records:
            with self.subTest(file=record["file"]):
                entry = BROWSER.evaluate(f"talvikReport.entry({json.dumps(record['file'])})")
                self.assertEqual(entry["status"], expected_status(record))
                self.assertEqual(entry["codes"], record["finger_codes"])
                self.assertEqual(entry["hand"], record["hand"])
                # The quality fields, when the records have them.
                self.assertEqual(entry["score"], record.get("score"))
                self.assertEqual(entry["review"], bool(record.get("review")))
                self.assertEqual([x["id"] for x in entry["reasons"]], record.get("reasons") or [])
        reviewed = sorted(r["file"] for r in self.records if r.get("review"))
        BROWSER.evaluate("talvikReport.set({review: 'yes'})")
        self.assertEqual(sorted(BROWSER.evaluate("talvikReport.order()")), reviewed)
        self.assertEqual(BROWSER.evaluate("talvikReport.entry(%s).status" % json.dumps(small_batch()[4])),
                         "unreadable")
        self.assertEqual(BROWSER.evaluate("talvikReport.entry(%s).status" % json.dumps(small_batch()[3])),
                         "no hand found")

    def test_thumbnails_match_the_tool_in_size_and_load(self) -> None:
        loaded = BROWSER.evaluate("""new Promise(done => setTimeout(() => done(
            [...document.querySelectorAll('.row .thumb img')].filter(i => i.offsetParent)
              .map(i => [i.complete, i.naturalWidth, i.naturalHeight])), 300))""")
        self.assertTrue(loaded)
        for complete, width, height in loaded:
            self.assertTrue(complete)
            self.assertEqual((width, height), (320, 400))
        BROWSER.screenshot(os.path.join(ARGS.work, "report-page-dask.png"))


class DaskThumbnails(unittest.TestCase):
    """The Python package's thumbnails: the tool's, drawn by its code."""

    @classmethod
    def setUpClass(cls) -> None:
        python_package()
        import numpy
        from talvik import report
        cls.np, cls.report = numpy, report

    def test_sizes_fit_the_box_and_never_grow(self) -> None:
        cases = [((2000, 2500), (320, 400)), ((1200, 1500), (320, 400)), ((300, 200), (300, 200)),
                 ((4000, 1000), (320, 80)), ((500, 3000), (80, 480)), ((1, 1), (1, 1)), ((10000, 3), (320, 1))]
        for size, expected in cases:
            with self.subTest(size=size):
                self.assertEqual(self.report.thumbnail_size(*size), expected)

    def _folder(self, name: str) -> str:
        folder = os.path.join(ARGS.work, name)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        return folder

    def test_a_picture_without_a_hand_gets_the_tools_thumbnail_byte_for_byte(self) -> None:
        np = self.np
        import talvik

        # Stripes three and five pixels wide, faint enough to hold no hand: a
        # box off by one pixel would show at once.
        y, x = np.mgrid[0:1500, 0:1199]
        picture = (150 + ((y // 5) % 2) * 30 + ((x // 3) % 2) * 20).astype(np.uint8)
        folder = self._folder("shrink")
        source = os.path.join(folder, "stripes.pgm")
        talvik.write_image(source, picture)
        run = subprocess.run([ARGS.tool, "segment", source, "-o", os.path.join(folder, "out"), "--report",
                              "--json"], capture_output=True, text=True)
        status = json.loads(run.stdout.splitlines()[0])["status"]
        self.assertNotEqual(status, "segmented")
        record = {"index": 0, "file": source, "status": status, "corners": None}
        self.report.write_report([record], os.path.join(folder, "dask"))
        with open(os.path.join(folder, "out", "report", "000001.jpg"), "rb") as f:
            tool = f.read()
        with open(os.path.join(folder, "dask", "report", "000001.jpg"), "rb") as f:
            package = f.read()
        self.assertEqual(tool, package)

    def test_the_palm_rectangle_is_drawn_inside_and_clipped(self) -> None:
        np = self.np
        import talvik

        folder = self._folder("rectangle")
        source = os.path.join(folder, "flat.png")
        talvik.write_image(source, np.full((1500, 1200), 200, dtype=np.uint8))
        records = [{"index": 0, "file": source, "status": "segmented",
                    "corners": [[900, 1400], [300, 1400], [300, 800], [900, 800]]},
                   {"index": 1, "file": source, "status": "segmented",
                    "corners": [[5000, 5000], [-900, 5000], [-900, -40], [5000, -40]]}]
        self.report.write_report(records, folder)
        small = talvik.read_image(os.path.join(folder, "report", "000001.jpg")).astype(int)
        self.assertEqual(small.shape, (400, 320))
        ys, xs = np.nonzero(np.abs(small - 200) > 40)
        # x 300 and 900 of 1200 at 320 wide fall on 79.6 and 240.1, y 800 and
        # 1400 of 1500 at 400 high on 213.0 and 373.0.
        for found, expected in zip((xs.min(), xs.max(), ys.min(), ys.max()), (79, 240, 212, 373)):
            self.assertLessEqual(abs(int(found) - expected), 2)
        self.assertFalse((np.abs(small[250:350, 100:220] - 200) > 40).any())  # an outline, not a fill
        far = talvik.read_image(os.path.join(folder, "report", "000002.jpg"))
        self.assertEqual(far.shape, (400, 320))


def main() -> int:
    status = run_page_tests(globals(), ("--tool", "--template", "--work"))
    if status != 77:
        print(f"screenshots: {ARGS.work}/report-page*.png")
    return status

if __name__ == "__main__":
    sys.exit(main())
