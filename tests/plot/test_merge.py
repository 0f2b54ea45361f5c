import math
import unittest

import numpy as np

from support import crlf, row
from navsplice_plot import draping_corrections, find_gaps, parse_merged, parse_oxts
from navsplice_plot.readers import MergedTrack


def track(times, flags):
    """A merged track with only times and flags of interest."""
    times = np.asarray(times, dtype=np.float64)
    zeros = np.zeros(len(times))
    return MergedTrack(times, zeros, zeros, zeros, zeros, zeros, zeros,
                       flag=np.asarray(flags), overflow=np.zeros((len(times), 7), dtype=bool))


class GapsTest(unittest.TestCase):
    def test_runs_of_draped_rows(self):
        cases = [  # name, times, flags, gaps as (first row, last row, start, end, closed)
            ("no gap", [1, 2, 3], [0, 0, 0], []),
            ("one gap", [1, 2, 2.5, 3, 4], [0, 0, 1, 1, 0],
             [(2, 3, 2.0, 4.0, True)]),
            ("one sample", [1, 1.5, 2], [0, 1, 0], [(1, 1, 1.0, 2.0, True)]),
            ("two gaps", [1, 1.2, 1.4, 2, 3, 3.5, 4], [0, 1, 1, 0, 0, 1, 0],
             [(1, 2, 1.0, 2.0, True), (5, 5, 3.0, 4.0, True)]),
            ("ended inside a gap", [1, 2, 2.1, 2.2, 2.3], [0, 0, 1, 1, 1],
             [(2, 4, 2.0, 2.3, False)]),
            ("gaps back to back", [1, 1.5, 2, 2.5, 3], [0, 1, 0, 1, 0],
             [(1, 1, 1.0, 2.0, True), (3, 3, 2.0, 3.0, True)]),
            ("empty file", [], [], []),
        ]
        for name, times, flags, expected in cases:
            with self.subTest(name):
                gaps = find_gaps(track(times, flags))
                self.assertEqual([(g.first_row, g.last_row, g.start, g.end, g.closed) for g in gaps],
                                 expected)
                self.assertEqual(sum(g.samples for g in gaps), sum(flags))


class CorrectionsTest(unittest.TestCase):
    # The OXTS times carry more decimals than the merged file prints.
    OXTS = ("16.50000000 47.4500000 -122.3000000 150.000 0.100 3.200 179.000\r\n"
            "16.50002778 47.4500100 -122.3000100 150.500 0.200 3.300 350.000\r\n"
            "16.50005556 47.4500200 -122.3000200 151.000 0.300 3.400 170.000\r\n"
            "16.50008333 47.4500300 -122.3000300 151.500 0.400 3.500 10.000\r\n"
            "16.50011111 47.4500400 -122.3000400 152.000 0.500 3.600 20.000\r\n")

    def test_oxts_minus_draped_at_the_same_time(self):
        lines = [
            row("16.5000000", "47.4500000", "-122.3000000", "150.00", "0.100", "3.200", "179.000", flag=0),
            # OXTS heading 350 is -10 on load: -10 - 175 = -185 folds to 175.
            row("16.5000278", "47.4500110", "-122.3000080", "150.25", "0.150", "3.310", "175.000", flag=1),
            # 170 - (-175) = 345 folds to -15.
            row("16.5000556", "47.4500190", "-122.3000230", "151.75", "0.300", "3.000", "-175.000", flag=1),
            # no OXTS sample at this time
            row("16.5000700", "47.4500300", "-122.3000300", "151.50", "0.400", "3.500", "10.000", flag=1),
            row("16.5000833", "47.4500300", "-122.3000300", "151.50", "0.400", "3.500", "10.000", flag=0),
            row("16.5001111", "47.4500300", "-122.3000300", "151.50", "0.400", "3.500", "-10.000", flag=1),
        ]
        merged = parse_merged(crlf(*lines))
        oxts = parse_oxts(self.OXTS)
        corrections = draping_corrections(merged, oxts)
        self.assertEqual(corrections.rows.tolist(), [1, 2, 3, 5])
        self.assertEqual(corrections.oxts_index.tolist(), [1, 2, -1, 4])
        self.assertEqual(corrections.matched.tolist(), [True, True, False, True])
        self.assertEqual(corrections.time.tolist(), [16.5000278, 16.5000556, 16.50007, 16.5001111])
        expected = {  # OXTS minus draped, rows 1, 2 and 5
            "lat": [47.45001 - 47.450011, 47.45002 - 47.450019, 47.45004 - 47.45003],
            "lon": [-122.30001 + 122.300008, -122.30002 + 122.300023, -122.30004 + 122.30003],
            "height": [0.25, -0.75, 0.5],
            "att1": [0.2 - 0.15, 0.0, 0.5 - 0.4],
            "att2": [3.3 - 3.31, 3.4 - 3.0, 3.6 - 3.5],
            "heading": [175.0, -15.0, 30.0],
        }
        for name, values in expected.items():
            with self.subTest(name):
                got = corrections.values[name]
                np.testing.assert_allclose(got[[0, 1, 3]], values, rtol=0, atol=1e-9)
                self.assertTrue(math.isnan(got[2]))

    def test_equal_times_take_the_samples_in_order(self):
        oxts = parse_oxts("1.0 1 0 0 0 0 0\n1.0 2 0 0 0 0 0\n1.5 3 0 0 0 0 0\n")
        lines = [row("1.0000000", "0.5000000", "0.0", "0.00", "0.000", "0.000", "0.000", flag=1),
                 row("1.0000000", "0.5000000", "0.0", "0.00", "0.000", "0.000", "0.000", flag=1)]
        corrections = draping_corrections(parse_merged(crlf(*lines)), oxts)
        self.assertEqual(corrections.oxts_index.tolist(), [0, 1])
        self.assertEqual(corrections.values["lat"].tolist(), [0.5, 1.5])


if __name__ == "__main__":
    unittest.main()
