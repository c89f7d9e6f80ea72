"""Result records of a segmentation, built from the compiled module's values.

Coordinates are input pixels: x is the column (growing to the right), y the
row (growing downward). Points are float64 arrays of shape (2,), holding x
then y; point lists are arrays of shape (n, 2).
"""

from __future__ import annotations

from dataclasses import dataclass
from typing import Any, Dict, Optional, Tuple

import numpy as np

from . import _talvik

__all__ = ["Line", "Phalanx", "Finger", "Candidate", "QualityReason", "Quality", "Result"]

# Records hold arrays, whose == is element-wise: equality of records is
# identity (eq=False), compare the fields with numpy instead.


@dataclass(frozen=True, eq=False)
class Line:
    """A straight segment; ``start`` is the end with the smaller y."""

    start: np.ndarray
    end: np.ndarray
    half_width: float

    @classmethod
    def _from(cls, d: Dict[str, Any]) -> "Line":
        return cls(d["start"], d["end"], d["half_width"])


@dataclass(frozen=True, eq=False)
class Phalanx:
    """One segment of a finger: ``index`` 0 is at the tip, 2 toward the base."""

    index: int
    segment: Line
    box: np.ndarray
    """The rotated box about the segment, (4, 2), in the corners' order."""

    @classmethod
    def _from(cls, d: Dict[str, Any]) -> "Phalanx":
        return cls(d["index"], Line._from(d["segment"]), d["box"])


@dataclass(frozen=True, eq=False)
class Finger:
    """A finger of the segmented hand.

    ``code`` is the finger position code (2 to 5 right index to little,
    7 to 10 left index to little) and ``name`` its text, for example
    ``"right index"``. ``tip`` and ``base`` are the upper and lower ends of
    the finger's axis. ``creases`` holds up to three creases below the tip,
    from the tip toward the base; the last is where the finger joins the
    palm. ``phalanges`` runs from the tip to the base; segments that reach
    into the palm are dropped, so there may be fewer than three. ``box`` is
    the finger's rotated box, (4, 2), and ``axis`` its fitted axis.
    """

    code: int
    name: str
    tip: np.ndarray
    base: np.ndarray
    creases: np.ndarray
    phalanges: Tuple[Phalanx, ...]
    box: np.ndarray
    axis: Line

    @classmethod
    def _from(cls, d: Dict[str, Any]) -> "Finger":
        return cls(
            code=d["code"],
            name=d["name"],
            tip=d["tip"],
            base=d["base"],
            creases=d["creases"],
            phalanges=tuple(Phalanx._from(p) for p in d["phalanges"]),
            box=d["box"],
            axis=Line._from(d["axis"]),
        )


@dataclass(frozen=True, eq=False)
class Candidate:
    """A finger candidate of the detection, for inspection.

    ``finger_slot`` is 0 for a candidate on no finger line, else the number
    (1 to 4) of the finger line it lies on.
    """

    axis: Line
    left_x: float
    right_x: float
    finger_slot: int

    @classmethod
    def _from(cls, d: Dict[str, Any]) -> "Candidate":
        return cls(Line._from(d["axis"]), d["left_x"], d["right_x"], d["finger_slot"])


@dataclass(frozen=True)
class QualityReason:
    """One reason why a result may not be right.

    ``id`` is a stable identifier (for example ``"few-fingers"``; the list
    is in the documentation of :class:`Quality`), ``message`` one sentence
    for a person, ``serious`` whether it puts the result up for review on
    its own.
    """

    id: str
    message: str
    serious: bool

    @classmethod
    def _from(cls, d: Dict[str, Any]) -> "QualityReason":
        return cls(d["id"], d["message"], bool(d["serious"]))


@dataclass(frozen=True)
class Quality:
    """How far a result can be trusted.

    ``score`` runs from 0 (do not trust) to 100. ``review`` is True when the
    score is below :attr:`REVIEW_BELOW` or a serious reason is given.
    ``reasons`` lists the reasons, the most serious first; their ids are
    ``"no-hand"``, ``"no-finger"``, ``"not-hand-like"``,
    ``"unusual-fingers"``, ``"long-palm"``, ``"few-fingers"``,
    ``"side-by-palm"``, ``"side-by-fallback"``, ``"side-small-margin"``,
    ``"irregular-spacing"``, ``"implausible-lengths"``, ``"tilted"``,
    ``"outside-image"``, ``"small-hand"``, ``"low-contrast"``,
    ``"dark-background"``, ``"declared-hand-disagrees"`` and
    ``"codes-uncertain"``. ``measures`` holds the numbers they were judged
    from. A result without a hand has score 0, review True and the reason
    ``"no-hand"``.
    """

    REVIEW_BELOW = _talvik.REVIEW_BELOW

    score: int
    review: bool
    reasons: Tuple[QualityReason, ...]
    measures: Dict[str, Any]

    @property
    def reason_ids(self) -> Tuple[str, ...]:
        """The reasons' identifiers, most serious first."""
        return tuple(r.id for r in self.reasons)

    @classmethod
    def _from(cls, d: Dict[str, Any]) -> "Quality":
        return cls(int(d["score"]), bool(d["review"]),
                   tuple(QualityReason._from(r) for r in d["reasons"]), dict(d["measures"]))


@dataclass(frozen=True, eq=False)
class Result:
    """The outcome of one segmentation.

    Three cases:

    * ``ok`` and ``hand_found``: a hand was segmented; every field is set.
    * ``ok`` and not ``hand_found``: the image holds no finger candidate.
      ``hand``, ``hand_code``, ``corners``, ``palm`` and ``hand_axis`` are
      None and ``fingers`` is empty; the finger and gap lines may be set.
    * not ``ok``: the segmentation failed (``status`` is ``talvik.FAILED``);
      ``message`` says so and nothing else is set.

    ``corners`` is the palm rectangle as a float64 array of shape (4, 2) in
    the order of the C interface: bottom-right, bottom-left, top-left,
    top-right, named by their place on the upright rectangle. ``palm`` is
    the upright cut-out of that rectangle, a 2-D uint8 array whose first
    pixel lies at the top-left corner, and ``palm_shape`` its (height, width),
    also for a segmentation with ``cut_out=False``, where ``palm`` is None.
    ``hand`` is ``"right"`` or
    ``"left"``, ``hand_code`` ``talvik.HAND_RIGHT`` (4) or
    ``talvik.HAND_LEFT`` (5). ``fingers`` holds up to four fingers, left to
    right in the image. ``hand_axis``, ``finger_lines``, ``gap_lines`` and
    ``candidates`` show what the detection saw.

    ``quality`` tells how far the answer can be trusted (:class:`Quality`).
    ``inverted`` is True when the image was segmented inverted (polarity
    ``"inverted"``, or ``"auto"`` on a dark border); the palm is then cut
    out of the inverted image. ``fingers_hand`` is the side the
    segmentation's own decision gave, which differs from ``hand`` only when
    a declared hand overrode it.
    """

    status: int
    message: str
    hand_found: bool
    hand: Optional[str]
    hand_code: Optional[int]
    corners: Optional[np.ndarray]
    palm: Optional[np.ndarray]
    palm_shape: Optional[Tuple[int, int]]
    fingers: Tuple[Finger, ...]
    hand_axis: Optional[Line]
    finger_lines: Tuple[Line, ...]
    gap_lines: Tuple[Line, ...]
    candidates: Tuple[Candidate, ...]
    quality: Quality
    inverted: bool
    fingers_hand: Optional[str]

    @property
    def ok(self) -> bool:
        """True when the call succeeded, whether or not a hand was found."""
        return self.status == 0

    @property
    def finger_codes(self) -> Tuple[int, ...]:
        """The fingers' position codes, left to right in the image."""
        return tuple(f.code for f in self.fingers)

    @property
    def palm_width(self) -> Optional[int]:
        """The cut-out's width, the record's ``palm_width``; None without a hand."""
        return None if self.palm_shape is None else self.palm_shape[1]

    @property
    def palm_height(self) -> Optional[int]:
        """The cut-out's height, the record's ``palm_height``; None without a hand."""
        return None if self.palm_shape is None else self.palm_shape[0]

    def __repr__(self) -> str:
        parts = [f"status={self.status}", f"message={self.message!r}"]
        if self.hand_found:
            parts.append(f"hand={self.hand!r}")
            parts.append(f"finger_codes={self.finger_codes}")
            parts.append(f"palm_shape={self.palm_shape}")
        if self.ok:
            parts.append(f"score={self.quality.score}")
            parts.append(f"review={self.quality.review}")
        return f"Result({', '.join(parts)})"

    @classmethod
    def _from(cls, d: Dict[str, Any]) -> "Result":
        found = bool(d["hand_found"])
        ok = d["status"] == 0
        return cls(
            status=d["status"],
            message=d["message"],
            hand_found=found,
            hand=d["hand"] if found else None,
            hand_code=d["hand_code"] if found else None,
            corners=d["corners"] if found else None,
            palm=d["palm"] if found else None,
            palm_shape=(int(d["palm_height"]), int(d["palm_width"])) if found else None,
            fingers=tuple(Finger._from(f) for f in d["fingers"]),
            hand_axis=Line._from(d["hand_axis"]) if found else None,
            finger_lines=tuple(Line._from(x) for x in d["finger_lines"]) if ok else (),
            gap_lines=tuple(Line._from(x) for x in d["gap_lines"]) if ok else (),
            candidates=tuple(Candidate._from(x) for x in d["candidates"]) if ok else (),
            quality=Quality._from(d["quality"]),
            inverted=bool(d["inverted"]) if ok else False,
            fingers_hand=d["fingers_hand"] if found else None,
        )
