"""The figure of one merge: plan view, time line of the filled gaps, and the
differences and corrections of the six channels.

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

from .merge import Corrections, Gap, draping_corrections, find_gaps
from .readers import (CHANNEL_UNITS, CHANNELS, DifferenceSeries, MergedTrack, OxtsTrack,
                      read_differences, read_merged, read_oxts)

FORMATS = {".png": "png", ".svg": "svg"}
"""Figure formats, by the extension of the output name."""

EGI_COLOUR = "tab:blue"
DRAPED_COLOUR = "tab:orange"
OXTS_COLOUR = "0.65"
GAP_COLOUR = "tab:orange"


@dataclasses.dataclass
class PlotData:
    """What a figure shows, for inspection by tests and scripts.

    ``merged``, ``differences`` and ``oxts`` are the inputs; ``gaps`` the
    filled gaps shaded on the time line and ``spans`` the shaded patches, one
    per gap in the same order; ``corrections`` the corrections plotted in
    the channel panels. ``plan_axes``, ``timeline_axes`` and
    ``channel_axes`` (by channel name) are the figure's panels.
    """

    merged: MergedTrack
    differences: DifferenceSeries
    oxts: OxtsTrack
    gaps: list[Gap]
    corrections: Corrections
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


def _plain_time_axis(axes) -> None:
    axes.ticklabel_format(axis="x", useOffset=False, style="plain")


def _plan_view(axes, merged: MergedTrack, oxts: OxtsTrack) -> None:
    egi, draped = merged.egi, merged.draped
    axes.plot(_finite(oxts.lon), _finite(oxts.lat), color=OXTS_COLOUR, linewidth=2.5,
              alpha=0.45, label=f"OXTS track ({len(oxts)})", zorder=1)
    axes.plot(_finite(merged.lon[egi]), _finite(merged.lat[egi]), linestyle="none",
              marker=".", markersize=2.5, color=EGI_COLOUR,
              label=f"EGI records, flag 0 ({int(egi.sum())})", zorder=2)
    axes.plot(_finite(merged.lon[draped]), _finite(merged.lat[draped]), linestyle="none",
              marker=".", markersize=3.5, color=DRAPED_COLOUR,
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
    axes.ticklabel_format(useOffset=False, style="plain")
    axes.tick_params(axis="x", labelrotation=30)
    axes.legend(loc="best", fontsize="small")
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
    axes.set_ylim(-0.7, len(lanes) - 0.3)
    axes.set_title(f"Time line: {len(gaps)} filled gap{'s' if len(gaps) != 1 else ''}")
    axes.set_xlabel("time [h]")
    _plain_time_axis(axes)
    if spans:
        axes.legend(loc="upper right", fontsize="small")
    axes.grid(True, axis="x", alpha=0.3)
    return spans


def _channel_panel(axes, name: str, differences: DifferenceSeries,
                   corrections: Corrections) -> None:
    unit = CHANNEL_UNITS[name]
    axes.plot(_finite(differences.time), _finite(differences.channel(name)), linestyle="none",
              marker=".", markersize=2, color=EGI_COLOUR,
              label="OXTS - EGI at EGI times (raw)")
    axes.plot(_finite(corrections.time), _finite(corrections.values[name]), linestyle="none",
              marker=".", markersize=3, color=DRAPED_COLOUR,
              label="OXTS - draped (applied correction)")
    axes.set_title(name, fontsize="medium")
    axes.set_xlabel("time [h]")
    axes.set_ylabel(f"{name} difference [{unit}]")
    _plain_time_axis(axes)
    axes.grid(True, alpha=0.3)


def build_figure(merged: MergedTrack, differences: DifferenceSeries,
                 oxts: OxtsTrack, title: str | None = None) -> tuple[Figure, PlotData]:
    """Build the figure of one merge and return it with the data it plots.

    ``oxts`` is the OXTS track of the run with its headings folded as on
    load (as ``read_oxts`` returns it).
    """
    gaps = find_gaps(merged)
    corrections = draping_corrections(merged, oxts)

    figure = Figure(figsize=(15, 11), layout="constrained")
    grid = GridSpec(3, 3, figure=figure, height_ratios=(1.5, 1, 1))
    plan_axes = figure.add_subplot(grid[0, 0])
    timeline_axes = figure.add_subplot(grid[0, 1:])
    _plan_view(plan_axes, merged, oxts)
    spans = _timeline(timeline_axes, merged, oxts, gaps)

    channel_axes = {}
    for number, name in enumerate(CHANNELS):
        axes = figure.add_subplot(grid[1 + number // 3, number % 3], sharex=timeline_axes)
        _channel_panel(axes, name, differences, corrections)
        channel_axes[name] = axes
    channel_axes[CHANNELS[0]].legend(loc="best", fontsize="small", markerscale=3)

    figure.suptitle(title or "navsplice merge", fontsize="x-large")
    data = PlotData(merged=merged, differences=differences, oxts=oxts, gaps=gaps,
                    corrections=corrections, spans=spans, plan_axes=plan_axes,
                    timeline_axes=timeline_axes, channel_axes=channel_axes)
    return figure, data


def load_run(directory, oxts_path) -> tuple[MergedTrack, DifferenceSeries, OxtsTrack]:
    """Read "navsplice.coo" and "navsplice.dif" from ``directory`` and the
    OXTS file of the run (headings folded)."""
    merged = read_merged(os.path.join(directory, "navsplice.coo"))
    differences = read_differences(os.path.join(directory, "navsplice.dif"))
    oxts = read_oxts(oxts_path)
    return merged, differences, oxts


def save_figure(figure: Figure, path) -> None:
    """Write the figure as PNG or SVG, chosen by the name's extension."""
    figure.savefig(path, format=format_for(path), dpi=100)
