"""The figure: position differences in metres by the library's conversion,
named panels with units, the OXTS track under the EGI records, legends off
the panels, and tick labels without offsets."""

import os
import unittest

import numpy as np
from matplotlib.backends.backend_agg import FigureCanvasAgg
from matplotlib.transforms import Bbox

from support import EXAMPLES_DIR, crlf, row
from navsplice_plot import parse_differences, parse_merged, parse_oxts
from navsplice_plot.figure import build_figure
from navsplice_plot.readers import DifferenceSeries, MergedTrack, OxtsTrack

try:
    import navsplice
    HAVE_MODULE = hasattr(navsplice, "local_offsets")
except ImportError:
    HAVE_MODULE = False

CHANNEL_NAMES = ("lat", "lon", "height", "att1", "att2", "heading")


def small_run(heading_noise=0.0):
    """Three EGI rows on the equator at 10 E with one draped row between
    the last two, their differences, and the OXTS samples; the heading
    difference is 0.1 (plus ``heading_noise`` on each row)."""
    merged = parse_merged(crlf(
        row("1.0000000", "0.0000000", "10.0000000", "0.00", "1.000", "2.000", "30.000", flag=0),
        row("1.0010000", "0.0000000", "10.0000000", "0.00", "1.000", "2.000", "30.000", flag=0),
        row("1.0015000", "0.0000000", "10.0000000", "0.00", "1.000", "2.000", "30.000", flag=1),
        row("1.0020000", "0.0000000", "10.0000000", "0.00", "1.000", "2.000", "30.000", flag=0)))
    differences = parse_differences(crlf(*[
        row(time, "0.0000000", "0.0000100", "0.50", "0.000", "0.000", "0.100")
        for time in ("1.0000000", "1.0010000", "1.0020000")]))
    oxts = parse_oxts("1.0 0 10.00001 0.5 1 2 30.1\n1.0015 0.00001 10.0 0 1 2 30.1\n")
    differences.heading = differences.heading + heading_noise * np.array([0.0, 1.0, -1.0])
    return merged, differences, oxts


def drawn(figure):
    FigureCanvasAgg(figure).draw()
    return figure


@unittest.skipUnless(HAVE_MODULE, "the navsplice module (with local_offsets) is not importable")
class MetresTest(unittest.TestCase):
    def test_small_table(self):
        merged, differences, oxts = small_run()
        _, data = build_figure(merged, differences, oxts)
        # 1e-5 degree of longitude on the equator is a * pi / 180 * 1e-5 m
        # east; 1e-5 degree of latitude there M * pi / 180 * 1e-5 m north
        # (M = a (1 - e2), the meridian radius at the equator).
        one_east = 1.1131949079327357
        one_north = 6378137.0 * (1 - 0.0066943799901413165) * np.pi / 180 * 1e-5
        cases = [  # name, values, expected, tolerance
            ("raw north", data.raw_metres["north"], [0.0, 0.0, 0.0], 1e-9),
            ("raw east", data.raw_metres["east"], [one_east] * 3, 1e-6),
            ("raw up", data.raw_metres["up"], [0.5] * 3, 1e-6),
            ("applied north", data.correction_metres["north"], [one_north], 1e-6),
            ("applied east", data.correction_metres["east"], [0.0], 1e-9),
            # 1.1 m north along the ellipsoid drops below the tangent plane.
            ("applied up", data.correction_metres["up"], [0.0], 1e-6),
        ]
        for name, values, expected, tolerance in cases:
            with self.subTest(name):
                np.testing.assert_allclose(values, expected, rtol=0, atol=tolerance)
        # What the north panel plots is the metres, not the degrees.
        raw_line, applied_line = data.channel_axes["lat"].lines[:2]
        np.testing.assert_array_equal(raw_line.get_ydata(), data.raw_metres["north"])
        np.testing.assert_array_equal(applied_line.get_ydata(), data.correction_metres["north"])
        np.testing.assert_array_equal(data.channel_axes["heading"].lines[0].get_ydata(),
                                      differences.heading)

    def test_a_gaps_metres_are_the_gap_reports_bits(self):
        # Without smoothing the differences at the EGI records are the
        # corrections of the gap figures: the plot's metres at a gap's
        # records are the library's, bit for bit.
        result = navsplice.splice(navsplice.read_track(os.path.join(EXAMPLES_DIR, "oxts.txt"),
                                                       "oxts"),
                                  navsplice.read_track(os.path.join(EXAMPLES_DIR, "egi.txt"),
                                                       "egi"),
                                  gap_threshold=0.5, time_constant=0.0)
        raw, smoothed = result.raw_differences, result.smoothed_differences
        self.assertEqual(raw.tobytes(), smoothed.tobytes())
        table = result.merged
        merged = MergedTrack(*[np.array(table[name]) for name in ("time",) + CHANNEL_NAMES],
                             flag=np.array(table["flag"], dtype=np.int64),
                             overflow=np.zeros((len(table), 7), dtype=bool))
        differences = DifferenceSeries(*[np.array(raw[name])
                                         for name in ("time",) + CHANNEL_NAMES],
                                       overflow=np.zeros((len(raw), 7), dtype=bool))
        oxts_records = navsplice.read_track(os.path.join(EXAMPLES_DIR, "oxts.txt"), "oxts")
        oxts = OxtsTrack(*[oxts_records[:, k].copy() for k in range(7)])
        _, data = build_figure(merged, differences, oxts)
        self.assertEqual(len(result.gaps), 7)
        for gap in result.gaps:
            for edge in ("start", "end"):
                (k,) = np.flatnonzero(differences.time == gap[edge])
                got = np.array([data.raw_metres[axis][k] for axis in ("north", "east", "up")])
                want = np.array([gap[f"{edge}_{axis}"] for axis in ("north", "east", "up")])
                self.assertEqual(got.tobytes(), want.tobytes(), (gap[edge], edge))

    def test_a_difference_without_its_egi_record_is_nan(self):
        merged, differences, oxts = small_run()
        # The merge ended before the last EGI record was written; and a
        # difference row whose time is not the EGI row's.
        cut = MergedTrack(*[getattr(merged, name)[:3] for name in ("time",) + CHANNEL_NAMES],
                          flag=merged.flag[:3], overflow=merged.overflow[:3])
        differences.time[0] += 1e-7
        _, data = build_figure(cut, differences, oxts)
        self.assertEqual(np.isnan(data.raw_metres["east"]).tolist(), [True, False, True])


@unittest.skipUnless(HAVE_MODULE, "the navsplice module (with local_offsets) is not importable")
class LegibilityTest(unittest.TestCase):
    def test_no_axis_has_an_offset_or_a_scale_factor(self):
        for noise in (0.0, 1e-14, 1e-9):
            with self.subTest(noise=noise):
                merged, differences, oxts = small_run(noise)
                figure, data = build_figure(merged, differences, oxts)
                drawn(figure)
                for axes in figure.axes:
                    for axis in (axes.xaxis, axes.yaxis):
                        self.assertEqual(axis.get_offset_text().get_text(), "",
                                         f"{axes.get_title()}: {axis.axis_name}")
                        for label in axis.get_ticklabels():
                            self.assertNotRegex(label.get_text(), r"\d[eE][-+\u2212]?\d",
                                                axes.get_title())
                low, high = data.channel_axes["heading"].get_ylim()
                self.assertGreaterEqual(high - low, 0.002)
                self.assertLess(low, 0.1)
                self.assertGreater(high, 0.1)

    def test_panels_are_named_with_units(self):
        merged, differences, oxts = small_run()
        figure, data = build_figure(merged, differences, oxts)
        names = {name: (axes.get_title(), axes.get_ylabel())
                 for name, axes in data.channel_axes.items()}
        self.assertEqual(names, {
            "lat": ("north (from lat)", "north difference [m]"),
            "lon": ("east (from lon)", "east difference [m]"),
            "height": ("up (from height)", "up difference [m]"),
            "att1": ("att1 (roll)", "att1 (roll) difference [deg]"),
            "att2": ("att2 (pitch)", "att2 (pitch) difference [deg]"),
            "heading": ("heading", "heading difference [deg]"),
        })
        for axes in figure.axes:
            self.assertRegex(axes.get_xlabel(), r"\[(h|deg)\]$")
            if axes is not data.timeline_axes:  # its y axis names the tracks
                self.assertRegex(axes.get_ylabel(), r"\[(m|deg)\]$")

    def test_oxts_track_under_the_egi_records(self):
        merged, differences, oxts = small_run()
        _, data = build_figure(merged, differences, oxts)
        track, egi, draped = data.plan_axes.lines
        self.assertTrue(track.get_label().startswith("OXTS track"))
        self.assertTrue(egi.get_label().startswith("EGI records"))
        self.assertLess(track.get_zorder(), egi.get_zorder())
        self.assertLess(egi.get_zorder(), draped.get_zorder())
        # A band wider than the EGI dots, see-through, in its own colour.
        self.assertGreater(track.get_linewidth(), 2 * egi.get_markersize())
        self.assertLess(track.get_alpha(), 1.0)
        self.assertNotEqual(track.get_color(), egi.get_color())
        self.assertNotEqual(track.get_color(), draped.get_color())

    def test_legends_are_outside_the_panels(self):
        merged, differences, oxts = small_run()
        figure, _ = build_figure(merged, differences, oxts)
        drawn(figure)
        renderer = figure.canvas.get_renderer()
        legends = [axes.get_legend() for axes in figure.axes if axes.get_legend()]
        self.assertEqual(len(legends), 3)
        for legend in legends:
            box = legend.get_window_extent(renderer)
            for axes in figure.axes:
                panel = axes.get_window_extent(renderer)
                overlap = Bbox.intersection(box, panel)
                self.assertTrue(overlap is None or overlap.width * overlap.height < 1.0,
                                (legend.get_texts()[0].get_text(), axes.get_title()))


if __name__ == "__main__":
    unittest.main()
