"""Batch segmentation on Dask: many image files, or a stack of images.

Each image becomes one record, a dict with these keys:

``index``
    the image's position in the batch (0, 1, ...).
``file``
    the image file's path, or None for an image of an array.
``status``
    ``"segmented"``, ``"no hand found"``, ``"failed"`` (the segmentation
    refused or failed the image, or its cut-out could not be written) or
    ``"unreadable"`` (the file could not be read or decoded, for example a
    corrupt file): the words of the ``talvik`` tool's JSON.
``error``
    None, or what went wrong for ``"failed"`` and ``"unreadable"``.
``hand``, ``hand_code``
    ``"right"`` or ``"left"`` and 4 or 5 when a hand was found, else None.
``corners``
    the palm rectangle as four ``[x, y]`` lists (bottom-right, bottom-left,
    top-left, top-right), or None.
``finger_codes``
    the fingers' position codes, left to right in the image (a list).
``palm_width``, ``palm_height``
    the cut-out's size, or None without a hand.
``palm_file``
    where the cut-out was written, or None.
``score``, ``review``, ``reasons``
    the quality (:class:`talvik.Quality`): the score 0 to 100, whether the
    result needs a person's look, and the reasons' ids, most serious first
    (a list); None, None and ``[]`` when the image could not be segmented.
``inverted``
    whether the image was segmented inverted (see ``polarity``).
``seconds``
    the wall time spent on the image: reading, segmenting, writing.
``ppi``, ``ppi_x``, ``ppi_y``
    the file's resolution in pixels per inch as the tool's table gives it:
    ``ppi`` across the rows, None when the file gives none (and for arrays);
    ``ppi_x`` and ``ppi_y`` only where the two directions differ. The
    cut-out is written with it.
``hand_source``
    where the hand declared to the segmentation came from: ``"option"``
    (``hand``), ``"record"`` (a transaction record's position) or
    ``"image"`` (none declared: the fingers decide).
``record_index``, ``record_type``, ``record_position``, ``record_impression``, ``record_compression``, ``record_idc``
    for a record of an ANSI/NIST-ITL transaction, its place in the file
    (the Type-1 record being 1) and its fields; None for an image file.

A failed image is a record with its error, never a failed task. Every worker
thread creates one :class:`talvik.Segmenter` the first time it needs one and
reuses it for every later image, so a worker with one thread holds one
segmentation context for the whole batch.

Example on a local cluster (in a script, under ``if __name__ ==
"__main__":``, since the cluster's worker processes import the script)::

    from glob import glob
    from dask.distributed import Client
    import talvik.dask

    with Client(n_workers=4, threads_per_worker=1):
        records = talvik.dask.segment_files(sorted(glob("scans/*.png")),
                                            output_dir="palms")
        table = talvik.dask.to_dataframe(records).compute()
"""

from __future__ import annotations

import os
from typing import TYPE_CHECKING, Any, Dict, Iterable, List, Optional, Sequence, Tuple, Union

import numpy as np

import dask
import dask.array as da
import dask.bag as db

import talvik
from talvik import _talvik
from talvik._dask_tasks import RECORD_FIELDS, _segment_block, _segment_file, segmenters_created
from talvik._workers import worker_config, worker_environment

if TYPE_CHECKING:
    import dask.dataframe as dd
    import pandas as pd

__all__ = ["segment_files", "segment_array", "to_dataframe", "write_report",
           "segmenters_created", "worker_config", "worker_environment", "RECORD_FIELDS",
           "DATAFRAME_COLUMNS"]

PathLike = Union[str, "os.PathLike[str]"]

_CORNER_COLUMNS = ("x0", "y0", "x1", "y1", "x2", "y2", "x3", "y3")

#: The columns of :func:`to_dataframe` and their dtypes.
DATAFRAME_COLUMNS: Dict[str, str] = {
    "index": "int64",
    "file": "object",
    "status": "object",
    "error": "object",
    "hand": "object",
    "hand_code": "Int64",
    **{name: "float64" for name in _CORNER_COLUMNS},
    "finger_codes": "object",
    "palm_width": "Int64",
    "palm_height": "Int64",
    "palm_file": "object",
    "score": "Int64",
    "review": "boolean",
    "reasons": "object",
    "inverted": "boolean",
    "seconds": "float64",
    "ppi": "float64",
    "ppi_x": "float64",
    "ppi_y": "float64",
    "hand_source": "object",
    "record_index": "Int64",
    "record_type": "Int64",
    "record_position": "Int64",
    "record_impression": "Int64",
    "record_compression": "object",
    "record_idc": "Int64",
}

# Images per task, when the batch has enough of them: a task costs the
# scheduler and the worker a few milliseconds besides its images, several
# times less than one image takes, so sixteen keep it to a few percent.
_IMAGES_PER_TASK = 16


def _worker_threads() -> int:
    # The current client's worker threads (the default client's, or that of
    # a client's as_current()), as the scheduler last reported them, without
    # a round trip; without a client, or before its workers arrived, the
    # threads a local scheduler would run.
    try:
        from distributed import Client

        workers = Client.current(allow_global=True).scheduler_info().get("workers", {})
        threads = sum(int(worker.get("nthreads", 0)) for worker in workers.values())
        if threads > 0:
            return threads
    except Exception:  # no distributed, no client, or an odd one: the local guess
        pass
    configured = dask.config.get("num_workers", None)
    return max(1, int(configured or os.cpu_count() or 1))


def _task_sizes(count: int, threads: int) -> List[int]:
    """How many images each task of a batch of ``count`` takes, in order.

    A whole number of rounds of one task per worker thread, as many rounds
    as leave each task about _IMAGES_PER_TASK images (at least one round),
    and sizes that differ by one at most, so that no thread waits for
    another's longer last task; a batch smaller than the threads gets one
    image per task.
    """
    if count <= 0:
        return []
    rounds = max(1, count // (threads * _IMAGES_PER_TASK))
    tasks = min(count, threads * rounds)
    size, longer = divmod(count, tasks)
    return [size + 1] * longer + [size] * (tasks - longer)


def _partitioned(items: Sequence[Any], partition_size: Optional[int],
                 npartitions: Optional[int]) -> db.Bag:
    if partition_size is not None or npartitions is not None:
        return db.from_sequence(items, partition_size=partition_size, npartitions=npartitions)
    groups, start = [], 0
    for size in _task_sizes(len(items), _worker_threads()):
        groups.append(list(items[start:start + size]))
        start += size
    # One group per partition, flattened into its items: partitions of the
    # sizes above, which from_sequence's one size for all cannot give.
    return db.from_sequence(groups, npartitions=len(groups)).flatten()


def _palm_paths(paths: Sequence[str], output_dir: Optional[str],
                palm_format: str, suffixes: Optional[Sequence[str]] = None) -> List[Optional[str]]:
    if output_dir is None:
        return [None] * len(paths)
    # As the tool names them, by its own rule: NAME-palm.EXT, NAME the path
    # below the folder that holds every file's folder; a stem that repeats
    # (x.png and x.tif) gets a counter, and no name is that of an input.
    # A transaction's records share its path: each gets "-r3-p21" after it.
    names = _talvik._output_names(list(paths), output_dir, [f"-palm.{palm_format}"],
                                  list(suffixes) if suffixes is not None else [])
    return [os.fspath(one[0]) for one in names]


_PALM_FORMATS = ("png", "pgm", "tif", "jpg", "jp2")


def _check_options(hand: Optional[str], polarity: str,
                   calibration: Any = None) -> Tuple[Optional[str], str, Any]:
    # Checked here, before anything is computed, rather than once per image.
    if hand not in (None, "left", "right", "auto"):
        raise ValueError(f"hand must be 'left', 'right', 'auto' or None, got {hand!r}")
    if polarity not in ("as-given", "inverted", "auto"):
        raise ValueError(f"polarity must be 'as-given', 'inverted' or 'auto', got {polarity!r}")
    # A path is read once here; the workers get the calibration's text.
    if calibration is not None and not isinstance(calibration, talvik.Calibration):
        calibration = talvik.Calibration(calibration)
    return hand, polarity, calibration


def _check_format(palm_format: str) -> str:
    palm_format = palm_format.lower().lstrip(".")
    if palm_format not in _PALM_FORMATS:
        raise ValueError(f"palm_format must be one of {', '.join(_PALM_FORMATS)}, "
                         f"got {palm_format!r}")
    return palm_format


def segment_files(
    paths: Iterable[PathLike],
    *,
    output_dir: Optional[PathLike] = None,
    palm_format: str = "png",
    partition_size: Optional[int] = None,
    npartitions: Optional[int] = None,
    hand: Optional[str] = None,
    polarity: str = "as-given",
    calibration: Any = None,
) -> db.Bag:
    """Segments image files on Dask; returns a bag of records, one per file.

    ``paths`` is a sequence of image file paths (read with
    :func:`talvik.read_image`, so on the workers' file system). When
    ``output_dir`` is given, every palm found is written there as the
    ``talvik`` tool names it: ``NAME-palm.png`` (``palm_format`` ``"pgm"``,
    ``"tif"``, ``"jpg"`` or ``"jp2"`` for the others), with the file's
    resolution, NAME the file's path below the
    folder that holds all the files' folders, without the extension, so that
    ``a/x.png`` and ``b/x.png`` give ``a/x-palm.png`` and ``b/x-palm.png``;
    a repeated name gets a counter (``x-2``). The folders are created by the
    workers when needed; a folder on the way that is a link out of
    ``output_dir`` is a ``ValueError``, raised here, as the tool refuses it.
    ``partition_size`` or ``npartitions`` set how many images a task
    handles; by default the
    tasks are sized from the batch and the default client's worker threads
    (a whole number of tasks per thread, about sixteen images each, one
    image each for a batch smaller than the threads), since every task
    costs a few milliseconds of its own. ``hand``, ``polarity`` and
    ``calibration`` (a :class:`talvik.Calibration` or its file's path) are
    those of :meth:`talvik.Segmenter.segment`, for every image.

    An ANSI/NIST-ITL transaction (read on the client too, to list its
    records) gives one record per palm record, as ``talvik segment`` chooses
    them (Type-15 positions 20, 21, 23, 26, 28, 83, 84), with
    ``record_index`` and the other ``record_`` members, palms named
    ``NAME-r3-p21-palm.png``; a record whose position gives the hand
    declares it unless ``hand`` is given (``"auto"``: the fingers decide for
    every image). A damaged transaction adds one ``"unreadable"`` record
    with the damage as its error.

    The bag is lazy: call ``.compute()``, or :func:`to_dataframe`.
    """
    if isinstance(paths, (str, bytes, os.PathLike)):
        raise TypeError("paths must be a list of image paths, not a single path")
    files = [os.fspath(p) for p in paths]
    palm_format = _check_format(palm_format)
    options = _check_options(hand, polarity, calibration)
    folder = None if output_dir is None else os.fspath(output_dir)
    inputs, suffixes, fields = _expand_transactions(files)
    palms = _palm_paths(inputs, folder, palm_format, suffixes)
    for i, extra in enumerate(fields):
        if extra is not None and "damage" in extra:
            palms[i] = None
    if folder is not None:
        # As the tool checks its outputs before a run: none is an input or
        # another output, none leaves the folder through a link.
        _talvik._check_outputs(folder, files, [(palm, f"the cut-out of {path}")
                                               for palm, path in zip(palms, inputs) if palm is not None])
    items = list(zip(range(len(inputs)), inputs, palms, fields))
    if not items:
        return db.from_sequence([], npartitions=1)
    return _partitioned(items, partition_size, npartitions).map(_segment_file, options, palm_format)


def _expand_transactions(files: Sequence[str]) -> Tuple[List[str], List[str], List[Any]]:
    # A transaction becomes one item per record the tool segments of it by
    # default (and one for its damage), as the tool plans it; other files
    # stay as they are. Read here, on the client, which must see the
    # transactions.
    inputs: List[str] = []
    suffixes: List[str] = []
    fields: List[Any] = []
    for path in files:
        plan = _talvik._plan_transaction(path)
        if plan is None:
            inputs.append(path)
            suffixes.append("")
            fields.append(None)
            continue
        records, damage = plan
        for index, suffix in records:
            inputs.append(path)
            suffixes.append(suffix)
            fields.append({"index": index})
        if damage is not None:
            inputs.append(path)
            suffixes.append("-damage")
            fields.append({"damage": damage})
    return inputs, suffixes, fields


def _first_axis_chunks(count: int, partition_size: Optional[int]) -> Tuple[int, ...]:
    if count <= 0:
        return (0,)
    if partition_size is None:
        return tuple(_task_sizes(count, _worker_threads()))
    size, longer = divmod(count, partition_size)
    return (partition_size,) * size + ((longer,) if longer else ())


def segment_array(
    images: Union[da.Array, np.ndarray],
    *,
    output_dir: Optional[PathLike] = None,
    palm_format: str = "png",
    partition_size: Optional[int] = None,
    hand: Optional[str] = None,
    polarity: str = "as-given",
    calibration: Any = None,
) -> db.Bag:
    """Segments a stack of images on Dask; returns a bag of records.

    ``images`` is a 3-D ``uint8`` Dask array (or NumPy array) of shape
    (count, height, width). Each chunk along the first axis is one task:
    the first axis is chunked anew into tasks of ``partition_size`` images,
    by default into tasks sized as :func:`segment_files` sizes them, and
    chunks that split an image are joined. Records have ``file`` None
    and ``index`` the image's position; with ``output_dir`` the palms are
    written as ``<index>-palm.png`` with six digits. ``hand``,
    ``polarity`` and ``calibration`` are those of :meth:`talvik.Segmenter.segment`.

    Raises ``TypeError`` for another dtype and ``ValueError`` for another
    number of dimensions, before anything is computed.
    """
    if partition_size is not None and partition_size < 1:
        raise ValueError(f"partition_size must be at least 1, got {partition_size}")
    if isinstance(images, np.ndarray):
        # Chunked as the tasks below will be, so that no chunk is joined.
        images = (da.from_array(images, chunks=(_first_axis_chunks(images.shape[0], partition_size),)
                                + images.shape[1:])
                  if images.ndim == 3 else da.from_array(images))
    if not isinstance(images, da.Array):
        raise TypeError(f"images must be a dask.array.Array or numpy.ndarray, got "
                        f"{type(images).__name__}")
    if images.dtype != np.uint8:
        raise TypeError(f"images must have dtype uint8, got {images.dtype}")
    if images.ndim != 3:
        raise ValueError(f"images must be 3-D (count, height, width), got shape {images.shape}")
    palm_format = _check_format(palm_format)
    options = _check_options(hand, polarity, calibration)
    folder = None if output_dir is None else os.fspath(output_dir)
    count = images.shape[0]
    if isinstance(count, int) and count > 0:  # not for an unknown count (NaN)
        images = images.rechunk({0: _first_axis_chunks(count, partition_size), 1: -1, 2: -1})
    else:
        images = images.rechunk({1: -1, 2: -1})
    blocks = images.to_delayed().ravel()
    offsets = np.concatenate([[0], np.cumsum(images.chunks[0])[:-1]]).astype(int)
    parts = [dask.delayed(_segment_block)(block, int(offset), folder, palm_format, options)
             for block, offset in zip(blocks, offsets)]
    if not parts:
        return db.from_sequence([], npartitions=1)
    return db.from_delayed(parts)


def _flat(record: Dict[str, Any]) -> Dict[str, Any]:
    row = {key: record[key] for key in RECORD_FIELDS
           if key not in ("corners", "finger_codes", "reasons")}
    corners = record["corners"]
    for i, name in enumerate(_CORNER_COLUMNS):
        row[name] = float("nan") if corners is None else float(corners[i // 2][i % 2])
    row["finger_codes"] = ",".join(str(code) for code in record["finger_codes"])
    row["reasons"] = ",".join(record["reasons"])
    for name in ("ppi", "ppi_x", "ppi_y"):
        row[name] = float("nan") if record[name] is None else float(record[name])
    return {column: row[column] for column in DATAFRAME_COLUMNS}


def to_dataframe(records: db.Bag) -> "dd.DataFrame":
    """Turns a bag of records into a Dask dataframe, one row per image.

    The columns are :data:`DATAFRAME_COLUMNS`: the record's keys, with the
    corners as eight float columns ``x0, y0 ... x3, y3`` (NaN without a
    hand), the finger codes as text, for example ``"2,3,4,5"``, and the
    quality reasons as text, for example ``"few-fingers,side-by-palm"``, so
    that the table can be written as CSV or Parquet. The dataframe's index is
    the image's position in the batch (the ``index`` column), across all
    partitions. Needs pandas.
    """
    import pandas as pd  # only the dataframe needs it

    meta = pd.DataFrame({name: pd.Series(dtype=dtype) for name, dtype in DATAFRAME_COLUMNS.items()})
    frame = records.map(_flat).to_dataframe(meta=meta)
    # A bag's partitions each number their rows from 0; the batch position
    # is the one index that means the same in every partition.
    return frame.map_partitions(_indexed_by_position, meta=_indexed_by_position(meta))


def _indexed_by_position(partition: "pd.DataFrame") -> "pd.DataFrame":
    import pandas as pd

    partition = partition.copy()
    partition.index = pd.Index(partition["index"].to_numpy(dtype="int64"), dtype="int64")
    return partition


def write_report(records: Union[db.Bag, Iterable[Dict[str, Any]]], output_dir: PathLike, *,
                 seconds: Optional[float] = None, thumbnails: bool = True) -> str:
    """Writes ``output_dir/report.html``, the review page of a batch.

    The page ``talvik segment --report`` writes, from these records (a list,
    or the bag, which is computed), with thumbnails under
    ``output_dir/report/``; ``seconds``, the batch's wall time, gives the
    page its images per second. Returns the page's path. See
    :mod:`talvik.report`.
    """
    from talvik import report

    return report.write_report(records, output_dir, seconds=seconds, thumbnails=thumbnails)
