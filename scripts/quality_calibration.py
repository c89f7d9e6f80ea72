#!/usr/bin/env python3
"""Measures how well the quality score separates right answers from wrong ones
on labelled images (NAME.png with NAME.truth.json beside it, as
scripts/make-evaluation-set.sh makes them), and writes the measures of every
image for fitting the score's limits and penalties.

usage: PYTHONPATH=build/release/python scripts/quality_calibration.py \
           [--rows ROWS.jsonl] [--polarity auto] FOLDER...
       scripts/quality_calibration.py --make-training OUT [--talvik BINARY]
       scripts/quality_calibration.py --make-unseen OUT --seeds H,C [--talvik BINARY]
       scripts/quality_calibration.py --make-kinds OUT [--talvik BINARY]

--make-training draws a training set of its own with `talvik synth`: one
capture defect per picture, with random strengths, on seeds that neither
scripts/make-evaluation-set.sh set uses, so that the limits can be fitted on
it and judged on those sets.

--make-unseen draws the sets of scripts/make-evaluation-set.sh again on other
seeds (the held-out set's from H, the calibration set's from C), for
reporting on pictures nobody looked at while the score was being fitted.

--make-kinds draws two sets of one kind of picture each, OUT/prints (live-scan
and inked prints) and OUT/photos (camera photos of the palm), with the same
defects at random strengths, on seeds of their own: for fitting a calibration
(`talvik calibrate`) on one kind and judging it on the other.

An answer is wrong when it reports a hand on a picture without one, reports
no hand on a picture with one, gives the wrong hand side, or puts the palm
rectangle far off the truth (less than half of the two rectangles' union in
common). Pictures in the camera layout are segmented mirrored, as the tool's
--mirror does, since without it no answer could be right.
"""

from __future__ import annotations

import argparse
import json
import os
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor
from collections import defaultdict
from typing import Dict, List, Sequence, Tuple

import numpy as np

import talvik


def clip(polygon: List[Tuple[float, float]], a, b) -> List[Tuple[float, float]]:
    # Keeps the part of the polygon left of the directed edge a -> b.
    def side(p):
        return (b[0] - a[0]) * (p[1] - a[1]) - (b[1] - a[1]) * (p[0] - a[0])

    out = []
    for i, p in enumerate(polygon):
        q = polygon[(i + 1) % len(polygon)]
        sp, sq = side(p), side(q)
        if sp >= 0:
            out.append(p)
        if (sp >= 0) != (sq >= 0):
            t = sp / (sp - sq)
            out.append((p[0] + t * (q[0] - p[0]), p[1] + t * (q[1] - p[1])))
    return out


def area(polygon) -> float:
    s = 0.0
    for i, p in enumerate(polygon):
        q = polygon[(i + 1) % len(polygon)]
        s += p[0] * q[1] - q[0] * p[1]
    return 0.5 * s


def oriented(polygon):
    return polygon if area(polygon) >= 0 else polygon[::-1]


def overlap(a: Sequence[Sequence[float]], b: Sequence[Sequence[float]]) -> float:
    """Intersection over union of two convex quadrilaterals."""
    pa = oriented([tuple(map(float, p)) for p in a])
    pb = oriented([tuple(map(float, p)) for p in b])
    inter = pa
    for i in range(4):
        if not inter:
            break
        inter = clip(inter, pb[i], pb[(i + 1) % 4])
    common = abs(area(inter)) if len(inter) >= 3 else 0.0
    union = abs(area(pa)) + abs(area(pb)) - common
    return common / union if union > 0 else 0.0


def mirror_result_corners(corners: np.ndarray, width: int) -> np.ndarray:
    out = corners.copy()
    out[:, 0] = (width - 1) - corners[:, 0]
    return out[[1, 0, 3, 2]]


def judge(path: str, polarity: str) -> Dict:
    truth_path = os.path.splitext(path)[0] + ".truth.json"
    with open(truth_path) as f:
        truth = json.load(f)
    image = talvik.read_image(path)
    camera = truth.get("layout") == "camera"
    result = talvik.segment(image[:, ::-1] if camera else image, polarity=polarity)
    hand = truth["hand"]
    why = []
    if hand == "none":
        if result.hand_found:
            why.append("hand-on-none")
    elif not result.hand_found:
        why.append("no-hand-found")
    else:
        if result.hand != hand:
            why.append("side")
        if "palm_corners" in truth:
            corners = result.corners
            if camera:
                corners = mirror_result_corners(corners, image.shape[1])
            iou = overlap(corners, truth["palm_corners"])
            if iou < 0.5:
                why.append("palm")
    return {
        "file": path,
        "group": os.path.basename(os.path.dirname(path)),
        "truth": hand,
        "found": result.hand_found,
        "wrong": bool(why),
        "why": why,
        "score": result.quality.score,
        "review": result.quality.review,
        "reasons": list(result.quality.reason_ids),
        "measures": result.quality.measures,
    }


def roc_area(scores_right: List[float], scores_wrong: List[float]) -> float:
    """The chance that a right answer scores above a wrong one (ties half)."""
    if not scores_right or not scores_wrong:
        return float("nan")
    right = np.asarray(scores_right, dtype=float)
    wrong = np.asarray(scores_wrong, dtype=float)
    above = (right[:, None] > wrong[None, :]).sum()
    ties = (right[:, None] == wrong[None, :]).sum()
    return (above + 0.5 * ties) / (len(right) * len(wrong))


def summary(rows: List[Dict]) -> Dict:
    right = [r for r in rows if not r["wrong"]]
    wrong = [r for r in rows if r["wrong"]]
    return {
        "images": len(rows),
        "wrong": len(wrong),
        "caught": sum(r["review"] for r in wrong) / len(wrong) if wrong else float("nan"),
        "flagged": sum(r["review"] for r in right) / len(right) if right else float("nan"),
        "roc_area": roc_area([r["score"] for r in right], [r["score"] for r in wrong]),
    }


def training_commands(out: str, count: int = 40) -> List[List[str]]:
    """synth arguments for the training set: groups of single defects."""
    rng = np.random.default_rng(13)
    fingers = ["index", "middle", "ring", "little"]
    groups = {
        "plain": lambda: [],
        "zoomed": lambda: ["--zoom", f"{rng.uniform(0.55, 1.1):.2f}"],
        "missing-finger": lambda: ["--missing-finger", str(rng.choice(fingers))],
        "bent-finger": lambda: ["--bent-finger", str(rng.choice(fingers))],
        "fingers-closed": lambda: ["--fingers", "closed"],
        "fingers-spread": lambda: ["--fingers", "spread"],
        "turned": lambda: ["--zoom", "0.8", "--turn", f"{rng.uniform(-32, 32):.1f}"],
        "quarter-turn": lambda: ["--quarter-turns", str(rng.choice([1, 3]))],
        "palm-cut": lambda: ["--offset", f"{rng.uniform(-0.4, 0.4):.2f},{rng.uniform(0, 0.45):.2f}"],
        "low-contrast": lambda: ["--contrast", f"{rng.uniform(0.1, 0.6):.2f}"],
        "uneven-light": lambda: ["--uneven-light", f"{rng.uniform(0.2, 0.8):.2f}"],
        "noise": lambda: ["--noise", f"{rng.uniform(5, 60):.0f}"],
        "blur": lambda: ["--blur", f"{rng.integers(1, 8)}"],
        "dark-background": lambda: ["--dark-background"],
        "camera": lambda: ["--camera"],
        "thumb-across": lambda: ["--thumb-across"],
    }
    scenes = ["noise", "gradient", "stripes", "text", "blobs"]
    sizes = ["400x500", "360x480", "480x560", "420x420"]
    commands = []
    seed = 300000
    for name, variation in groups.items():
        for i in range(count):
            seed += 1
            side = "--left" if i % 2 else "--right"
            commands.append(["synth", "--seed", str(seed), "--size", sizes[i % len(sizes)], side]
                            + variation() + ["-o", f"{out}/{name}/{i:03d}.png"])
    for scene in scenes:
        for i in range(count // 2):
            seed += 1
            commands.append(["synth", "--seed", str(seed), "--size", sizes[i % len(sizes)],
                             "--scene", scene, "-o", f"{out}/no-hand-{scene}/{i:03d}.png"])
    return commands


def kind_commands(out: str, count: int = 24) -> List[List[str]]:
    """synth arguments of the two kinds' sets: each group of defects drawn as
    prints and as camera photos, the photos in both layouts."""
    rng = np.random.default_rng(29)
    fingers = ["index", "middle", "ring", "little"]
    groups = {
        "plain": lambda: ["--zoom", f"{rng.uniform(0.6, 1.1):.2f}"],
        "missing-finger": lambda: ["--missing-finger", str(rng.choice(fingers))],
        "bent-finger": lambda: ["--bent-finger", str(rng.choice(fingers))],
        "fingers-closed": lambda: ["--fingers", "closed"],
        "turned": lambda: ["--zoom", "0.8", "--turn", f"{rng.uniform(-32, 32):.1f}"],
        "quarter-turn": lambda: ["--quarter-turns", str(rng.choice([1, 3])),
                                 "--turn", f"{rng.uniform(-10, 10):.0f}"],
        "palm-cut": lambda: ["--offset", f"{rng.uniform(-0.4, 0.4):.2f},{rng.uniform(0, 0.45):.2f}"],
        "faint": lambda: ["--contrast", f"{rng.uniform(0.15, 0.6):.2f}",
                          "--blur", f"{rng.integers(0, 5)}"],
        "uneven-noisy": lambda: ["--uneven-light", f"{rng.uniform(0.2, 0.7):.2f}",
                                 "--noise", f"{rng.uniform(5, 40):.0f}"],
        "thumb-across": lambda: ["--thumb-across"],
        "forearm": lambda: ["--forearm", "--zoom", "0.8", "--offset", "0,-0.07"],
        "clutter": lambda: ["--clutter", str(rng.choice([2, 4, 6])), "--zoom", "0.85"],
    }
    scenes = ["noise", "gradient", "stripes", "text", "blobs"]
    sizes = ["400x500", "360x480", "480x560", "420x420", "600x750"]
    commands = []
    seed = 5000000
    for kind in ("prints", "photos"):
        for name, variation in groups.items():
            for i in range(count):
                seed += 1
                side = "--left" if i % 2 else "--right"
                if kind == "prints":
                    style = ["--style", "ink"] if i % 3 == 2 else []
                else:
                    style = ["--style", "photo"] + (["--camera"] if i % 4 != 3 else [])
                    if i % 5 == 4:
                        style.append("--dark-background")
                commands.append(["synth", "--seed", str(seed), "--size", sizes[i % len(sizes)], side]
                                + style + variation() + ["-o", f"{out}/{kind}/{name}/{i:03d}.png"])
        for scene in scenes:
            for i in range(count // 3):
                seed += 1
                commands.append(["synth", "--seed", str(seed), "--size", sizes[i % len(sizes)],
                                 "--scene", scene, "-o", f"{out}/{kind}/no-hand-{scene}/{i:03d}.png"])
    return commands


def make_kinds(out: str, talvik_binary: str) -> int:
    return run_synth(kind_commands(out), out, talvik_binary)


def run_synth(commands: List[List[str]], out: str, talvik_binary: str, what: str = "pictures") -> int:
    with ThreadPoolExecutor(max_workers=6) as pool:
        results = list(pool.map(lambda c: subprocess.run([talvik_binary] + c,
                                                         capture_output=True), commands))
    failed = [r for r in results if r.returncode != 0]
    for r in failed[:5]:
        sys.stderr.write(r.stderr.decode())
    print(f"{len(commands) - len(failed)} {what} in {out}")
    return 1 if failed else 0


def make_training(out: str, talvik_binary: str) -> int:
    return run_synth(training_commands(out), out, talvik_binary, "training pictures")


def make_unseen(out: str, seeds: str, talvik_binary: str) -> int:
    held_out, calibration = (int(v) for v in seeds.split(","))
    # Each set takes its first seed and some 1,800 after it.
    taken = [(1000, 2600), (700000, 701800), (300000, 301000), (5000000, 5001000)]
    for first in (held_out, calibration):
        if any(first < end and low < first + 1800 for low, end in taken):
            sys.stderr.write(f"seeds from {first} meet those of the usual sets\n")
            return 2
        taken.append((first, first + 1800))
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "make-evaluation-set.sh")
    with open(script) as f:
        text = f.read()
    for old, new in (("\nbase=700000\n", f"\nbase={held_out}\n"),
                     ("\nbase=1000\n", f"\nbase={calibration}\n")):
        if old not in text:
            sys.stderr.write(f"{script} no longer sets {old.strip()}\n")
            return 1
        text = text.replace(old, new)
    return subprocess.run(["bash", "-s", "--", "-t", talvik_binary, out],
                          input=text.encode()).returncode


def main(argv: List[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("folders", nargs="*")
    parser.add_argument("--make-training", metavar="OUT")
    parser.add_argument("--make-unseen", metavar="OUT")
    parser.add_argument("--make-kinds", metavar="OUT")
    parser.add_argument("--seeds", default="920000,52000", metavar="H,C")
    parser.add_argument("--talvik", default="build/release/bin/talvik")
    parser.add_argument("--rows", help="write one JSON line per image here")
    parser.add_argument("--polarity", default="auto", choices=("auto", "as-given", "inverted"))
    args = parser.parse_args(argv)
    if args.make_training:
        return make_training(args.make_training, args.talvik)
    if args.make_kinds:
        return make_kinds(args.make_kinds, args.talvik)
    if args.make_unseen:
        return make_unseen(args.make_unseen, args.seeds, args.talvik)
    paths = []
    for folder in args.folders:
        for root, _, files in os.walk(folder):
            paths += [os.path.join(root, f) for f in files
                      if not f.endswith(".json") and not f.startswith(".")]
    paths.sort()
    rows = [judge(p, args.polarity) for p in paths]
    if args.rows:
        with open(args.rows, "w") as f:
            for row in rows:
                f.write(json.dumps(row) + "\n")
    groups = defaultdict(list)
    for row in rows:
        groups[row["group"]].append(row)
    print(f"{'group':24} {'images':>6} {'wrong':>5} {'caught':>7} {'flagged':>7} {'roc':>5}")
    for name in sorted(groups) + ["all"]:
        s = summary(rows if name == "all" else groups[name])
        print(f"{name:24} {s['images']:6d} {s['wrong']:5d} {s['caught']:7.2f} "
              f"{s['flagged']:7.2f} {s['roc_area']:5.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
