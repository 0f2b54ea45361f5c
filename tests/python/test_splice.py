"""navsplice.splice and SpliceResult.write against the program and the C++
library: the same bytes in the output files, the same bits in the tables."""

import errno
import os
import shutil
import subprocess
import sys

import numpy as np
import pytest

import navsplice
from conftest import (EXAMPLE_EGI, EXAMPLE_OXTS, generated_pair, run_library, run_program,
                      tool, with_texts)

GENERATED_SEEDS = (2, 4, 5, 6, 10, 12, 13)


def pairs(tmp_path):
    """The example with its control values, then the generated pairs."""
    yield EXAMPLE_OXTS, EXAMPLE_EGI, with_texts("0.5", "100.", 4)
    yield EXAMPLE_OXTS, EXAMPLE_EGI, with_texts("2.0", "0.0", 8)
    for seed in GENERATED_SEEDS:
        yield generated_pair(seed, str(tmp_path / f"pair-{seed}"))


def splice_files(oxts, egi, parameters):
    return navsplice.splice(navsplice.read_track(oxts, "oxts"), navsplice.read_track(egi, "egi"),
                            gap_threshold=parameters["gap_threshold"],
                            time_constant=parameters["time_constant"],
                            height_column=parameters["height_column"])


def test_written_files_are_the_programs_bytes(tmp_path):
    for number, (oxts, egi, parameters) in enumerate(pairs(tmp_path)):
        program_coo, program_dif = run_program(oxts, egi, parameters, str(tmp_path / f"p{number}"))
        result = splice_files(oxts, egi, parameters)
        folder = tmp_path / f"m{number}"
        written = result.write(folder, formats=["coo"])
        assert written == [str(folder / "navsplice.coo"), str(folder / "navsplice.dif")]
        assert (folder / "navsplice.coo").read_bytes() == program_coo, (oxts, parameters)
        assert (folder / "navsplice.dif").read_bytes() == program_dif, (oxts, parameters)
        assert sorted(os.listdir(folder)) == ["navsplice.coo", "navsplice.dif"]


def same_bits(a, b):
    a, b = np.ascontiguousarray(a, dtype=np.float64), np.ascontiguousarray(b, dtype=np.float64)
    return a.shape == b.shape and np.array_equal(a.view(np.uint64), b.view(np.uint64))


def columns(table, names):
    return np.column_stack([table[name].astype(np.float64) for name in names]) if len(table) \
        else np.empty((0, len(names)))


def test_tables_have_the_librarys_bits(tmp_path):
    channels = ["time", "lat", "lon", "height", "att1", "att2", "heading"]
    for number, (oxts, egi, parameters) in enumerate(pairs(tmp_path)):
        expected = run_library(oxts, egi, parameters, str(tmp_path / f"lib{number}"))
        result = splice_files(oxts, egi, parameters)
        assert same_bits(columns(result.merged, channels + ["flag"]), expected["merged"])
        assert same_bits(columns(result.raw_differences, channels), expected["raw"])
        assert same_bits(columns(result.smoothed_differences, channels), expected["smoothed"])
        assert same_bits(columns(result.gaps, ["start", "end", "seconds", "draped_samples"]),
                         expected["gaps"])
        s = result.summary
        assert (s.egi_records_written, s.draped_samples, s.gap_percentage) == expected["summary"]


def test_example_result_fields(example_arrays):
    oxts, egi = example_arrays
    result = navsplice.splice(oxts, egi, gap_threshold=0.5, time_constant=100)
    # The figures of the example's report (README).
    assert result.summary == navsplice.Summary(2547, 458, result.summary.gap_percentage)
    assert round(result.summary.gap_percentage, 2) == 15.28
    assert result.oxts_report.count == 3000 and result.oxts_report.first_time == 16.5
    assert result.egi_report.count == 2547
    assert round(result.egi_report.largest_spacing, 3) == 9.8
    assert result.merged.dtype.names == ("time", "lat", "lon", "height", "att1", "att2",
                                         "heading", "flag")
    assert len(result.merged) == 2547 + 458
    assert int((result.merged["flag"] == 1).sum()) == 458
    assert int(result.gaps["draped_samples"].sum()) == 458
    assert len(result.raw_differences) == len(result.smoothed_differences) == 2547
    for table in (result.merged, result.raw_differences, result.smoothed_differences, result.gaps):
        assert isinstance(table, navsplice.Table) and not table.flags.writeable


def test_float64_c_contiguous_arrays_are_used_in_place(example_arrays):
    oxts, egi = example_arrays
    assert navsplice._track_array(oxts, "oxts") is oxts
    assert navsplice._track_array(egi, "egi") is egi
    # Anything else is converted, with the same result.
    reference = navsplice.splice(oxts, egi, gap_threshold=0.5, time_constant=100)
    for variant in (np.asfortranarray(oxts), oxts.tolist(), oxts.astype(">f8")):
        converted = navsplice._track_array(variant, "oxts")
        assert converted is not variant and converted.flags.c_contiguous
        again = navsplice.splice(variant, egi, gap_threshold=0.5, time_constant=100)
        assert again.merged.tobytes() == reference.merged.tobytes()


def test_non_contiguous_view_gives_the_same_merge(example_arrays):
    oxts, egi = example_arrays
    wide = np.zeros((len(oxts), 14))
    wide[:, ::2] = oxts
    view = wide[:, ::2]
    assert not view.flags.c_contiguous
    reference = navsplice.splice(oxts, egi, gap_threshold=0.5, time_constant=100)
    again = navsplice.splice(view, egi, gap_threshold=0.5, time_constant=100)
    assert again.merged.tobytes() == reference.merged.tobytes()


def test_to_dataframe_and_pandas_imported_only_when_asked():
    code = (
        "import sys, navsplice\n"
        f"o = navsplice.read_track({EXAMPLE_OXTS!r}, 'oxts')\n"
        f"e = navsplice.read_track({EXAMPLE_EGI!r}, 'egi')\n"
        "r = navsplice.splice(o, e, gap_threshold=0.5, time_constant=100)\n"
        "assert 'pandas' not in sys.modules\n"
        "frame = r.merged.to_dataframe()\n"
        "assert 'pandas' in sys.modules\n"
        "assert list(frame.columns) == list(r.merged.dtype.names)\n"
        "assert len(frame) == len(r.merged) and frame['flag'].sum() == 458\n"
        "assert (frame['lat'].to_numpy() == r.merged['lat']).all()\n"
        "for t in (r.raw_differences, r.smoothed_differences, r.gaps, r.summary, r.oxts_report):\n"
        "    t.to_dataframe()\n"
        "print('ok')\n")
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert run.stdout == "ok\n"


def test_write_rejects_unknown_formats_and_names(example_arrays, tmp_path):
    oxts, egi = example_arrays
    result = navsplice.splice(oxts, egi, gap_threshold=0.5, time_constant=100)
    cases = [({"formats": ["coo", "shapefile"]}, "shapefile"),
             ({"formats": "xlsx"}, "supported: coo"),
             ({"name": "a/b"}, "name"), ({"name": ""}, "name"), ({"name": "a\0b"}, "name"),
             ({"formats": "kml", "date": "2024-02-30"}, "date")]
    for arguments, words in cases:
        with pytest.raises(ValueError, match=words):
            result.write(tmp_path / "out", **arguments)
    with pytest.raises(TypeError, match="date"):
        result.write(tmp_path / "out", formats="kml", date=20240301)
    # A format that needs the day the hours count from, without it.
    for needs_date in ("kml", "gpx"):
        with pytest.raises(navsplice.Error, match="date"):
            result.write(tmp_path / "out", formats=["coo", needs_date])
    assert not (tmp_path / "out").exists() or os.listdir(tmp_path / "out") == []
    # A folder that cannot be made.
    (tmp_path / "file").write_text("")
    with pytest.raises(OSError):
        result.write(tmp_path / "file" / "out")


def test_write_gives_the_programs_files_in_every_format(example_arrays, tmp_path):
    oxts, egi = example_arrays
    result = navsplice.splice(oxts, egi, gap_threshold=0.5, time_constant=100)
    formats = "coo,csv,geojson,kml,gpx"
    written = result.write(tmp_path / "py", formats=formats.split(","), name="line",
                           date="2024-03-01")
    program_folder = tmp_path / "program"
    program_folder.mkdir()
    shutil.copy(EXAMPLE_OXTS, tmp_path / "oxts.txt")
    shutil.copy(EXAMPLE_EGI, tmp_path / "egi.txt")
    run = subprocess.run([tool("NAVSPLICE_PROGRAM"), "--egi", "egi.txt", "--oxts", "oxts.txt",
                          "--gap-threshold", "0.5", "--time-constant", "100",
                          "--format", formats, "--date", "2024-03-01",
                          "--output-name", "line", "--output-dir", "program"],
                         cwd=tmp_path, capture_output=True, check=True)
    assert run.stderr == b""
    assert [os.path.basename(p) for p in written] == [
        "line.coo", "line.dif", "line.csv", "line.differences.csv", "line.geojson",
        "line.kml", "line.gpx"]
    for path in written:
        produced = (program_folder / os.path.basename(path)).read_bytes()
        assert open(path, "rb").read() == produced, os.path.basename(path)


def test_write_replaces_and_leaves_no_temporary_file(example_arrays, tmp_path):
    oxts, egi = example_arrays
    result = navsplice.splice(oxts, egi, gap_threshold=0.5, time_constant=100)
    (tmp_path / "run.coo").write_text("old")
    result.write(tmp_path, name="run")
    assert sorted(os.listdir(tmp_path)) == ["run.coo", "run.dif"]
    assert (tmp_path / "run.coo").stat().st_size == 75 * len(result.merged)


def test_write_keeps_every_former_file_when_the_last_close_fails(tmp_path):
    # Every file written, then the close of the last one fails (a quota on a
    # network file system, seen only at the close; a close that fails on
    # demand is preloaded into a child): OSError, and every former file
    # stays as it was, with no temporary file left.
    failing_close = tool("NAVSPLICE_FAILING_CLOSE")
    folder = tmp_path / "out"
    code = ("import sys, navsplice\n"
            f"oxts = navsplice.read_track({EXAMPLE_OXTS!r}, 'oxts')\n"
            f"egi = navsplice.read_track({EXAMPLE_EGI!r}, 'egi')\n"
            "result = navsplice.splice(oxts, egi, gap_threshold=0.5, time_constant=100,\n"
            "                          height_column=int(sys.argv[1]))\n"
            f"result.write({str(folder)!r}, formats=['coo', 'csv', 'gaps'], name='line')\n")
    first = subprocess.run([sys.executable, "-c", code, "4"], capture_output=True, text=True)
    assert first.returncode == 0, first.stderr
    former = {name: (folder / name).read_bytes() for name in os.listdir(folder)}
    assert len(former) == 5
    environment = dict(os.environ, NAVSPLICE_FAIL_CLOSE_IN=str(folder.resolve()),
                       NAVSPLICE_FAIL_CLOSE_AT="5",
                       LD_PRELOAD=" ".join(filter(None, [os.environ.get("LD_PRELOAD"),
                                                         failing_close])),
                       ASAN_OPTIONS=":".join(filter(None, [os.environ.get("ASAN_OPTIONS"),
                                                           "verify_asan_link_order=0"])))
    second = subprocess.run([sys.executable, "-c", code, "8"], capture_output=True, text=True,
                            env=environment)
    assert second.returncode == 1
    assert "OSError" in second.stderr and os.strerror(errno.EDQUOT) in second.stderr, \
        second.stderr
    assert {name: (folder / name).read_bytes() for name in os.listdir(folder)} == former
    # Without the failure every file is new (the height of column 8).
    third = subprocess.run([sys.executable, "-c", code, "8"], capture_output=True, text=True)
    assert third.returncode == 0, third.stderr
    assert all((folder / name).read_bytes() != former[name] for name in former)


def test_help_says_what_to_pass_and_in_which_units():
    text = navsplice.splice.__doc__
    for words in ("(N, 7)", "(M, 8)", "hours", "degrees", "Seconds", "EGI samples", "4", "8",
                  "SpliceStop"):
        assert words in text
    assert "hours" in navsplice.read_track.__doc__
