"""The figure of one merge: plan view, time line of the filled gaps, and the
differences and corrections of the six channels (positions in metres north,
east and up, attitude and heading in degrees).

Only matplotlib's object interface is used (no pyplot), so nothing needs a
display and no global state is kept; figures are saved through the Agg and
SVG canvases.
"""

from __future__ import annotations

import dataclasses
import math
import os

import numpy as np
from matplotlib.figure import Figure
from matplotlib.gridspec import GridSpec
from matplotlib.ticker import ScalarFormatter

from .merge import Corrections, Gap, draping_corrections, find_gaps
from .metres import (AXES, POSITION_CHANNELS, correction_metres, difference_metres,
                     local_offsets_function)
from .readers import (CHANNELS, DifferenceSeries, MergedTrack, OxtsTrack, read_differences,
                      read_merged, read_oxts)

FORMATS = {".png": "png", ".svg": "svg"}
"""Figure formats, by the extension of the output name."""

EGI_COLOUR = "tab:blue"
DRAPED_COLOUR = "tab:orange"
# A wide pale band that stays visible around the EGI dots drawn on it.
OXTS_COLOUR = "tab:green"
GAP_COLOUR = "tab:orange"

PANELS = {  # channel: (what its panel shows, unit, smallest span of its axis)
    "lat": ("north", "m", 0.02),
    "lon": ("east", "m", 0.02),
    "height": ("up", "m", 0.02),
    "att1": ("att1 (roll)", "deg", 0.002),
    "att2": ("att2 (pitch)", "deg", 0.002),
    "heading": ("heading", "deg", 0.002),
}
"""The difference panels. Positions are shown in metres; the smallest span
(about twice the resolution of the files: 1e-7 degree is about a centimetre,
attitude and heading have three decimals) keeps a constant difference from
being drawn at the scale of its rounding noise."""


@dataclasses.dataclass
class PlotData:
    """What a figure shows, for inspection by tests and scripts.

    ``merged``, ``differences`` and ``oxts`` are the inputs; ``gaps`` the
    filled gaps shaded on the time line and ``spans`` the shaded patches, one
    per gap in the same order; ``corrections`` the corrections plotted in
    the channel panels (in degrees and metres of height, as in the files);
    ``raw_metres`` and ``correction_metres`` the position differences and
    corrections in metres, by "north", "east" and "up", as plotted.
    ``plan_axes``, ``timeline_axes`` and ``channel_axes`` (by channel name:
    "lat" holds the north panel, "lon" east, "height" up) are the figure's
    panels.
    """

    merged: MergedTrack
    differences: DifferenceSeries
    oxts: OxtsTrack
    gaps: list[Gap]
    corrections: Corrections
    raw_metres: dict
    correction_metres: dict
    spans: list
    plan_axes: object
    timeline_axes: object
    channel_axes: dict


def format_for(path) -> str:
    """The figure format for an output name ("png" or "svg"); ValueError
    for any other extension."""
    extension = os.path.splitext(str(path))[1].lower()
    if extension not in FORMATS:
        raise ValueError(f"the figure name must end in .png or .svg: {path}")
    return FORMATS[extension]


def _finite(values: np.ndarray) -> np.ndarray:
    """A copy with infinities turned into NaN, which matplotlib leaves out."""
    values = np.array(values, dtype=np.float64, copy=True)
    values[np.isinf(values)] = np.nan
    return values


def _plain_numbers(figure: Figure) -> None:
    """Every number axis of the figure labels its ticks in full: no offset
    ("1e-14+1e-1") and no scale factor above the axis."""
    for axes in figure.axes:
        for axis in (axes.xaxis, axes.yaxis):
            formatter = axis.get_major_formatter()
            if isinstance(formatter, ScalarFormatter):
                formatter.set_useOffset(False)
                formatter.set_scientific(False)


def _at_least(axes, span: float) -> None:
    """Widens the y axis to ``span`` around its middle when the data span
    less."""
    low, high = axes.get_ylim()
    if math.isfinite(low) and math.isfinite(high) and high - low < span:
        middle = low / 2 + high / 2
        axes.set_ylim(middle - span / 2, middle + span / 2)


def _plan_view(axes, merged: MergedTrack, oxts: OxtsTrack) -> None:
    egi, draped = merged.egi, merged.draped
    axes.plot(_finite(oxts.lon), _finite(oxts.lat), color=OXTS_COLOUR, linewidth=6,
              alpha=0.4, solid_capstyle="round", label=f"OXTS track ({len(oxts)})", zorder=1)
    axes.plot(_finite(merged.lon[egi]), _finite(merged.lat[egi]), linestyle="none",
              marker=".", markersize=2, color=EGI_COLOUR,
              label=f"EGI records, flag 0 ({int(egi.sum())})", zorder=2)
    axes.plot(_finite(merged.lon[draped]), _finite(merged.lat[draped]), linestyle="none",
              marker=".", markersize=3, color=DRAPED_COLOUR,
              label=f"draped OXTS samples, flag 1 ({int(draped.sum())})", zorder=3)
    latitudes = _finite(merged.lat)
    if np.isfinite(latitudes).any():
        # Equal distances on both axes near the track's mean latitude.
        scale = math.cos(math.radians(float(np.nanmean(latitudes))))
        if scale > 0.01:
            axes.set_aspect(1.0 / scale, adjustable="datalim")
    axes.set_title("Merged track, plan view")
    axes.set_xlabel("lon [deg]")
    axes.set_ylabel("lat [deg]")
    axes.tick_params(axis="x", labelrotation=30)
    # Below the panel, never over the track.
    axes.legend(loc="upper center", bbox_to_anchor=(0.5, -0.22), fontsize="small",
                markerscale=3, frameon=False)
    axes.grid(True, alpha=0.3)


def _timeline(axes, merged: MergedTrack, oxts: OxtsTrack, gaps: list[Gap]) -> list:
    spans = []
    for number, gap in enumerate(gaps):
        spans.append(axes.axvspan(gap.start, gap.end, color=GAP_COLOUR, alpha=0.2, linewidth=0,
                                  label="filled gap (EGI row before to EGI row after)" if number == 0 else None))
    lanes = (("OXTS", _finite(oxts.time), OXTS_COLOUR),
             ("EGI", _finite(merged.time[merged.egi]), EGI_COLOUR),
             ("draped", _finite(merged.time[merged.draped]), DRAPED_COLOUR))
    for lane, (_, times, colour) in enumerate(lanes):
        axes.plot(times, np.full(len(times), float(lane)), linestyle="none", marker="|",
                  markersize=8, color=colour)
    axes.set_yticks(range(len(lanes)), [name for name, _, _ in lanes])
    axes.set_ylabel("track")
    axes.set_ylim(-0.7, len(lanes) - 0.3)
    axes.set_title(f"Time line: {len(gaps)} filled gap{'s' if len(gaps) != 1 else ''}")
    axes.set_xlabel("time [h]")
    if spans:
        axes.legend(loc="lower right", bbox_to_anchor=(1.0, 1.0), fontsize="small",
                    frameon=False)
    axes.grid(True, axis="x", alpha=0.3)
    return spans


def _channel_panel(axes, name: str, differences: DifferenceSeries, corrections: Corrections,
                   raw_metres: dict, correction_metres: dict) -> None:
    shown, unit, span = PANELS[name]
    if name in POSITION_CHANNELS:
        metres = AXES[POSITION_CHANNELS.index(name)]
        raw, applied = raw_metres[metres], correction_metres[metres]
        title = f"{shown} (from {name})"
    else:
        raw, applied = differences.channel(name), corrections.values[name]
        title = shown
    axes.plot(_finite(differences.time), _finite(raw), linestyle="none", marker=".",
              markersize=2, color=EGI_COLOUR, label="OXTS - EGI at EGI times (raw)")
    axes.plot(_finite(corrections.time), _finite(applied), linestyle="none", marker=".",
              markersize=3, color=DRAPED_COLOUR, label="OXTS - draped (applied correction)")
    axes.set_title(title, fontsize="medium")
    axes.set_xlabel("time [h]")
    axes.set_ylabel(f"{shown} difference [{unit}]")
    _at_least(axes, span)
    axes.grid(True, alpha=0.3)


def build_figure(merged: MergedTrack, differences: DifferenceSeries,
                 oxts: OxtsTrack, title: str | None = None,
                 local_offsets=None) -> tuple[Figure, PlotData]:
    """Build the figure of one merge and return it with the data it plots.

    ``oxts`` is the OXTS track of the run with its headings folded as on
    load (as ``read_oxts`` returns it). ``local_offsets`` converts position
    differences into metres (``navsplice.local_offsets``, taken from the
    module when not given; ``metres.MetresUnavailable`` without it).
    """
    if local_offsets is None:
        local_offsets = local_offsets_function()
    gaps = find_gaps(merged)
    corrections = draping_corrections(merged, oxts)
    raw_metres = difference_metres(merged, differences, local_offsets)
    applied_metres = correction_metres(merged, corrections, local_offsets)

    figure = Figure(figsize=(15, 11), layout="constrained")
    grid = GridSpec(3, 3, figure=figure, height_ratios=(1.5, 1, 1))
    plan_axes = figure.add_subplot(grid[0, 0])
    timeline_axes = figure.add_subplot(grid[0, 1:])
    _plan_view(plan_axes, merged, oxts)
    spans = _timeline(timeline_axes, merged, oxts, gaps)

    channel_axes = {}
    for number, name in enumerate(CHANNELS):
        axes = figure.add_subplot(grid[1 + number // 3, number % 3], sharex=timeline_axes)
        _channel_panel(axes, name, differences, corrections, raw_metres, applied_metres)
        channel_axes[name] = axes
    # Above the difference panels, outside them.
    channel_axes[CHANNELS[2]].legend(loc="lower right", bbox_to_anchor=(1.0, 1.08),
                                     fontsize="small", markerscale=3, ncols=2, frameon=False)
    _plain_numbers(figure)

    figure.suptitle(title or "navsplice merge", fontsize="x-large")
    data = PlotData(merged=merged, differences=differences, oxts=oxts, gaps=gaps,
                    corrections=corrections, raw_metres=raw_metres,
                    correction_metres=applied_metres, spans=spans, plan_axes=plan_axes,
                    timeline_axes=timeline_axes, channel_axes=channel_axes)
    return figure, data


def load_run(directory, oxts_path,
             name: str = "navsplice") -> tuple[MergedTrack, DifferenceSeries, OxtsTrack]:
    """Read NAME.coo and NAME.dif from ``directory`` and the OXTS file of
    the run (headings folded)."""
    merged = read_merged(os.path.join(directory, f"{name}.coo"))
    differences = read_differences(os.path.join(directory, f"{name}.dif"))
    oxts = read_oxts(oxts_path)
    return merged, differences, oxts


def save_figure(figure: Figure, path) -> None:
    """Write the figure as PNG or SVG, chosen by the name's extension."""
    figure.savefig(path, format=format_for(path), dpi=100)
