"""What a Dask worker runs for :mod:`talvik.dask`: one segmenter per worker
thread, kept for the worker's life, and the tasks that turn files or a
block of a stack into records, each image read, segmented and its cut-out
written by the tool's own code through the compiled module.
"""

from __future__ import annotations

import os
import threading
import time
from typing import Any, Dict, List, Optional, Tuple, Union

import numpy as np

import talvik

#: The keys of every record, in this order.
RECORD_FIELDS: Tuple[str, ...] = (
    "index",
    "file",
    "status",
    "error",
    "hand",
    "hand_code",
    "corners",
    "finger_codes",
    "palm_width",
    "palm_height",
    "palm_file",
    "score",
    "review",
    "reasons",
    "inverted",
    "seconds",
    "ppi",
    "ppi_x",
    "ppi_y",
    "hand_source",
    "record_index",
    "record_type",
    "record_position",
    "record_impression",
    "record_compression",
    "record_idc",
)


# One segmenter per worker thread, created on first use and kept for the
# life of the worker; _created counts them, for inspection.
_local = threading.local()
_created = 0
_created_lock = threading.Lock()


def _worker_segmenter() -> talvik.Segmenter:
    global _created
    segmenter = getattr(_local, "segmenter", None)
    if segmenter is None:
        segmenter = talvik.Segmenter()
        _local.segmenter = segmenter
        with _created_lock:
            _created += 1
    return segmenter


def segmenters_created() -> int:
    """How many segmenters this process has created for batch work."""
    return _created


def _new_record(index: int, file: Optional[str]) -> Dict[str, Any]:
    # Every key, None where nothing is known yet: a failure until the tool's
    # record says otherwise.
    record: Dict[str, Any] = dict.fromkeys(RECORD_FIELDS)
    record.update(index=index, file=file, status="failed", finger_codes=[], reasons=[],
                  seconds=0.0, hand_source="image")
    return record


def _process_into(record: Dict[str, Any], source: Union[str, np.ndarray], palm_path: Optional[str],
                  palm_format: str, options: Tuple[Optional[str], str, Any],
                  record_index: int = 0) -> None:
    # Read (or copied), segmented and written by the tool's own code; the
    # record takes the fields of its flat record (talvik.RECORD_FIELDS)
    # that a batch record has, with the same values. Without a palm to write
    # no cut-out is made: most of a segmentation's time.
    hand, polarity, calibration = options
    if palm_path is not None and os.path.dirname(palm_path):
        os.makedirs(os.path.dirname(palm_path), exist_ok=True)
    flat = _worker_segmenter()._core.process(source, palm_path, palm_format,
                                             "fingers" if hand is None else hand, polarity,
                                             None if calibration is None else calibration._core,
                                             record_index)
    record.update((key, flat[key]) for key in RECORD_FIELDS if key in flat and key != "file")


def _failure_text(error: BaseException) -> str:
    return f"{type(error).__name__}: {error}"


def _segment_file(item: Tuple[int, str, Optional[str], Optional[Dict[str, Any]]],
                  options: Tuple[Optional[str], str, Any], palm_format: str) -> Dict[str, Any]:
    # Read, segmented and written by the tool's own code: the record's fields
    # are those of its table (talvik.RECORD_FIELDS), the same values. A
    # transaction's record is read from its file by its index; a damaged
    # transaction is its damage.
    index, path, palm_path, fields = item
    record = _new_record(index, path)
    start = time.perf_counter()
    if fields is not None and "damage" in fields:
        record["status"] = "unreadable"
        record["error"] = fields["damage"]
        return record
    try:
        _process_into(record, path, palm_path, palm_format, options,
                      0 if fields is None else fields["index"])
    except Exception as error:  # a worker's trouble is a record, not a failed task
        record["status"] = "failed"
        record["error"] = _failure_text(error)
    record["seconds"] = time.perf_counter() - start
    return record


def _segment_block(block: np.ndarray, offset: int, output_dir: Optional[str],
                   palm_format: str, options: Tuple[Optional[str], str, Any]) -> List[Dict[str, Any]]:
    records = []
    for i in range(block.shape[0]):
        index = offset + i
        record = _new_record(index, None)
        start = time.perf_counter()
        palm_path = (None if output_dir is None
                     else os.path.join(output_dir, f"{index:06d}-palm.{palm_format}"))
        try:
            _process_into(record, block[i], palm_path, palm_format, options)
        except Exception as error:
            record["status"] = "failed"
            record["error"] = _failure_text(error)
        record["seconds"] = time.perf_counter() - start
        records.append(record)
    return records
