#!/usr/bin/env python3
"""Turns the JSON of `talvik evaluate --json` into the Markdown tables of
docs/accuracy.md: one row per group, then the whole set in bold.

usage: build/release/bin/talvik evaluate --json DIR |
           scripts/accuracy_table.py [--overall] [--subset NAME=GROUP,GROUP...]...
                                     [--write FILE --table NAME]
  --overall  only the heading and the row of the whole set
  --subset   a row of its own for the images of the groups named, after
             the whole set's (for example the photo kinds of a set)
  --write    replace, in FILE, the table below the line
             `<!-- accuracy table: NAME -->` instead of printing it
"""

import json
import sys


def share(part, whole):
    if not whole:
        return "–"
    return f"{round(100 * part / whole)} % ({part}/{whole})"


def row(name, figures):
    review = figures["review"]
    iou = figures["palmIoU"]
    auc = review.get("auc")
    return "| " + " | ".join([
        name,
        str(figures["images"]),
        share(figures["handSide"]["right"], figures["handSide"]["of"]),
        share(figures["fingerCodes"]["right"], figures["fingerCodes"]["of"]),
        f"{iou['mean']:.2f}" if iou["of"] else "–",
        share(figures["wrong"], figures["images"]),
        share(review["wrongCaught"], review["wrong"]),
        share(review["rightFlagged"], review["right"]),
        f"{auc:.3f}" if auc is not None else "–",
    ]) + " |"


def roc_area(right, wrong):
    """The chance that a right answer scores above a wrong one (ties half)."""
    if not right or not wrong:
        return None
    above = sum((r > w) + 0.5 * (r == w) for r in right for w in wrong)
    return above / (len(right) * len(wrong))


def subset_figures(results):
    """The figures of evaluate's groups, from its answers to some images."""
    codes = [r for r in results if r["fingerCodesRight"] is not None]
    ious = [r["iou"] for r in results if r["iou"] is not None]
    wrong = [r for r in results if r["wrong"]]
    # As evaluate does, a right "no hand found" is left out of the split.
    right = [r for r in results if not r["wrong"] and r["answer"] != "none"]
    return {
        "images": len(results),
        "handSide": {"right": sum(bool(r["handSideRight"]) for r in results), "of": len(results)},
        "fingerCodes": {"right": sum(bool(r["fingerCodesRight"]) for r in codes), "of": len(codes)},
        "palmIoU": {"mean": sum(ious) / len(ious) if ious else 0, "of": len(ious)},
        "wrong": len(wrong),
        "review": {
            "wrongCaught": sum(r["review"] for r in wrong), "wrong": len(wrong),
            "rightFlagged": sum(r["review"] for r in right), "right": len(right),
            "auc": roc_area([r["score"] for r in right], [r["score"] for r in wrong]),
        },
    }


def table(evaluation, argv):
    lines = ["| group | images | hand side right | finger codes right | mean palm IoU "
             "| wrong answers | wrong caught by review | right flagged | score ROC AUC |",
             "|---|---|---|---|---|---|---|---|---|"]
    if "--overall" not in argv:
        for group in evaluation["groups"]:
            lines.append(row(group["group"], group))
    lines.append(row("**all**", evaluation["overall"]))
    for i, argument in enumerate(argv):
        if argument == "--subset" and i + 1 < len(argv):
            name, _, groups = argv[i + 1].partition("=")
            chosen = set(groups.split(","))
            results = [r for r in evaluation["results"] if r["group"] in chosen]
            lines.append(row(name, subset_figures(results)))
    return lines


def option(argv, name):
    return argv[argv.index(name) + 1] if name in argv[:-1] else None


def write_into(path, name, lines):
    """Replaces the table below the marker line of that name, leaving the
    rest of the page as it is."""
    with open(path, encoding="utf-8") as page:
        text = page.read().split("\n")
    marker = f"<!-- accuracy table: {name} -->"
    if marker not in text:
        sys.exit(f"{path}: no line {marker}")
    start = text.index(marker) + 1
    while start < len(text) and not text[start].strip():
        start += 1
    end = start
    while end < len(text) and text[end].startswith("|"):
        end += 1
    text[start:end] = lines
    with open(path, "w", encoding="utf-8") as page:
        page.write("\n".join(text))


def main(argv):
    lines = table(json.load(sys.stdin), argv)
    path, name = option(argv, "--write"), option(argv, "--table")
    if path is None:
        print("\n".join(lines))
    elif name is None:
        sys.exit("--write needs --table NAME")
    else:
        write_into(path, name, lines)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
