"""navsplice.read_track: the program's reader, its arrays and its
diagnostics."""

import os
import pathlib

import numpy as np
import pytest

import navsplice
from conftest import EXAMPLE_EGI, EXAMPLE_OXTS


def test_example_files_as_arrays():
    for path, kind, width in ((EXAMPLE_OXTS, "oxts", 7), (EXAMPLE_EGI, "egi", 8)):
        array = navsplice.read_track(path, kind)
        expected = np.loadtxt(path)
        assert array.dtype == np.float64 and array.flags.c_contiguous
        assert array.shape == expected.shape and array.shape[1] == width
        # Equal values ("-0.000" reads as 0, as the program reads it).
        assert np.array_equal(array, expected)
        # str, bytes and path objects name the same file.
        for name in (pathlib.Path(path), os.fsencode(path)):
            assert np.array_equal(navsplice.read_track(name, kind), array)


def write(folder, name, text):
    path = folder / name
    path.write_bytes(text.encode())
    return str(path)


def test_the_programs_reading_rules(tmp_path):
    cases = [  # kind, file text, expected records
        ("oxts", "1 2 3 4 5 6 7\r\n8,9,10,11,12,13,14 99 99\r\n", [[1, 2, 3, 4, 5, 6, 7],
                                                                  [8, 9, 10, 11, 12, 13, 14]]),
        ("oxts", "1 2 3\n4 5 6 7\n1 2\n", [[1, 2, 3, 4, 5, 6, 7]]),  # spread; partial end
        ("oxts", "1,,3,4,5,6,7\n", [[1, 0, 3, 4, 5, 6, 7]]),            # a null is 0
        ("oxts", "1 2 3 4 5 6 270\n", [[1, 2, 3, 4, 5, 6, 270]]),       # not folded here
        ("egi", "1 2 3 4 5 6 7 8\r\n", [[1, 2, 3, 4, 5, 6, 7, 8]]),
        ("egi", "", []),
    ]
    for number, (kind, text, records) in enumerate(cases):
        array = navsplice.read_track(write(tmp_path, f"t{number}", text), kind)
        width = 7 if kind == "oxts" else 8
        assert array.shape == (len(records), width), text
        assert array.tolist() == [[float(v) for v in r] for r in records], text


def test_unreadable_files_raise_the_programs_diagnostic(tmp_path):
    cases = [  # path, kind, unit named, status
        (str(tmp_path / "missing.txt"), "oxts", "unit=10", None),
        (str(tmp_path / "missing.txt"), "egi", "unit=11", None),
        (write(tmp_path, "bad", "1 2 3 x 5 6 7\n"), "oxts", "unit=10", None),
        (str(tmp_path), "egi", "unit=11", None),
    ]
    for path, kind, unit, _ in cases:
        with pytest.raises(navsplice.TrackFileError) as raised:
            navsplice.read_track(path, kind)
        error = raised.value
        assert isinstance(error, navsplice.Error)
        assert unit in error.lines[0], error.lines
        assert error.status in (4, 8, 12)
        assert str(error) == "\n".join(error.lines)


def test_bad_arguments():
    with pytest.raises(ValueError, match="kind"):
        navsplice.read_track(EXAMPLE_OXTS, "gpx")
    with pytest.raises(ValueError, match="NUL"):
        navsplice.read_track("a\0b", "oxts")
    with pytest.raises(TypeError):
        navsplice.read_track(12, "oxts")
