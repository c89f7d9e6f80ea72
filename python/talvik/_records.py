"""The image records of ANSI/NIST-ITL transactions (.an2, .an2k, .eft, .nist)."""

from __future__ import annotations

import os
from dataclasses import dataclass, field
from typing import Any, Dict, List, Optional, Tuple, Union

import numpy as np

from ._talvik import _list_records, _read_record

PathLike = Union[str, "os.PathLike[str]"]


@dataclass
class TransactionRecord:
    """One image record of a transaction: its fields and its pixels.

    ``index`` is the record's place in the file, the Type-1 record being 1
    (the number the ``talvik`` tool's output names and ``--record`` take).
    ``position`` is the finger or palm position code, ``hand`` the hand it
    gives (``"left"``, ``"right"`` or None), ``palm`` whether the tool
    segments the record by default (a Type-15 full, upper or unknown palm).
    ``width`` and ``height`` are the image's own, ``ppi_x`` and ``ppi_y``
    the record's resolution (None when it gives none). ``image`` is the 2-D
    ``uint8`` array, or None with ``error`` saying why it cannot be read.
    """

    index: int
    type: int
    idc: Optional[int]
    position: Optional[int]
    impression: Optional[int]
    compression: str
    width: int
    height: int
    ppi_x: Optional[float]
    ppi_y: Optional[float]
    hand: Optional[str]
    palm: bool
    image: Optional[np.ndarray] = None
    error: Optional[str] = None
    warnings: List[str] = field(default_factory=list)


def list_records(path: PathLike) -> Tuple[List[Dict[str, Any]], Optional[str]]:
    """The image records' fields (no pixels) and the damage line or None."""
    listed = _list_records(os.fspath(path))
    if listed is None:
        raise ValueError(f"{os.fspath(path)}: not an ANSI/NIST-ITL transaction")
    return listed


def read_record(path: PathLike, index: int, max_pixels: int = 2**27) -> Tuple[Any, ...]:
    """(pixels, hand, ppi_x, ppi_y, warnings) of record ``index``."""
    return _read_record(os.fspath(path), index, max_pixels)


def read_records(path: PathLike, *, max_pixels: int = 2**27,
                 partial: bool = False) -> List[TransactionRecord]:
    """Reads the image records of an ANSI/NIST-ITL transaction.

    Returns one :class:`TransactionRecord` per image record (binary Types 3
    to 6, tagged Types 13, 14 and 15), in the file's order, each with its
    pixels as 8-bit grey, decoded by its compression; a record whose image
    cannot be read has ``image`` None and its ``error``. Raises
    ``FileNotFoundError`` when the file does not exist and ``ValueError``
    when it is no transaction, or when its walk breaks on damage (a record
    cut short, a length past the end), unless ``partial`` is true: then the
    records before the damage are returned.
    """
    fields, damage = list_records(path)
    if damage is not None and not partial:
        raise ValueError(f"{os.fspath(path)}: {damage}")
    records = []
    for item in fields:
        record = TransactionRecord(**item)
        if record.error is None:
            try:
                record.image, _, _, _, record.warnings = read_record(path, record.index,
                                                                     max_pixels)
                record.height, record.width = record.image.shape
            except ValueError as error:
                record.error = str(error).split(f"record {record.index}: ", 1)[-1]
        records.append(record)
    return records
