"""The navsplice-plot command: one figure of a merge, from "navsplice.coo"
and "navsplice.dif" of a run and the OXTS file given to it."""

from __future__ import annotations

import argparse
import os
import sys

from .readers import ReadError

PROGRAM = "navsplice-plot"


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog=PROGRAM,
        description="Draw the merge of one navsplice run: the track in plan view, the "
                    "filled gaps on a time line, and for each channel the raw OXTS-minus-EGI "
                    "differences with the corrections applied to the draped samples.")
    parser.add_argument("--oxts", required=True, metavar="FILE",
                        help="the OXTS track file of the run")
    parser.add_argument("--dir", default=".", metavar="DIR",
                        help="folder holding navsplice.coo and navsplice.dif "
                             "(default: the working directory)")
    parser.add_argument("-o", "--output", required=True, metavar="FIGURE",
                        help="the figure to write: NAME.png or NAME.svg")
    return parser


def _fail(message: str, status: int) -> int:
    print(f"{PROGRAM}: {message}", file=sys.stderr)
    return status


def main(argv: list[str] | None = None) -> int:
    """Run the command; returns the exit status (0 done, 1 failure, 2 bad
    arguments)."""
    arguments = _parser().parse_args(argv)
    extension = os.path.splitext(arguments.output)[1].lower()
    if extension not in (".png", ".svg"):
        return _fail(f"the figure name must end in .png or .svg: {arguments.output}", 2)

    # The readers first, so that a missing or bad file is reported before
    # matplotlib is even imported.
    from .readers import read_differences, read_merged, read_oxts
    try:
        merged = read_merged(os.path.join(arguments.dir, "navsplice.coo"))
        differences = read_differences(os.path.join(arguments.dir, "navsplice.dif"))
        oxts = read_oxts(arguments.oxts)
    except OSError as error:
        return _fail(f"cannot read {error.filename}: {error.strerror}", 1)
    except ReadError as error:
        return _fail(str(error), 1)

    from .figure import build_figure, save_figure
    title = f"navsplice merge: {os.path.abspath(arguments.dir)}, OXTS {arguments.oxts}"
    figure, _ = build_figure(merged, differences, oxts, title=title)
    try:
        save_figure(figure, arguments.output)
    except OSError as error:
        return _fail(f"cannot write {arguments.output}: {error.strerror or error}", 1)
    return 0
