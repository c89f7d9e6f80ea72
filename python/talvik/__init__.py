"""Palm segmentation in 8-bit grey images of one hand, on NumPy arrays.

Images are 2-D ``uint8`` arrays of shape (height, width): a dark hand on a
bright background, fingers toward row 0. Coordinates are input pixels, x the
column and y the row.

Example::

    import talvik

    image = talvik.read_image("hand.png")
    with talvik.Segmenter() as segmenter:
        result = segmenter.segment(image)
    if result.hand_found:
        print(result.hand, result.finger_codes, result.corners)
        talvik.write_image("palm.png", result.palm)

A segmenter holds one segmentation context and serves one call at a time;
the segmentation runs without the GIL, so threads with a segmenter each run
in parallel. ``talvik.dask`` segments many files on a Dask cluster.
"""

from __future__ import annotations

import os
import threading
from dataclasses import dataclass
from types import TracebackType
from typing import Any, Dict, List, NoReturn, Optional, Tuple, Type, Union

import numpy as np

from . import _talvik
from ._records import TransactionRecord, read_records
from ._results import Candidate, Finger, Line, Phalanx, Quality, QualityReason, Result

__all__ = [
    "Segmenter",
    "Calibration",
    "Result",
    "Finger",
    "Phalanx",
    "Line",
    "Candidate",
    "Quality",
    "QualityReason",
    "segment",
    "extract",
    "read_image",
    "read_image_info",
    "ImageInfo",
    "read_records",
    "TransactionRecord",
    "write_image",
    "status_message",
    "finger_name",
    "OK",
    "FAILED",
    "BAD_ARGUMENT",
    "HAND_RIGHT",
    "HAND_LEFT",
    "MAX_DIMENSION",
    "MAX_ASPECT_RATIO",
    "STATUS_WORDS",
]

__version__ = "0.1.0"

#: Status of a call that succeeded (with or without a hand).
OK: int = _talvik.OK
#: Status of a segmentation that produced no palm cut-out.
FAILED: int = _talvik.FAILED
#: Status of a call with an argument the library refused.
BAD_ARGUMENT: int = _talvik.BAD_ARGUMENT
#: Hand code of a right hand.
HAND_RIGHT: int = _talvik.HAND_RIGHT
#: Hand code of a left hand.
HAND_LEFT: int = _talvik.HAND_LEFT
#: The largest accepted image width and height, in pixels.
MAX_DIMENSION: int = _talvik.MAX_DIMENSION
#: Images taller than this many times their width are refused.
MAX_ASPECT_RATIO: int = _talvik.MAX_ASPECT_RATIO
#: The status of an image in the tool's JSON and CSV and in the Dask records:
#: "segmented", "no hand found", "failed", "unreadable".
STATUS_WORDS: Tuple[str, ...] = _talvik.STATUS_WORDS

PathLike = Union[str, "os.PathLike[str]"]


class Segmenter:
    """One segmentation context, reused image after image.

    Use it as a context manager, or call :meth:`close` when done; a closed
    segmenter refuses to segment. Calls from several threads on one
    segmenter wait for each other; give each thread its own segmenter to
    run them in parallel.

    Raises ``MemoryError`` when the context cannot be allocated.
    """

    __slots__ = ("_core", "__weakref__")

    def __init__(self) -> None:
        self._core = _talvik._Segmenter()

    def segment(self, image: np.ndarray, hand: Optional[str] = None,
                polarity: str = "as-given", *, cut_out: bool = True,
                calibration: Union["Calibration", PathLike, None] = None) -> Result:
        """Segments the palm of one hand image.

        ``image`` is a 2-D ``uint8`` array (height, width), each side 1 to
        :data:`MAX_DIMENSION` and the height at most :data:`MAX_ASPECT_RATIO`
        times the width; any memory layout is accepted (slices, transposed
        views). The pixels are copied before the GIL is released,
        so the caller may change the array meanwhile.

        ``hand`` declares which hand the image shows: ``"left"``,
        ``"right"``, or None (the default) to let the fingers decide. With a
        declared hand the finger codes, the finger model and the palm
        rectangle are those of that side; a disagreement of the fingers is
        the review reason ``"declared-hand-disagrees"``.

        ``polarity`` is ``"as-given"`` (the default: a dark hand on a bright
        background), ``"inverted"`` (a bright hand on a dark background) or
        ``"auto"`` (inverted when the image's border is dark; a print on a
        bright background is never inverted). ``Result.inverted`` says
        whether it was.

        Returns a :class:`Result`; a segmentation that fails is a result
        with status :data:`FAILED`, not an exception. ``Result.quality``
        tells how far it can be trusted. ``cut_out=False``
        skips the cut-out (about a third of the time): the result has the
        rectangle, the hand, the fingers and ``palm_shape``, ``palm`` None.

        ``calibration`` (a :class:`Calibration`, or the path of a file that
        ``talvik calibrate`` wrote) replaces the built-in score and review
        threshold by the fitted ones; the reasons and everything else stay.

        Raises ``TypeError`` when ``image`` is not a NumPy array of dtype
        ``uint8``, ``ValueError`` when it is not 2-D or its size or shape is
        out of range, when the segmenter is closed, or for a ``hand`` or
        ``polarity`` it does not know.
        """
        core = _calibration_of(calibration)
        return Result._from(self._core.segment(image, cut_out, _hand_text(hand), polarity,
                                               None if core is None else core._core))

    def close(self) -> None:
        """Releases the context; waits for a call in progress. Idempotent."""
        self._core.close()

    @property
    def closed(self) -> bool:
        """True once :meth:`close` was called."""
        return bool(self._core.closed)

    def __enter__(self) -> "Segmenter":
        return self

    def __exit__(
        self,
        exc_type: Optional[Type[BaseException]],
        exc: Optional[BaseException],
        traceback: Optional[TracebackType],
    ) -> None:
        self.close()

    def __reduce__(self) -> NoReturn:
        raise TypeError("a Segmenter holds a context of this process and cannot be pickled; "
                        "create one where it is used")

    def __repr__(self) -> str:
        return f"<talvik.Segmenter{' (closed)' if self.closed else ''}>"


def _hand_text(hand: Optional[str]) -> str:
    if hand is None:
        return "fingers"
    if hand not in ("left", "right"):
        raise ValueError(f"hand must be 'left', 'right' or None, got {hand!r}")
    return hand


class Calibration:
    """A quality score fitted to a site's own labelled captures, as
    ``talvik calibrate`` writes it (see docs/quality.md).

    ``Calibration(path)`` reads the file; :meth:`from_json` takes its text.
    Raises ``OSError`` when the file cannot be read and ``ValueError`` when
    it is not a calibration. A calibration pickles as its text, so it can be
    given to Dask workers.
    """

    __slots__ = ("_core",)

    def __init__(self, path: PathLike) -> None:
        with open(os.fspath(path), "rb") as f:
            text = f.read((1 << 20) + 1)
        if len(text) > 1 << 20:
            raise ValueError(f"{os.fspath(path)}: larger than a calibration file can be (1 MB)")
        try:
            self._core = _talvik._Calibration(text.decode("utf-8"))
        except UnicodeDecodeError as e:
            raise ValueError(f"{os.fspath(path)}: not a calibration: not UTF-8 text") from e

    @classmethod
    def from_json(cls, text: str) -> "Calibration":
        """A calibration from the text of its file."""
        calibration = cls.__new__(cls)
        calibration._core = _talvik._Calibration(text)
        return calibration

    @property
    def review_below(self) -> int:
        """The score below which a result is flagged for review."""
        return int(self._core.review_below)

    @property
    def terms(self) -> List[Dict[str, Any]]:
        """The measures used: dicts of ``measure``, ``centre``, ``scale``, ``weight``."""
        return list(self._core.terms)

    def __reduce__(self) -> Tuple[Any, Tuple[str]]:
        return (Calibration.from_json, (self._core.text,))

    def __repr__(self) -> str:
        return f"<talvik.Calibration of {len(self.terms)} measures, review below {self.review_below}>"


def _calibration_of(calibration: Union[Calibration, PathLike, None]) -> Optional[Calibration]:
    if calibration is None or isinstance(calibration, Calibration):
        return calibration
    return Calibration(calibration)


_thread_segmenters = threading.local()


def segment(image: np.ndarray, hand: Optional[str] = None, polarity: str = "as-given", *,
            calibration: Union[Calibration, PathLike, None] = None) -> Result:
    """Segments ``image`` on a segmenter of the calling thread.

    The same as ``Segmenter().segment(image)``, but the context is created
    once per thread and reused. See :meth:`Segmenter.segment`.
    """
    segmenter = getattr(_thread_segmenters, "segmenter", None)
    if segmenter is None:
        segmenter = Segmenter()
        _thread_segmenters.segmenter = segmenter
    return segmenter.segment(image, hand=hand, polarity=polarity, calibration=calibration)


def extract(image: np.ndarray, corners: np.ndarray) -> np.ndarray:
    """Cuts the rotated rectangle ``corners`` out of ``image``, upright.

    ``corners`` is a (4, 2) array-like (or 8 numbers) in the order of
    :attr:`Result.corners`: bottom-right, bottom-left, top-left, top-right.
    A result's corners can be passed unchanged; with the same image the
    cut-out equals the result's palm. Samples outside the image are 255.

    Returns a 2-D ``uint8`` array. Raises ``TypeError`` or ``ValueError``
    for an image as :meth:`Segmenter.segment` does; ``ValueError`` when the
    corners are not finite or do not form a rectangle that the extraction
    accepts (right angles and equal opposite sides within 5 %, no side
    exactly parallel to the y axis).
    """
    return _talvik.extract(image, corners)


def read_image(path: PathLike, *, max_pixels: int = 2**27) -> np.ndarray:
    """Reads an image file as a 2-D ``uint8`` array of grey pixels.

    PNG, JPEG, TIFF, binary PGM/PPM, BMP and JPEG 2000 files are read, the
    format taken from the file's first bytes; colour becomes grey (BT.601
    weights), other sample depths 8 bits, and alpha is dropped. The file's
    resolution and what was converted come from :func:`read_image_info`. Raises ``FileNotFoundError`` when
    the file does not exist and ``ValueError`` when it cannot be read as an
    image (a corrupt, damaged or unsupported file, a FIFO or a device, or an
    image of more than ``max_pixels`` pixels, refused from its header).
    """
    return _talvik.read_image(os.fspath(path), max_pixels)


@dataclass(frozen=True)
class ImageInfo:
    """What an image file holds, as :func:`read_image_info` reads it."""

    format: str
    width: int
    height: int
    #: Bits per sample as stored (of the palette index for a palette image).
    bits: int
    #: Samples per pixel as stored.
    channels: int
    #: Pixels per inch across the rows and down the columns; None when the
    #: file gives no resolution.
    ppi_x: Optional[float]
    ppi_y: Optional[float]
    #: What reading converts ("RGB converted to grey (BT.601)", ...); empty
    #: for 8-bit grey.
    conversion: str

    @property
    def ppi(self) -> Optional[float]:
        """The resolution across the rows, as the tool's ``"ppi"``."""
        return self.ppi_x


def read_image_info(path: PathLike, *, max_pixels: int = 2**27) -> ImageInfo:
    """Reads an image file as :func:`read_image` does and says what it holds:
    its format, size, bits, channels, resolution and conversion.

    Raises as :func:`read_image` does.
    """
    return ImageInfo(**_talvik.read_image_info(os.fspath(path), max_pixels))


def _ppi_pair(ppi: Union[None, float, Tuple[float, float]]) -> Tuple[float, float]:
    if ppi is None:
        return 0.0, 0.0
    if isinstance(ppi, tuple):
        x, y = ppi
    else:
        x = y = ppi
    if not (float(x) > 0 and float(y) > 0):
        raise ValueError(f"ppi must be positive, got {ppi!r}")
    return float(x), float(y)


def write_image(path: PathLike, image: np.ndarray, *,
                ppi: Union[None, float, Tuple[float, float]] = None) -> None:
    """Writes a 2-D ``uint8`` array as an image file, by its extension.

    ``.png``, ``.pgm``, ``.jpg`` or ``.jpeg`` (quality 95), ``.tif`` or
    ``.tiff``, ``.jp2`` (lossless JPEG 2000), in any letter case; another
    extension is an ``OSError``. ``ppi``, one number or an (across, down)
    pair, is written where the format has a place for it (not in PGM).

    Raises ``OSError`` when the file cannot be written, ``TypeError`` or
    ``ValueError`` for an image as :meth:`Segmenter.segment` does.
    """
    x, y = _ppi_pair(ppi)
    _talvik.write_image(os.fspath(path), image, x, y)


def status_message(status: int) -> str:
    """A readable text for a status code, for example ``"segmented"``."""
    return _talvik.status_message(status)


def finger_name(code: int) -> str:
    """The name of a finger position code, for example ``"left ring"``."""
    return _talvik.finger_name(code)
