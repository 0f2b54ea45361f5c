"""The program on the bundled example, in both its forms, then the plotting
tool on its output: the figure, what it refuses and why."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import numpy as np

from support import EXAMPLES_DIR, TOOL_SCRIPT
from navsplice_plot import read_differences, read_merged, read_oxts
from navsplice_plot.cli import oxts_reading
from navsplice_plot.figure import build_figure

PROGRAM = os.environ.get("NAVSPLICE_PROGRAM")
PYTHON = "/usr/bin/python3"
try:
    import navsplice  # noqa: F401
    HAVE_MODULE = hasattr(navsplice, "local_offsets")
except ImportError:
    HAVE_MODULE = False


def draped_runs(path):
    """The runs of flag-1 lines of a merged file, counted from its raw
    lines: flag columns 71-73."""
    with open(path, "rb") as stream:
        flags = [line[70:73].strip() for line in stream.read().split(b"\r\n") if line]
    return sum(1 for n, flag in enumerate(flags)
               if flag == b"1" and (n == 0 or flags[n - 1] != b"1")), flags.count(b"1")


@unittest.skipUnless(PROGRAM, "NAVSPLICE_PROGRAM names no built program")
@unittest.skipUnless(HAVE_MODULE, "the navsplice module (with local_offsets) is not importable")
class ExampleRunTest(unittest.TestCase):
    """navsplice.coo and .dif from standard input (no run record), and
    line7.* from the command line (with line7.run.json), in one folder."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="navsplice-plot-")
        for name in ("egi.txt", "oxts.txt", "control.txt"):
            shutil.copy(os.path.join(EXAMPLES_DIR, name), cls.folder)
        with open(os.path.join(cls.folder, "control.txt"), "rb") as control:
            run = subprocess.run([PROGRAM], stdin=control, cwd=cls.folder,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        assert run.returncode == 0, run.stderr
        run = subprocess.run([PROGRAM, "--egi", "egi.txt", "--oxts", "oxts.txt",
                              "--gap-threshold", "0.5", "--time-constant", "100",
                              "--output-name", "line7"], cwd=cls.folder,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        assert run.returncode == 0, run.stderr
        assert os.path.exists(os.path.join(cls.folder, "line7.run.json"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder)

    def path(self, name):
        return os.path.join(self.folder, name)

    def tool(self, *arguments, environment=None):
        return subprocess.run([PYTHON, TOOL_SCRIPT, *arguments], cwd=self.folder,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              env=environment)

    def copy(self, name, to):
        os.makedirs(os.path.dirname(self.path(to)), exist_ok=True)
        shutil.copy(self.path(name), self.path(to))

    def write(self, name, content=b""):
        path = self.path(name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as stream:
            stream.write(content)
        return path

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
        # Every difference finds its EGI record: metres everywhere, about a
        # metre at most on this short flight.
        for axis in ("north", "east", "up"):
            self.assertTrue(np.isfinite(data.raw_metres[axis]).all(), axis)
            self.assertLess(abs(data.raw_metres[axis]).max(), 2.0, axis)
            self.assertLess(abs(data.correction_metres[axis]).max(), 2.0, axis)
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

    def test_the_run_record_names_the_oxts_file(self):
        # The command-line run of the same files: plotted; the EGI file, or
        # a copy of the OXTS file with one byte changed, given as its OXTS
        # file: refused.
        with open(self.path("oxts.txt"), "rb") as stream:
            changed = bytearray(stream.read())
        changed[-3] ^= 0x01
        self.write("changed/oxts.txt", bytes(changed))
        cases = [  # OXTS file, status
            ("oxts.txt", 0),
            ("egi.txt", 2),
            ("changed/oxts.txt", 2),
        ]
        for oxts, status in cases:
            with self.subTest(oxts):
                result = self.tool("--oxts", oxts, "--name", "line7", "-o", "line7.png")
                self.assertEqual(result.returncode, status, result.stderr)
                if status == 2:
                    self.assertEqual(result.stderr,
                                     f"navsplice-plot: {oxts} is not the OXTS file of the run: "
                                     f"its SHA-256 differs from the one ./line7.run.json "
                                     f"records\n")
        # The standard-input form writes no record: the check cannot be
        # made, and whatever parses as OXTS records is drawn.
        self.assertFalse(os.path.exists(self.path("navsplice.run.json")))
        for oxts in ("egi.txt", "changed/oxts.txt"):
            result = self.tool("--oxts", oxts, "-o", "nocheck.png")
            self.assertEqual((result.returncode, result.stderr), (0, ""))

    def test_the_oxts_file_is_read_as_the_run_read_it(self):
        # OXTS times in seconds of the day, in CSV with the time column
        # given by option: read so (not as hours), every draped row finds
        # its OXTS sample, as for the run in hours.
        with open(self.path("oxts.txt")) as stream:
            rows = [line.split() for line in stream if line.strip()]
        self.write("sod.csv", "\n".join(
            ["t_s,lat,lon,height,roll,pitch,heading"]
            + [",".join([repr(float(r[0]) * 3600)] + r[1:]) for r in rows]).encode() + b"\n")
        run = subprocess.run([PROGRAM, "--egi", "egi.txt", "--oxts", "sod.csv",
                              "--oxts-time-format", "seconds-of-day", "--oxts-columns",
                              "time=t_s", "--gap-threshold", "0.5", "--time-constant", "100",
                              "--output-name", "sod"], cwd=self.folder,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual(run.returncode, 0, run.stderr)
        with open(self.path("sod.run.json"), "rb") as stream:
            reading = oxts_reading(json.loads(stream.read()))
        self.assertEqual(reading, {"time_format": "seconds-of-day", "columns": "time=t_s"})
        _, draped_rows = draped_runs(self.path("sod.coo"))
        _, data = build_figure(read_merged(self.path("sod.coo")),
                               read_differences(self.path("sod.dif")),
                               read_oxts(self.path("sod.csv"), **reading))
        self.assertEqual(len(data.corrections), draped_rows)
        self.assertTrue(data.corrections.matched.all())
        result = self.tool("--oxts", "sod.csv", "--name", "sod", "-o", "sod.png")
        self.assertEqual((result.returncode, result.stderr), (0, ""))

    def test_a_record_older_than_the_merged_file_is_not_of_its_run(self):
        # A standard-input run over a folder that holds the record of an
        # earlier command-line run: that record says nothing of this run.
        with open(self.path("line7.run.json"), "rb") as stream:
            record = json.loads(stream.read())
        record["inputs"]["oxts"]["sha256"] = "0" * 64
        for name in ("coo", "dif"):
            shutil.copy(self.path(f"navsplice.{name}"), self.path(f"old.{name}"))
        record_path = self.write("old.run.json", json.dumps(record).encode())
        coo_time = os.stat(self.path("old.coo")).st_mtime_ns
        cases = [  # record's time against the merged file's, status
            (coo_time - 10**9, 0),
            (coo_time, 2),
            (coo_time + 10**9, 2),
        ]
        for record_time, status in cases:
            with self.subTest(record_time - coo_time):
                os.utime(record_path, ns=(record_time, record_time))
                result = self.tool("--oxts", "oxts.txt", "--name", "old", "-o", "old.png")
                self.assertEqual(result.returncode, status, result.stderr)

    def test_failures(self):
        self.write("empty/navsplice.coo")
        self.write("empty/navsplice.dif")
        self.copy("navsplice.coo", "nodif/navsplice.coo")
        self.copy("line7.coo", "badrecord/line7.coo")
        self.copy("line7.dif", "badrecord/line7.dif")
        self.write("badrecord/line7.run.json", b"{not json")
        self.copy("line7.coo", "norecord/line7.coo")
        self.copy("line7.dif", "norecord/line7.dif")
        self.write("norecord/line7.run.json", b'{"inputs": {}}')
        cases = [  # arguments, status, start of the message
            (["--oxts", "oxts.txt", "-o", "merge.pdf"], 2,
             "navsplice-plot: the figure name must end in .png or .svg: merge.pdf"),
            (["--oxts", "oxts.txt", "--name", "a/b", "-o", "m.png"], 2,
             "navsplice-plot: --name takes a file name without a folder: 'a/b'"),
            (["--oxts", "oxts.txt", "--dir", "nowhere", "-o", "m.png"], 2,
             "navsplice-plot: no run to plot: nowhere/navsplice.coo does not exist"),
            (["--oxts", "oxts.txt", "--name", "line8", "-o", "m.png"], 2,
             "navsplice-plot: no run to plot: ./line8.coo does not exist"),
            (["--oxts", "oxts.txt", "--dir", "empty", "-o", "m.png"], 2,
             "navsplice-plot: no run to plot: empty/navsplice.coo holds no merged rows"),
            (["--oxts", "missing.txt", "-o", "m.png"], 1,
             "navsplice-plot: cannot read missing.txt: No such file or directory"),
            (["--oxts", "oxts.txt", "--dir", "nodif", "-o", "m.png"], 1,
             "navsplice-plot: cannot read nodif/navsplice.dif: No such file or directory"),
            (["--oxts", "control.txt", "-o", "m.png"], 1,
             "navsplice-plot: control.txt:1: not a plain number: 'egi.txt'"),
            (["--oxts", "oxts.txt", "--dir", "badrecord", "--name", "line7", "-o", "m.png"], 1,
             "navsplice-plot: badrecord/line7.run.json is not a navsplice run record: "),
            (["--oxts", "oxts.txt", "--dir", "norecord", "--name", "line7", "-o", "m.png"], 1,
             "navsplice-plot: norecord/line7.run.json is not a navsplice run record "
             "(no inputs.oxts.sha256)"),
            (["--dir", ".", "-o", "m.png"], 2, "usage: navsplice-plot"),
        ]
        for arguments, status, message in cases:
            with self.subTest(arguments=arguments):
                result = self.tool(*arguments)
                self.assertEqual(result.returncode, status)
                self.assertEqual(result.stdout, "")
                self.assertTrue(result.stderr.startswith(message), result.stderr)
                if not message.startswith("usage"):
                    self.assertEqual(result.stderr.count("\n"), 1)
        self.assertFalse(os.path.exists(self.path("m.png")))

    def test_without_the_module_the_tool_says_so_and_draws_nothing(self):
        # A navsplice that cannot be imported, first on the path.
        self.write("nomodule/navsplice.py", b"raise ImportError('not built here')\n")
        environment = dict(os.environ, PYTHONPATH=self.path("nomodule"))
        result = self.tool("--oxts", "oxts.txt", "--name", "line7", "-o", "nomodule.png",
                           environment=environment)
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stderr,
                         "navsplice-plot: the Python module navsplice is needed for the "
                         "differences in metres and cannot be imported (not built here); build "
                         "it or put it on PYTHONPATH\n")
        self.assertFalse(os.path.exists(self.path("nomodule.png")))


if __name__ == "__main__":
    unittest.main()
