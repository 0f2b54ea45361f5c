"""The position differences of a merge in metres north, east and up.

Degrees become metres with the navsplice module's ``local_offsets``: the
conversion behind the gap report (GeographicLib's local frame on the WGS84
ellipsoid), so that the figure and NAME.gaps.csv agree to the bit. There is
no fallback: a spherical formula would disagree with the gap report.
"""

from __future__ import annotations

import numpy as np

from .merge import Corrections
from .readers import DifferenceSeries, MergedTrack

AXES = ("north", "east", "up")
"""The metres of a position difference, in the order ``local_offsets`` gives."""

POSITION_CHANNELS = ("lat", "lon", "height")
"""The channels the metres come from, one for one with ``AXES``."""


class MetresUnavailable(RuntimeError):
    """The navsplice module, which converts degrees into metres, cannot be
    used; the message says why."""


def local_offsets_function():
    """``navsplice.local_offsets``; ``MetresUnavailable`` when the module is
    not importable or too old to have it."""
    try:
        import navsplice
    except ImportError as error:
        raise MetresUnavailable(
            f"the Python module navsplice is needed for the differences in metres and "
            f"cannot be imported ({error}); build it or put it on PYTHONPATH") from None
    function = getattr(navsplice, "local_offsets", None)
    if function is None:
        raise MetresUnavailable(
            f"the Python module navsplice at {getattr(navsplice, '__file__', '?')} has no "
            f"local_offsets (an older version); use the module of this navsplice")
    return function


def _columns(track, rows) -> np.ndarray:
    return np.stack([np.asarray(track.channel(name), dtype=np.float64)[rows]
                     for name in POSITION_CHANNELS], axis=1)


def _as_axes(offsets: np.ndarray) -> dict[str, np.ndarray]:
    return {name: offsets[:, k].copy() for k, name in enumerate(AXES)}


def difference_metres(merged: MergedTrack, differences: DifferenceSeries,
                      local_offsets) -> dict[str, np.ndarray]:
    """The raw differences of "NAME.dif" in metres at their EGI records.

    Row k of the difference file is the k-th matched EGI record, which is
    the k-th flag-0 row of the merged track (same printed time). A row
    without that record (the merge ended before writing it) or with another
    time is NaN.
    """
    egi_rows = np.flatnonzero(np.asarray(merged.flag) == 0)
    count = len(differences)
    rows = np.zeros(count, dtype=np.int64)
    usable = np.zeros(count, dtype=bool)
    paired = min(count, len(egi_rows))
    rows[:paired] = egi_rows[:paired]
    usable[:paired] = merged.time[egi_rows[:paired]] == differences.time[:paired]
    positions = _columns(merged, rows)
    deltas = _columns(differences, slice(None))
    positions[~usable] = np.nan
    return _as_axes(local_offsets(positions, deltas))


def correction_metres(merged: MergedTrack, corrections: Corrections,
                      local_offsets) -> dict[str, np.ndarray]:
    """The corrections applied to the draped rows in metres: the OXTS
    sample seen from the draped row it became."""
    positions = _columns(merged, corrections.rows)
    deltas = np.stack([corrections.values[name] for name in POSITION_CHANNELS], axis=1)
    return _as_axes(local_offsets(positions, deltas))
