"""The review page of a batch, from the records of :mod:`talvik.dask`.

:func:`write_report` writes ``DIR/report.html`` and its thumbnails under
``DIR/report/``: the page the ``talvik segment --report`` tool writes, from
the same template (``report.html`` of this package), so that a cluster run is
reviewed the way a tool run is.

The thumbnails are drawn here with NumPy, from each record's image file
(read again): the image shrunk to at most 320 x 480 pixels by averaging, then
the palm rectangle drawn on the small picture. A record has no finger
positions, so the fingers are not drawn; their codes are on the page. A
record without a file (from :func:`talvik.dask.segment_array`) gets its
palm cut-out as thumbnail when one was written. The thumbnails are made on
Dask, on the cluster of the current client when there is one, since the
images are on the workers' file system.
"""

from __future__ import annotations

import datetime
import json
import math
import os
import struct
import zlib
from typing import Any, Dict, Iterable, List, Optional, Sequence, Tuple, Union

import numpy as np

__all__ = ["write_report", "fill_template", "template_text", "thumbnail_size", "shrink_grey",
           "render_thumbnail"]

PathLike = Union[str, "os.PathLike[str]"]

PLACEHOLDER = "@TALVIK_REPORT_DATA@"
THUMBNAIL_WIDTH = 320
THUMBNAIL_HEIGHT = 480
_PALM = (255, 120, 0)


def template_text() -> str:
    """The page template: the package's copy, put together when it was built."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "report.html")
    if os.path.isfile(path):
        with open(path, encoding="utf-8") as f:
            return f.read()
    raise FileNotFoundError("the review page template report.html is not installed with talvik")


def _json_default(value: Any) -> Any:
    if isinstance(value, np.generic):
        return value.item()
    if isinstance(value, np.ndarray):
        return value.tolist()
    if isinstance(value, (os.PathLike,)):
        return os.fspath(value)
    raise TypeError(f"{type(value).__name__} is not JSON")


def _finite(value: Any) -> Any:
    # JSON has no NaN: the page reads a missing number as null.
    if isinstance(value, float) and not math.isfinite(value):
        return None
    if isinstance(value, dict):
        return {k: _finite(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [_finite(v) for v in value]
    return value


def fill_template(data: Dict[str, Any], template: Optional[str] = None) -> str:
    """The page with ``data`` as its data block.

    Every ``<`` of the JSON text is written as ``\\u003c``, so that no text in
    it (a file name holding ``</script>``) can end the block early.
    """
    page = template_text() if template is None else template
    text = json.dumps(_finite(data), ensure_ascii=False, separators=(",", ":"),
                      default=_json_default, allow_nan=False)
    text = text.replace("<", "\\u003c")
    at = page.find(PLACEHOLDER)
    if at < 0:
        raise ValueError("the template has no data placeholder")
    return page[:at] + text + page[at + len(PLACEHOLDER):]


def thumbnail_size(width: int, height: int) -> Tuple[int, int]:
    """The thumbnail's width and height: within 320 x 480, never larger."""
    scale = min(1.0, THUMBNAIL_WIDTH / width, THUMBNAIL_HEIGHT / height)
    w = min(max(int(math.floor(width * scale + 0.5)), 1), width)
    h = min(max(int(math.floor(height * scale + 0.5)), 1), height)
    return w, h


def shrink_grey(grey: np.ndarray, width: int, height: int) -> np.ndarray:
    """Each output pixel the mean of its source box, rounded half up.

    The box of output column i spans source columns ``i * W // width`` to
    ``(i + 1) * W // width`` (rows alike): the tool's thumbnails take the
    same box rule.
    """
    h, w = grey.shape
    xs = (np.arange(width + 1, dtype=np.int64) * w) // width
    ys = (np.arange(height + 1, dtype=np.int64) * h) // height
    rows = np.add.reduceat(grey.astype(np.uint64), ys[:-1], axis=0)
    sums = np.add.reduceat(rows, xs[:-1], axis=1)
    counts = np.outer(np.diff(ys), np.diff(xs)).astype(np.uint64)
    return ((sums + counts // 2) // counts).astype(np.uint8)


def _draw_polygon(rgb: np.ndarray, points: np.ndarray, colour: Tuple[int, int, int]) -> None:
    h, w = rgb.shape[:2]
    for a, b in zip(points, np.roll(points, -1, axis=0)):
        length = float(np.hypot(*(b - a)))
        if not math.isfinite(length):
            continue
        t = np.linspace(0.0, 1.0, max(2, int(length * 3) + 2))
        line = a[None, :] + t[:, None] * (b - a)[None, :]
        for dx in (0, 1):
            for dy in (0, 1):
                x = np.floor(line[:, 0] + dx - 0.5).astype(np.int64)
                y = np.floor(line[:, 1] + dy - 0.5).astype(np.int64)
                keep = (x >= 0) & (x < w) & (y >= 0) & (y < h)
                rgb[y[keep], x[keep]] = colour


def render_thumbnail(grey: np.ndarray, corners: Optional[Sequence[Sequence[float]]]) -> np.ndarray:
    """The shrunk image in colour, (h, w, 3), with the palm rectangle."""
    height, width = grey.shape
    tw, th = thumbnail_size(width, height)
    small = shrink_grey(grey, tw, th)
    rgb = np.repeat(small[:, :, None], 3, axis=2)
    if corners is not None:
        c = np.asarray(corners, dtype=np.float64)
        scale = np.array([tw / width, th / height])
        _draw_polygon(rgb, (c + 0.5) * scale - 0.5, _PALM)
    return rgb


def _png_bytes(rgb: np.ndarray) -> bytes:
    h, w = rgb.shape[:2]
    rows = np.zeros((h, w * 3 + 1), dtype=np.uint8)
    rows[:, 1:] = rgb.reshape(h, w * 3)

    def chunk(kind: bytes, body: bytes) -> bytes:
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows.tobytes(), 6)) + chunk(b"IEND", b""))


def _thumbnail_name(position: int) -> str:
    return os.path.join("report", f"{position + 1:06d}.png")


def _make_thumbnail(item: Tuple[int, Dict[str, Any], str]) -> Optional[str]:
    """Writes one record's thumbnail; its name under the folder, or None."""
    import talvik  # on the worker

    position, record, folder = item
    status = record.get("status")
    try:
        if record.get("file") is not None and status not in ("unreadable", "error"):
            # A transaction's record is drawn from its own image.
            if record.get("record_index") is not None:
                grey = talvik._records.read_record(record["file"], record["record_index"])[0]
            else:
                grey = talvik.read_image(record["file"])
            corners = record.get("corners") if status == "segmented" else None
        elif record.get("palm_file"):
            grey, corners = talvik.read_image(record["palm_file"]), None
        else:
            return None
        name = _thumbnail_name(position)
        path = os.path.join(folder, name)
        temporary = path + f".{os.getpid()}.part"
        with open(temporary, "wb") as out:
            out.write(_png_bytes(render_thumbnail(grey, corners)))
        os.replace(temporary, path)
        return name
    except Exception:  # a thumbnail is a help, never a reason to fail the page
        return None


def _link(path: Optional[str], folder: str) -> Optional[str]:
    """The path relative to the page's folder; None outside it, since the
    page links only its own folder's files."""
    if not path:
        return None
    try:
        relative = os.path.relpath(os.path.abspath(path), os.path.abspath(folder))
    except ValueError:  # another drive
        return None
    relative = relative.replace(os.sep, "/")
    if relative == ".." or relative.startswith("../") or os.path.isabs(relative):
        return None
    return relative


def write_report(records: Union[Iterable[Dict[str, Any]], Any], output_dir: PathLike, *,
                 seconds: Optional[float] = None, thumbnails: bool = True,
                 title: str = "Talvik batch review") -> str:
    """Writes the review page of a batch; returns the page's path.

    ``records`` are the records of :func:`talvik.dask.segment_files` or
    :func:`talvik.dask.segment_array`: a list, or the bag itself (computed
    here). The page lists them in the order of their ``index``. ``seconds``
    is the batch's wall time, for the page's images per second (unknown to
    the records, which hold each image's own time). With ``thumbnails`` off
    the page has none, and no image is read again.
    """
    import dask.bag as db

    if isinstance(records, db.Bag):
        records = records.compute()
    items = sorted((dict(r) for r in records), key=lambda r: r.get("index", 0))
    folder = os.fspath(output_dir)
    os.makedirs(os.path.join(folder, "report"), exist_ok=True)

    names: List[Optional[str]] = [None] * len(items)
    if thumbnails and items:
        work = [(i, r, folder) for i, r in enumerate(items)]
        bag = db.from_sequence(work, npartitions=min(len(work), 64))
        names = list(bag.map(_make_thumbnail).compute())

    images = []
    for record, name in zip(items, names):
        entry: Dict[str, Any] = {"record": record}
        if name is not None:
            entry["thumbnail"] = name.replace(os.sep, "/")
        palm = _link(record.get("palm_file"), folder)
        if palm is not None:
            entry["palm"] = palm
        images.append(entry)
    data: Dict[str, Any] = {
        "title": title,
        "source": "talvik.dask",
        "folder": folder,
        "created": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"),
        "images": images,
    }
    if seconds is not None:
        data["seconds"] = float(seconds)
    page = os.path.join(folder, "report.html")
    temporary = page + f".{os.getpid()}.part"
    with open(temporary, "w", encoding="utf-8") as out:
        out.write(fill_template(data))
    os.replace(temporary, page)
    return page
