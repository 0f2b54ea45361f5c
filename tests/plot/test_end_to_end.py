"""The program on the bundled example, then the plotting tool on its output."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from support import EXAMPLES_DIR, TOOL_SCRIPT
from navsplice_plot import read_differences, read_merged, read_oxts
from navsplice_plot.figure import build_figure

PROGRAM = os.environ.get("NAVSPLICE_PROGRAM")
PYTHON = "/usr/bin/python3"


def draped_runs(path):
    """The runs of flag-1 lines of a merged file, counted from its raw
    lines: flag columns 71-73."""
    with open(path, "rb") as stream:
        flags = [line[70:73].strip() for line in stream.read().split(b"\r\n") if line]
    return sum(1 for n, flag in enumerate(flags)
               if flag == b"1" and (n == 0 or flags[n - 1] != b"1")), flags.count(b"1")


@unittest.skipUnless(PROGRAM, "NAVSPLICE_PROGRAM names no built program")
class ExampleRunTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="navsplice-plot-")
        for name in ("egi.txt", "oxts.txt", "control.txt"):
            shutil.copy(os.path.join(EXAMPLES_DIR, name), cls.folder)
        with open(os.path.join(cls.folder, "control.txt"), "rb") as control:
            run = subprocess.run([PROGRAM], stdin=control, cwd=cls.folder,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        assert run.returncode == 0, run.stderr

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder)

    def path(self, name):
        return os.path.join(self.folder, name)

    def tool(self, *arguments):
        return subprocess.run([PYTHON, TOOL_SCRIPT, *arguments], cwd=self.folder,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def test_figure_data(self):
        runs, draped_rows = draped_runs(self.path("navsplice.coo"))
        self.assertEqual(runs, 7)  # the seven EGI outages of the example
        merged = read_merged(self.path("navsplice.coo"))
        figure, data = build_figure(merged, read_differences(self.path("navsplice.dif")),
                                    read_oxts(self.path("oxts.txt")))
        self.assertEqual(len(data.gaps), runs)
        self.assertEqual(len(data.spans), runs)
        shaded = [patch for patch in data.timeline_axes.patches if patch in data.spans]
        self.assertEqual(len(shaded), runs)
        for gap, span in zip(data.gaps, data.spans):
            xs = [x for x, _ in span.get_xy()]
            self.assertEqual((min(xs), max(xs)), (gap.start, gap.end))
            self.assertTrue(gap.closed)
            self.assertEqual(merged.flag[gap.first_row - 1], 0)
            self.assertEqual(merged.flag[gap.last_row + 1], 0)
        # Every draped row finds its OXTS sample, and its correction is small.
        self.assertEqual(len(data.corrections), draped_rows)
        self.assertTrue(data.corrections.matched.all())
        self.assertLess(abs(data.corrections.values["height"]).max(), 5.0)
        self.assertLess(abs(data.corrections.values["heading"]).max(), 5.0)
        self.assertEqual(set(data.channel_axes), {"lat", "lon", "height", "att1", "att2", "heading"})
        self.assertIs(data.timeline_axes.figure, figure)

    def test_png_and_svg_are_written(self):
        for name, start in (("merge.png", b"\x89PNG\r\n"), ("merge.svg", b"<?xml")):
            with self.subTest(name):
                result = self.tool("--oxts", "oxts.txt", "-o", name)
                self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))
                with open(self.path(name), "rb") as stream:
                    content = stream.read()
                self.assertGreater(len(content), 1000)
                self.assertTrue(content.startswith(start))

    def test_failures(self):
        cases = [  # arguments, status, start of the message
            (["--oxts", "oxts.txt", "-o", "merge.pdf"], 2,
             "navsplice-plot: the figure name must end in .png or .svg: merge.pdf"),
            (["--oxts", "missing.txt", "-o", "m.png"], 1,
             "navsplice-plot: cannot read missing.txt: No such file or directory"),
            (["--oxts", "oxts.txt", "--dir", "nowhere", "-o", "m.png"], 1,
             "navsplice-plot: cannot read nowhere/navsplice.coo: "),
            (["--oxts", "control.txt", "-o", "m.png"], 1,
             "navsplice-plot: control.txt:1: not a plain number: 'egi.txt'"),
            (["--dir", ".", "-o", "m.png"], 2, "usage: navsplice-plot"),
        ]
        for arguments, status, message in cases:
            with self.subTest(arguments=arguments):
                result = self.tool(*arguments)
                self.assertEqual(result.returncode, status)
                self.assertEqual(result.stdout, "")
                self.assertTrue(result.stderr.startswith(message), result.stderr)
                if status == 1 or arguments[-1].endswith(".pdf"):
                    self.assertEqual(result.stderr.count("\n"), 1)
        self.assertFalse(os.path.exists(self.path("m.png")))


if __name__ == "__main__":
    unittest.main()
