"""Dask batch segmentation at several worker counts, without writing palms.

    PYTHONPATH=BUILD/python python3 bench/dask_scaling_bench.py FOLDER \
        [--count 64] [--size 2000x2500] [--workers 1,8] [--repeats 3] [--passes 1] \
        [--partition-size N] [--worker-memory default,kept]

FOLDER receives the synthetic prints as PGM files (made once, seeds 1 ...
count). Each worker count gets a local cluster of that many worker
processes with one thread each; the batch runs once to warm the workers up
(every worker thread makes its segmenter on its first image) and then
``--repeats`` times. The best wall time of each count is printed with the
images per second and the ratio to the first count, and beside it the sum
of the records' own seconds (reading and segmenting), which shows how much
of the wall time the workers spend outside the images. ``--partition-size``
sets the images per task; without it the batch takes the default
partitioning. ``--worker-memory default,kept`` runs each worker count with
the workers' memory settings as Dask leaves them and as
``talvik.dask.worker_config()`` sets them, one after the other, and prints
their ratio. Each of those runs is a process of its own: the nanny
writes the variables into the environment of the process that starts the
cluster, where every later cluster would find them.
"""

import argparse
import contextlib
import os
import re
import subprocess
import sys
import time

import dask
import talvik
import talvik.dask
from dask.distributed import Client, LocalCluster


def prints(folder, count, width, height):
    os.makedirs(folder, exist_ok=True)
    paths = []
    for seed in range(1, count + 1):
        path = os.path.join(folder, f"print-{width}x{height}-{seed:03d}.pgm")
        if not os.path.exists(path):
            talvik.write_image(path, talvik._talvik._synth(seed, seed % 2 == 0, width, height))
        paths.append(path)
    return paths


def run(paths, workers, repeats, partition_size, kept):
    settings = dask.config.set(talvik.dask.worker_config()) if kept else contextlib.nullcontext()
    with settings, LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, Client(cluster):
        talvik.dask.segment_files(paths, partition_size=partition_size).compute()
        best = None
        for repeat in range(1, repeats + 1):
            # Another order each time: the same graph again would give the
            # same task keys, which the cluster may answer without running.
            batch = paths[repeat:] + paths[:repeat]
            start = time.perf_counter()
            records = talvik.dask.segment_files(batch, partition_size=partition_size).compute()
            took = time.perf_counter() - start
            if best is None or took < best[0]:
                best = (took, sum(r["seconds"] for r in records),
                        sum(1 for r in records if r["status"] == "segmented"))
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder")
    parser.add_argument("--count", type=int, default=64)
    parser.add_argument("--size", default="2000x2500")
    parser.add_argument("--workers", default="1,8")
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--passes", type=int, default=1,
                        help="the batch is the files this many times over, so that the "
                             "tasks outweigh the cluster's fixed costs")
    parser.add_argument("--partition-size", type=int, default=None,
                        help="images per task (by default the default partitioning)")
    parser.add_argument("--worker-memory", default="kept",
                        help="default, kept or both (default,kept): the workers' memory "
                             "settings as Dask leaves them or as talvik.dask.worker_config() "
                             "sets them")
    arguments = parser.parse_args()
    width, height = (int(v) for v in arguments.size.split("x"))
    paths = prints(arguments.folder, arguments.count, width, height) * arguments.passes
    settings = arguments.worker_memory.split(",")
    if any(setting not in ("default", "kept") for setting in settings):
        parser.error(f"--worker-memory takes default, kept or both, not {arguments.worker_memory!r}")
    if len(settings) > 1:
        compare(arguments, settings)
        return
    first_rate = None
    for workers in (int(v) for v in arguments.workers.split(",")):
        took, image_seconds, segmented = run(paths, workers, arguments.repeats,
                                            arguments.partition_size, settings[0] == "kept")
        rate = len(paths) / took
        first_rate = first_rate or rate
        print(f"{workers} workers, memory {settings[0]}: {took:.2f} s for {len(paths)} images "
              f"({segmented} segmented), {rate:.1f} images/s, x{rate / first_rate:.2f}; "
              f"per image {1e3 * image_seconds / len(paths):.2f} ms inside the records",
              flush=True)


def compare(arguments, settings):
    """Each worker count with each setting, in turns, each run a process."""
    for workers in arguments.workers.split(","):
        rates = {}
        for setting in settings:
            command = [sys.executable, __file__, arguments.folder, "--count", str(arguments.count),
                       "--size", arguments.size, "--workers", workers,
                       "--repeats", str(arguments.repeats), "--passes", str(arguments.passes),
                       "--worker-memory", setting]
            if arguments.partition_size:
                command += ["--partition-size", str(arguments.partition_size)]
            line = subprocess.run(command, check=True, capture_output=True, text=True).stdout.strip()
            print(line, flush=True)
            rates.setdefault(setting, []).append(float(re.search(r"([0-9.]+) images/s", line)[1]))
        if "default" in rates and "kept" in rates:
            best = {k: max(v) for k, v in rates.items()}
            print(f"{workers} workers: kept memory x{best['kept'] / best['default']:.2f} "
                  f"the default's rate (best of each)", flush=True)

if __name__ == "__main__":
    main()
