"""Shared by the tests of the Python module: the built tools (from the
environment ctest sets), the bundled example, generated pairs and runs of
the program and of the C++ library."""

import os
import subprocess

import numpy as np
import pytest

SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
EXAMPLES = os.path.join(SOURCE_DIR, "examples")
EXAMPLE_OXTS = os.path.join(EXAMPLES, "oxts.txt")
EXAMPLE_EGI = os.path.join(EXAMPLES, "egi.txt")
# The control values of the bundled example.
EXAMPLE_PARAMETERS = {"gap_threshold": 0.5, "time_constant": 100.0, "height_column": 4}


def pytest_configure(config):
    # Run on an installed package (tests/python/install_test.sh): make sure
    # that it is the package imported, not another one on the path.
    installed = os.environ.get("NAVSPLICE_INSTALLED_PACKAGES")
    if installed:
        import navsplice

        where = os.path.dirname(os.path.dirname(os.path.realpath(navsplice.__file__)))
        assert where == os.path.realpath(installed), f"navsplice imported from {where}"


def tool(variable):
    """The path of a built tool named by an environment variable; the test
    is skipped when it is not set (pytest run by hand without ctest)."""
    path = os.environ.get(variable)
    if not path:
        pytest.skip(f"{variable} is not set (ctest sets it)")
    return path


def run_program(oxts, egi, parameters, folder):
    """The navsplice program's navsplice.coo and navsplice.dif bytes for a
    pair, by its command line, reading as the standard-input form does."""
    os.makedirs(folder, exist_ok=True)
    # --lenient: the generated pairs hold what the program's reader takes
    # but its strict checks refuse (records over two lines, extra numbers).
    command = [tool("NAVSPLICE_PROGRAM"), "--lenient", "--egi", egi, "--oxts", oxts,
               "--gap-threshold", parameters["gap_text"], "--time-constant", parameters["tc_text"],
               "--height-column", str(parameters["height_column"]), "--output-dir", folder]
    run = subprocess.run(command, capture_output=True, env=dict(os.environ, TMP=folder))
    assert run.returncode == 0, run.stderr
    with open(os.path.join(folder, "navsplice.coo"), "rb") as coo, \
            open(os.path.join(folder, "navsplice.dif"), "rb") as dif:
        return coo.read(), dif.read()


def run_library(oxts, egi, parameters, prefix):
    """The C++ library's tables for a pair (library_run): merged (rows of
    time, six channels, flag), raw, smoothed (time, six channels), gaps
    (start, end, seconds, draped samples) and the summary numbers."""
    command = [tool("NAVSPLICE_LIBRARY_RUN"), oxts, egi, parameters["gap_text"],
               parameters["tc_text"], str(parameters["height_column"]), prefix]
    run = subprocess.run(command, capture_output=True)
    assert run.returncode == 0, run.stderr
    tables = {}
    for name, width in (("merged", 8), ("raw", 7), ("smoothed", 7), ("gaps", 4)):
        tables[name] = np.fromfile(f"{prefix}.{name}", dtype=np.float64).reshape(-1, width)
    with open(f"{prefix}.summary") as summary:
        written, draped, percentage = summary.read().split()
    tables["summary"] = (int(written), int(draped), float(percentage))
    return tables


def with_texts(gap_text, tc_text, height_column):
    """Parameters given as the texts the program reads, and as numbers."""
    return {"gap_text": gap_text, "tc_text": tc_text, "height_column": height_column,
            "gap_threshold": float(gap_text), "time_constant": float(tc_text)}


def generated_pair(seed, folder):
    """A generated pair (the soak generator) and the parameters of its
    control input: (oxts, egi, parameters)."""
    os.makedirs(folder, exist_ok=True)
    run = subprocess.run([tool("NAVSPLICE_SOAK_GENERATOR"), "generate", str(seed), folder],
                         capture_output=True)
    assert run.returncode == 0, run.stderr
    with open(os.path.join(folder, "control.txt")) as control:
        # The five values may spread over lines and be separated by commas.
        values = " ".join(control.read().splitlines()[2:]).replace(",", " ").split()[:5]
    height = 4 if values[2].lstrip(".")[0] in "Tt" else 8
    return (os.path.join(folder, "oxts.txt"), os.path.join(folder, "egi.txt"),
            with_texts(values[3], values[4], height))


@pytest.fixture(scope="session")
def example_arrays():
    import navsplice

    return navsplice.read_track(EXAMPLE_OXTS, "oxts"), navsplice.read_track(EXAMPLE_EGI, "egi")
