"""The review page of a batch, from the records of :mod:`talvik.dask`.

:func:`write_report` writes ``DIR/report.html`` and its thumbnails under
``DIR/report/``: the page the ``talvik segment --report`` tool writes, from
the template the tool has built in, filled and with thumbnails drawn by the
tool's own code through the compiled module, so that a cluster run is
reviewed the way a tool run is.

The thumbnails are the tool's: each record's image file read again, shrunk
to at most 320 x 480 pixels by averaging, the palm rectangle drawn on the
small picture, written as JPEG. A record has no finger positions, so the
fingers are not drawn; their codes are on the page. A record without a
file (from :func:`talvik.dask.segment_array`) gets its palm cut-out as
thumbnail when one was written. The thumbnails are made on Dask, on the
cluster of the current client when there is one, since the images are on
the workers' file system.
"""

from __future__ import annotations

import datetime
import json
import math
import os
from typing import Any, Dict, Iterable, List, Optional, Sequence, Tuple, Union

import numpy as np

from . import _talvik

__all__ = ["write_report", "fill_template", "template_text", "thumbnail_size"]

PathLike = Union[str, "os.PathLike[str]"]

PLACEHOLDER = "@TALVIK_REPORT_DATA@"
THUMBNAIL_WIDTH: int = _talvik.THUMBNAIL_WIDTH
THUMBNAIL_HEIGHT: int = _talvik.THUMBNAIL_HEIGHT


def template_text() -> str:
    """The page template, the one the tool has built in."""
    return _talvik._report_template()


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
    if PLACEHOLDER not in page:
        raise ValueError("the template has no data placeholder")
    text = json.dumps(_finite(data), ensure_ascii=False, separators=(",", ":"),
                      default=_json_default, allow_nan=False)
    return _talvik._fill_report_template(page, text)


def thumbnail_size(width: int, height: int) -> Tuple[int, int]:
    """The thumbnail's width and height: within 320 x 480, never larger."""
    return tuple(_talvik._thumbnail_size(width, height))  # type: ignore[return-value]


def _make_thumbnail(item: Tuple[Dict[str, Any], str]) -> Optional[str]:
    """Writes one record's thumbnail; its path, or None."""
    import talvik  # on the worker

    record, path = item
    status = record.get("status")
    try:
        if record.get("file") is not None and status != "unreadable":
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
        # Written whole under a temporary name and renamed, as the tool does.
        return path if talvik._talvik._write_thumbnail(path, grey, corners) else None
    except Exception:  # a thumbnail is a help, never a reason to fail the page
        return None


def _link(path: Optional[str], folder: str) -> Optional[str]:
    """The path as the page links it; None outside its folder."""
    return _talvik._page_link(path, folder) if path else None


def _page_record(record: Dict[str, Any]) -> Dict[str, Any]:
    """A batch record in the shape of the tool's JSON object, the one shape
    the page reads: the same words in camelCase, the palm and the quality
    nested (docs/cli.md). A record knows its fingers' codes and its reasons'
    ids alone, and the wall time of its image rather than the segmentation's."""
    page: Dict[str, Any] = {"file": record.get("file"), "status": record.get("status")}
    if record.get("file") is None and record.get("index") is not None:
        page["index"] = record["index"]
    if record.get("record_index") is not None:
        page["record"] = {key: record.get(f"record_{key}")
                          for key in ("index", "type", "position", "impression", "compression", "idc")}
    if record.get("error"):
        page["error"] = record["error"]
    if record.get("inverted") is not None:
        page["inverted"] = record["inverted"]
    page["hand"] = record.get("hand")
    page["handCode"] = record.get("hand_code")
    page["corners"] = record.get("corners")
    width, height = record.get("palm_width"), record.get("palm_height")
    page["palm"] = None if width is None or height is None else {"width": width, "height": height}
    if page["palm"] is not None and record.get("palm_file"):
        page["palm"]["file"] = record["palm_file"]
    if record.get("score") is not None:
        page["quality"] = {"score": record["score"], "review": bool(record.get("review")),
                           "reasons": [{"id": i, "message": i} for i in record.get("reasons") or []]}
    page["fingers"] = [{"code": code} for code in record.get("finger_codes") or []]
    if record.get("seconds") is not None:
        page["timeMs"] = record["seconds"] * 1000
    return page


def write_report(records: Union[Iterable[Dict[str, Any]], Any], output_dir: PathLike, *,
                 seconds: Optional[float] = None, thumbnails: bool = True,
                 title: str = "Talvik batch review") -> str:
    """Writes the review page of a batch; returns the page's path.

    ``records`` are the records of :func:`talvik.dask.segment_files` or
    :func:`talvik.dask.segment_array`: a list, or the bag itself (computed
    here). The page lists them in the order of their ``index``. ``seconds``
    is the batch's wall time, for the page's images per second (unknown to
    the records, which hold each image's own time). With ``thumbnails`` off
    the page has none, and no image is read again. A thumbnail or the page
    that would replace a record's image or palm file, or go through a link
    out of ``output_dir``, is a ``ValueError`` before anything is written.
    """
    import dask.bag as db

    if isinstance(records, db.Bag):
        records = records.compute()
    items = sorted((dict(r) for r in records), key=lambda r: r.get("index", 0))
    folder = os.fspath(output_dir)
    page = os.fspath(_talvik._page_path(folder))
    # As the tool checks its outputs before a run: no thumbnail and not the
    # page may be an image it reads again or another of its files.
    read = [r[key] for r in items for key in ("file", "palm_file") if r.get(key)]
    shots = [os.fspath(_talvik._thumbnail_path(folder, i)) for i in range(len(items))] if thumbnails else []
    _talvik._check_outputs(folder, read, [(page, "the review page")] + [
        (shot, f"the thumbnail of image {i + 1}") for i, shot in enumerate(shots)])
    os.makedirs(os.path.join(folder, "report"), exist_ok=True)

    written: List[Optional[str]] = [None] * len(items)
    if shots:
        work = list(zip(items, shots))
        bag = db.from_sequence(work, npartitions=min(len(work), 64))
        written = list(bag.map(_make_thumbnail).compute())

    images = []
    for record, thumbnail in zip(items, written):
        entry: Dict[str, Any] = {"record": _page_record(record)}
        link = _link(thumbnail, folder)
        if link is not None:
            entry["thumbnail"] = link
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
    _talvik._write_text_file(page, fill_template(data))
    return page
