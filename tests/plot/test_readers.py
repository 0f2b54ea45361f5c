import math
import os
import tempfile
import unittest

import numpy as np

from support import crlf, row
from navsplice_plot import (CHANNELS, ReadError, parse_differences, parse_merged, parse_oxts,
                            read_differences, read_merged, read_oxts)
from navsplice_plot.readers import parse_field


class FieldTest(unittest.TestCase):
    def test_field_texts(self):
        cases = [  # text, value, overflow
            ("   0.062", 0.062, False),
            ("  -0.001", -0.001, False),
            (" -122.1250000", -122.125, False),
            ("********", math.nan, True),
            ("NaN     ", math.nan, False),
            ("-NaN    ", math.nan, False),
            ("Inf       ", math.inf, False),
            ("-Inf      ", -math.inf, False),
        ]
        for text, value, overflow in cases:
            with self.subTest(text=text):
                got, got_overflow = parse_field(text)
                if math.isnan(value):
                    self.assertTrue(math.isnan(got))
                else:
                    self.assertEqual(got, value)
                self.assertEqual(got_overflow, overflow)

    def test_rejected_field_texts(self):
        for text in ("        ", "  1.2.3 ", "  abc   ", "  ***   ", "  1,5   ", "nan     ", "Infinity"):
            with self.subTest(text=text), self.assertRaises(ValueError):
                parse_field(text)


class MergedTest(unittest.TestCase):
    LINES = [
        # The example row of the layout: 73 characters.
        " 12.5000000  47.2500000 -122.1250000   100.00   0.062   0.000  359.500  1",
        row("12.5002778", "47.2500100", "-122.1250100", "*********", "NaN", "-Inf", "-179.999", flag=0),
        row("**********", "-NaN", "Inf", "99.50", "-0.500", "1.000", "-NaN", flag=1),
    ]

    def test_rows_with_asterisks_nan_and_inf(self):
        merged = parse_merged(crlf(*self.LINES))
        self.assertEqual(len(merged), 3)
        self.assertEqual(merged.time[0], 12.5)
        self.assertEqual([merged.lat[0], merged.lon[0], merged.height[0]], [47.25, -122.125, 100.0])
        self.assertEqual([merged.att1[0], merged.att2[0], merged.heading[0]], [0.062, 0.0, 359.5])
        self.assertEqual(merged.flag.tolist(), [1, 0, 1])
        self.assertEqual(merged.egi.tolist(), [False, True, False])
        self.assertTrue(math.isnan(merged.height[1]))
        self.assertTrue(math.isnan(merged.att1[1]))
        self.assertEqual(merged.att2[1], -math.inf)
        self.assertTrue(math.isnan(merged.time[2]))
        self.assertEqual(merged.lon[2], math.inf)
        self.assertTrue(math.isnan(merged.heading[2]))
        self.assertEqual(np.argwhere(merged.overflow).tolist(), [[1, 3], [2, 0]])
        for name in CHANNELS:
            self.assertIs(merged.channel(name), getattr(merged, name))

    def test_line_ends_and_empty_file(self):
        cases = [  # text, rows
            ("", 0),
            (crlf(self.LINES[0]), 1),
            (self.LINES[0] + "\n" + self.LINES[1], 2),  # LF only, last line without an end
            (crlf(*self.LINES), 3),
        ]
        for text, rows in cases:
            with self.subTest(text=text):
                self.assertEqual(len(parse_merged(text)), rows)

    def test_bad_lines_name_the_line(self):
        good = self.LINES[0]
        cases = [  # second line, words the message must hold
            (good[:-3], "expected 73 columns, found 70"),
            (good + " ", "expected 73 columns, found 74"),
            (good[:-1] + "2", "flag is not 0 or 1"),
            ("x" + good[1:], "column 1"),
            (good[:12] + "  47.25x0000" + good[24:], "columns 12-23"),
            ("", "expected 73 columns, found 0"),
        ]
        for line, words in cases:
            with self.subTest(line=line):
                with self.assertRaises(ReadError) as caught:
                    parse_merged(crlf(good, line), source="run/navsplice.coo")
                self.assertIn("run/navsplice.coo:2: ", str(caught.exception))
                self.assertIn(words, str(caught.exception))


class DifferencesTest(unittest.TestCase):
    def test_rows(self):
        lines = [
            row("16.5000381", "0.0000071", "-0.0000071", "-0.81", "-0.037", "-0.022", "0.100"),
            row("16.5000658", "************", "NaN", "Inf", "-NaN", "0.000", "-180.000"),
        ]
        differences = parse_differences(crlf(*lines))
        self.assertEqual(differences.time.tolist(), [16.5000381, 16.5000658])
        self.assertEqual(differences.lat[0], 7.1e-6)
        self.assertEqual(differences.heading.tolist(), [0.1, -180.0])
        self.assertTrue(math.isnan(differences.lat[1]))
        self.assertEqual(differences.overflow[1].tolist(), [False, True] + [False] * 5)
        self.assertEqual(differences.height[1], math.inf)

    def test_merged_line_is_rejected(self):
        line = row("16.5000381", "0.0", "0.0", "0.00", "0.000", "0.000", "0.000", flag=0)
        with self.assertRaisesRegex(ReadError, r"navsplice.dif:1: expected 70 columns, found 73"):
            parse_differences(crlf(line))


class OxtsTest(unittest.TestCase):
    def test_records(self):
        text = ("16.5 47.45 -122.3 150.0 0.1 3.2 179.9\r\n"
                "16.50002778,47.449,\t-122.31, 150.5,0.2,3.3,181.0\r\n"  # commas and tabs
                "16.50005556 47.448 -122.32\r\n"                         # a record over two lines
                "151.0 0.3 3.4 540 99 98\r\n"                            # numbers after the seventh
                "16.6 1 2 3 4 5 180.0\r junk after the CR\n"
                "16.7 1 2 3 4 5 -181.0\n"
                "16.8 1 2 3\n")                                          # incomplete: not counted
        oxts = parse_oxts(text)
        self.assertEqual(len(oxts), 5)
        self.assertEqual(oxts.time.tolist(), [16.5, 16.50002778, 16.50005556, 16.6, 16.7])
        self.assertEqual(oxts.lon.tolist(), [-122.3, -122.31, -122.32, 2.0, 2.0])
        self.assertEqual(oxts.height.tolist(), [150.0, 150.5, 151.0, 3.0, 3.0])
        # Headings above 180 lose 360 once; 180 and below -180 stay.
        self.assertEqual(oxts.heading.tolist(), [179.9, -179.0, 180.0, 180.0, -181.0])
        self.assertEqual(parse_oxts(text, fold_heading=False).heading.tolist(),
                         [179.9, 181.0, 540.0, 180.0, -181.0])

    def test_other_than_plain_numbers_are_errors(self):
        cases = [  # text, words of the message
            ("1 2 3 4 5 6 7\n1,,2 3 4 5 6 7\n", "oxts.txt:2: empty value between commas"),
            (",1 2 3 4 5 6 7\n", "oxts.txt:1: empty value between commas"),
            ("1 2 3 4 5 6 1.5D3\n", "oxts.txt:1: not a plain number: '1.5D3'"),
            ("1 2 3 4 5 6 7\n\n1 2 / 4\n", "oxts.txt:3: not a plain number: '/'"),
            ("1 2 3 4 5 6 3*7\n", "not a plain number: '3*7'"),
            ("1 2 3 4 5 6 NaN\n", "not a plain number: 'NaN'"),
        ]
        for text, words in cases:
            with self.subTest(text=text):
                with self.assertRaises(ReadError) as caught:
                    parse_oxts(text, source="oxts.txt")
                self.assertIn(words, str(caught.exception))


class FilesTest(unittest.TestCase):
    def test_read_files_as_bytes(self):
        merged_line = row("16.5000000", "47.4500000", "-122.3000000", "150.00", "0.100", "3.200",
                          "179.900", flag=0)
        difference_line = merged_line[:70]
        with tempfile.TemporaryDirectory() as folder:
            paths = {}
            for name, text in (("coo", crlf(merged_line)), ("dif", crlf(difference_line)),
                               ("oxts", "16.5 47.45 -122.3 150 0.1 3.2 350\r\n")):
                paths[name] = os.path.join(folder, name)
                with open(paths[name], "wb") as stream:
                    stream.write(text.encode("ascii"))
            self.assertEqual(read_merged(paths["coo"]).heading.tolist(), [179.9])
            self.assertEqual(read_differences(paths["dif"]).time.tolist(), [16.5])
            self.assertEqual(read_oxts(paths["oxts"]).heading.tolist(), [-10.0])
            with self.assertRaises(OSError):
                read_merged(os.path.join(folder, "missing"))


if __name__ == "__main__":
    unittest.main()
