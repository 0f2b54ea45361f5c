"""navsplice-plot reads OXTS files with the module when it is importable,
and gets what its own parser gets."""

import os
import sys

import numpy as np
import pytest

from conftest import EXAMPLE_OXTS, SOURCE_DIR

sys.path.insert(0, os.path.join(SOURCE_DIR, "tools"))
from navsplice_plot import readers  # noqa: E402


def test_oxts_files_read_by_the_module_as_by_the_parser(tmp_path):
    assert readers._module_reader() is not None
    odd = tmp_path / "odd.txt"
    odd.write_bytes(b"16.5 1 2 3 4 5 270\r\n16.6,1,2,3\n4 5 190.5 7 7\n")
    for path in (EXAMPLE_OXTS, str(odd)):
        for fold in (True, False):
            with open(path, "rb") as stream:
                parsed = readers.parse_oxts(stream.read().decode("latin-1"), path, fold)
            read = readers.read_oxts(path, fold)
            for name in ("time",) + readers.CHANNELS:
                assert np.array_equal(getattr(read, name), getattr(parsed, name)), (path, name)


def test_missing_and_unreadable_files(tmp_path):
    with pytest.raises(OSError):
        readers.read_oxts(tmp_path / "missing.txt")
    bad = tmp_path / "bad.txt"
    bad.write_text("1 2 3 x 5 6 7\n")
    with pytest.raises(readers.ReadError, match=r"bad.txt:1: not a plain number: 'x'"):
        readers.read_oxts(bad)
