"""What the figure shows of a merge: the filled gaps of a merged track and
the corrections applied to its draped samples."""

from __future__ import annotations

import dataclasses

import numpy as np

from .readers import CHANNELS, MergedTrack, OxtsTrack

TIME_TOLERANCE = 0.5e-7 + 1e-12
"""Hours. A draped row's time is printed with 7 decimals, so it lies within
half a unit of the last decimal of the OXTS time it stands for."""


@dataclasses.dataclass(frozen=True)
class Gap:
    """One filled gap: a run of consecutive draped rows of the merged track.

    ``first_row`` and ``last_row`` are the 0-based row numbers of the run's
    first and last draped rows. ``start`` is the time of the EGI row before
    the run (the run's first draped time when there is none); ``end`` is the
    time of the EGI row after it, or, when the merge ended inside the gap
    (``closed`` is False), the time of the run's last draped row.
    """

    first_row: int
    last_row: int
    start: float
    end: float
    closed: bool

    @property
    def samples(self) -> int:
        """The number of draped rows in the gap."""
        return self.last_row - self.first_row + 1


def find_gaps(merged: MergedTrack) -> list[Gap]:
    """The filled gaps of a merged track, in file order."""
    draped = np.asarray(merged.flag) == 1
    edges = np.diff(np.concatenate(([False], draped, [False])).astype(np.int8))
    firsts = np.flatnonzero(edges == 1)
    lasts = np.flatnonzero(edges == -1) - 1
    gaps = []
    for first, last in zip(firsts.tolist(), lasts.tolist()):
        start = merged.time[first - 1] if first > 0 else merged.time[first]
        closed = last + 1 < len(merged)
        end = merged.time[last + 1] if closed else merged.time[last]
        gaps.append(Gap(first, last, float(start), float(end), closed))
    return gaps


def fold_heading(values: np.ndarray) -> np.ndarray:
    """Fold heading differences once: below -180 add 360, then above 180
    subtract 360."""
    folded = np.array(values, dtype=np.float64, copy=True)
    folded[folded < -180.0] += 360.0
    folded[folded > 180.0] -= 360.0
    return folded


@dataclasses.dataclass
class Corrections:
    """The correction applied to each draped row: OXTS value minus draped value.

    ``rows`` are the 0-based row numbers of the draped rows in the merged
    track, ``time`` their times (hours), ``oxts_index`` the 0-based index of
    the OXTS sample each one was matched to (-1 when none matched; its
    corrections are NaN). ``values`` maps each channel name to an array of
    corrections; the heading correction is folded into -180..180 once.
    """

    rows: np.ndarray
    time: np.ndarray
    oxts_index: np.ndarray
    values: dict[str, np.ndarray]

    def __len__(self) -> int:
        return len(self.rows)

    @property
    def matched(self) -> np.ndarray:
        """Boolean mask of the draped rows that found their OXTS sample."""
        return self.oxts_index >= 0


def match_draped_rows(merged: MergedTrack, oxts: OxtsTrack) -> tuple[np.ndarray, np.ndarray]:
    """Match each draped row to the OXTS sample of the same time.

    Returns the draped rows' row numbers and, for each, the index of its OXTS
    sample or -1. The samples are taken in time order and each at most once,
    as the merge drapes them: a row takes the first unused sample (after the
    one matched before it) whose time is within ``TIME_TOLERANCE`` of its
    printed time. The OXTS times must not decrease, as in any file the
    program accepts.
    """
    rows = np.flatnonzero(np.asarray(merged.flag) == 1)
    times = np.asarray(oxts.time, dtype=np.float64)
    index = np.full(len(rows), -1, dtype=np.int64)
    cursor = 0
    candidates = np.searchsorted(times, merged.time[rows] - TIME_TOLERANCE, side="left")
    for n, row in enumerate(rows.tolist()):
        k = max(cursor, int(candidates[n]))
        if k < len(times) and abs(times[k] - merged.time[row]) <= TIME_TOLERANCE:
            index[n] = k
            cursor = k + 1
    return rows, index


def draping_corrections(merged: MergedTrack, oxts: OxtsTrack) -> Corrections:
    """The corrections of every draped row: OXTS channel minus draped channel.

    ``oxts`` must hold the headings as loaded (folded; ``read_oxts`` does
    that by default).
    """
    rows, index = match_draped_rows(merged, oxts)
    found = index >= 0
    values = {}
    for name in CHANNELS:
        correction = np.full(len(rows), np.nan)
        correction[found] = oxts.channel(name)[index[found]] - merged.channel(name)[rows[found]]
        values[name] = fold_heading(correction) if name == "heading" else correction
    return Corrections(rows=rows, time=merged.time[rows].copy(), oxts_index=index, values=values)
