"""Figures of the review page, for docs/review-page.md (a measurement, not a test).

1. What --report costs a batch: synthetic 2000 x 2500 prints segmented with
   and without --report (and with --overlay, with and without), the runs
   interleaved, the median of each.
2. How long a page of N images takes to open in headless Chromium: a page of
   N made-up records (thumbnails reused from the batch) opened from the disk,
   timed from the start of the navigation to the first rows drawn.

    python3 tests/report/measure.py --tool build/release/bin/talvik --work /tmp/talvik-measure
"""

from __future__ import annotations

import argparse
import json
import os
import resource
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import Browser, find_chromium  # noqa: E402



def template_of(tool: str) -> str:
    """The page as the build put it together, beside the tool's bin folder."""
    return os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(tool))), "tools", "report.html")


def make_prints(tool: str, folder: str, count: int) -> list:
    os.makedirs(folder, exist_ok=True)
    paths = []
    for seed in range(1, count + 1):
        path = os.path.join(folder, f"print-{seed:04d}.png")
        if not os.path.exists(path):
            subprocess.run([tool, "synth", "--seed", str(seed), "--size", "2000x2500", "-o", path]
                           + (["--left"] if seed % 2 == 0 else []), check=True, stdout=subprocess.DEVNULL)
        paths.append(path)
    return paths


def batch_cost(tool: str, work: str, paths: list, jobs: int, repeats: int) -> None:
    modes = {"plain": [], "--report": ["--report"], "--overlay": ["--overlay"],
             "--overlay --report": ["--overlay", "--report"]}
    times = {m: [] for m in modes}
    cpu = {m: [] for m in modes}
    out = os.path.join(work, "out")
    for _ in range(repeats):
        for mode, flags in modes.items():
            shutil.rmtree(out, ignore_errors=True)
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            start = time.perf_counter()
            subprocess.run([tool, "segment", *paths, "-o", out, "-j", str(jobs), *flags],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            times[mode].append(time.perf_counter() - start)
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            # Processor time: less swayed than the wall time by other work on
            # a shared machine.
            cpu[mode].append(after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime)
    median = {m: statistics.median(t) for m, t in times.items()}
    median_cpu = {m: statistics.median(t) for m, t in cpu.items()}
    print(f"batch of {len(paths)} prints 2000x2500, -j {jobs}, median of {repeats}:")
    for mode, seconds in median.items():
        print(f"  {mode:20s} {seconds:7.3f} s wall ({len(paths) / seconds:6.1f} images/s), "
              f"{median_cpu[mode]:7.3f} s processor")
    for name, m in (("wall", median), ("processor", median_cpu)):
        print(f"  {name}: --report adds {100 * (m['--report'] / m['plain'] - 1):+.1f} % to a plain batch, "
              f"{100 * (m['--overlay --report'] / m['--overlay'] - 1):+.1f} % to one with --overlay")


def page_of(count: int, folder: str, thumbnails: list, template_path: str) -> str:
    with open(template_path, encoding="utf-8") as f:
        template = f.read()
    images = []
    for i in range(count):
        segmented = i % 20 != 0
        images.append({
            "record": {
                "file": f"archive/box-{i // 500:02d}/card-{i:05d}.png", "status": 0,
                "message": "segmented" if segmented else "no hand found",
                "hand": ("right" if i % 2 else "left") if segmented else None,
                "handCode": (4 if i % 2 else 5) if segmented else None,
                "fingers": [{"code": c, "tip": [1.5, 2.5], "base": [3.5, 4.5],
                             "creases": [[1, 2], [3, 4], [5, 6]],
                             "box": [[1, 2], [3, 4], [5, 6], [7, 8]]} for c in ((2, 3, 4, 5) if i % 2 else (10, 9, 8, 7))]
                if segmented else [],
                "quality": {"score": (i * 37) % 101, "review": (i * 37) % 101 < 30,
                            "reasons": [{"id": "tilt", "message": "the hand is tilted"}] if i % 7 == 0 else []},
                "timeMs": 4 + i % 9,
            },
            "thumbnail": os.path.relpath(thumbnails[i % len(thumbnails)], folder),
        })
    page = os.path.join(folder, f"page-{count}.html")
    data = json.dumps({"title": f"{count} images", "seconds": count / 50, "images": images}).replace("<", "\\u003c")
    with open(page, "w", encoding="utf-8") as f:
        f.write(template.replace("@TALVIK_REPORT_DATA@", data, 1))
    return page


def render_time(tool: str, work: str, counts: list) -> None:
    thumbs_dir = os.path.join(work, "out", "report")
    thumbnails = sorted(os.path.join(thumbs_dir, n) for n in os.listdir(thumbs_dir))
    chromium = find_chromium()
    if chromium is None:
        print("no chromium: page timings skipped")
        return
    with Browser(chromium) as browser:
        for count in counts:
            page = page_of(count, work, thumbnails, template_of(tool))
            size = os.path.getsize(page) / 1e6
            figures = []
            for _ in range(3):
                browser.open("about:blank")
                start = time.perf_counter()
                browser.open("file://" + page)
                wall = time.perf_counter() - start
                ready = browser.evaluate("talvikReport.readyMs")
                shown = browser.evaluate("document.querySelectorAll('.row[data-file]').length")
                # A sort and a filter on the whole batch, as a click does them.
                sort = browser.evaluate("(() => { const t = performance.now(); talvikReport.set({sort: 'file'});"
                                        " talvikReport.set({review: 'yes'}); return performance.now() - t; })()")
                figures.append((wall, ready, sort, shown))
            wall, ready, sort, shown = (statistics.median(f[k] for f in figures) for k in range(4))
            print(f"page of {count} images ({size:.1f} MB): loaded in {wall:.2f} s, rows drawn at {ready:.0f} ms "
                  f"after navigation ({shown:.0f} rows in the document), sort + filter {sort:.0f} ms")


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--images", type=int, default=60)
    parser.add_argument("--jobs", type=int, default=6)
    parser.add_argument("--repeats", type=int, default=5)
    args = parser.parse_args()
    paths = make_prints(args.tool, os.path.join(args.work, "in"), args.images)
    batch_cost(args.tool, args.work, paths, args.jobs, args.repeats)
    render_time(args.tool, args.work, [2000, 10000])


if __name__ == "__main__":
    main()
