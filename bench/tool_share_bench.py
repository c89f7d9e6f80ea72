"""The tool's share of a batch: reading and encoding beside the segmentation.

    python3 bench/tool_share_bench.py BUILD/bin/talvik IMAGE... [--jobs 1] [--runs 3]

Runs ``talvik segment IMAGE... -o DIR -j N`` into a fresh folder, the best
of ``--runs`` runs by wall time, and splits its time per image: the
segmentation as the tool reports it (``timeMs`` of each JSON line) and the
rest (reading the file, encoding and writing the cut-out, the JSON), per
image and per worker. With more than one job the rest is the wall time
left over per image times the jobs.
"""

import argparse
import json
import shutil
import subprocess
import sys
import tempfile
import time


def run_once(tool, images, jobs):
    folder = tempfile.mkdtemp(prefix="talvik-share-")
    try:
        start = time.perf_counter()
        done = subprocess.run([tool, "segment", *images, "-o", folder, "-j", str(jobs)],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=False,
                              text=True)
        wall = time.perf_counter() - start
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    records = [json.loads(line) for line in done.stdout.splitlines() if line.strip()]
    if len(records) != len(images):
        sys.exit(f"expected {len(images)} JSON lines, got {len(records)}")
    segmenting = sum(r.get("timeMs", 0.0) for r in records) / 1e3
    return wall, segmenting


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("tool")
    parser.add_argument("images", nargs="+")
    parser.add_argument("--jobs", type=int, default=1)
    parser.add_argument("--runs", type=int, default=3)
    arguments = parser.parse_args()
    wall, segmenting = min(run_once(arguments.tool, arguments.images, arguments.jobs)
                           for _ in range(arguments.runs))
    count = len(arguments.images)
    per_image = wall * arguments.jobs / count
    segment_per_image = segmenting / count
    rest = per_image - segment_per_image
    print(f"{count} images, -j {arguments.jobs}: {count / wall:.1f} images/s; per image "
          f"{1e3 * per_image:.2f} ms of a worker: segmentation {1e3 * segment_per_image:.2f} ms, "
          f"reading, encoding and writing {1e3 * rest:.2f} ms "
          f"({100 * rest / per_image:.0f} %)")


if __name__ == "__main__":
    main()
