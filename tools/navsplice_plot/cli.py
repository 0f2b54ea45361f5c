"""The navsplice-plot command: one figure of a merge, from NAME.coo and
NAME.dif of a run and the OXTS file given to it."""

from __future__ import annotations

import argparse
import hashlib
import json
import os
import stat
import sys

from .readers import ReadError

PROGRAM = "navsplice-plot"


class Refusal(Exception):
    """A run the command will not draw (status 2); the message says why."""


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog=PROGRAM,
        description="Draw the merge of one navsplice run: the track in plan view, the "
                    "filled gaps on a time line, and for each channel the raw OXTS-minus-EGI "
                    "differences with the corrections applied to the draped samples "
                    "(positions in metres north, east and up).")
    parser.add_argument("--oxts", required=True, metavar="FILE",
                        help="the OXTS track file of the run")
    parser.add_argument("--dir", default=".", metavar="DIR",
                        help="folder holding NAME.coo, NAME.dif and, from the command-line "
                             "form, NAME.run.json (default: the working directory)")
    parser.add_argument("--name", default="navsplice", metavar="NAME",
                        help="the run's output name (its --output-name; default: navsplice)")
    parser.add_argument("-o", "--output", required=True, metavar="FIGURE",
                        help="the figure to write: NAME.png or NAME.svg")
    return parser


def _fail(message: str, status: int) -> int:
    print(f"{PROGRAM}: {message}", file=sys.stderr)
    return status


def _run_record(record_path: str, merged_path: str) -> dict | None:
    """The run record of the merged file's run; None when there is none
    (the standard-input form writes none, and leaves an older record older
    than the merged file it wrote; the command-line form writes its record
    last). OSError and ValueError for a record that cannot be read."""
    try:
        with open(record_path, "rb") as stream:
            if os.fstat(stream.fileno()).st_mtime_ns < os.stat(merged_path).st_mtime_ns:
                return None
            text = stream.read()
    except FileNotFoundError:
        return None
    try:
        record = json.loads(text.decode("utf-8"))
    except ValueError as error:
        raise ValueError(f"{record_path} is not a navsplice run record: {error}") from None
    try:
        digest = record["inputs"]["oxts"]["sha256"]
    except (KeyError, TypeError):
        raise ValueError(f"{record_path} is not a navsplice run record "
                         f"(no inputs.oxts.sha256)") from None
    if digest is not None and not isinstance(digest, str):
        raise ValueError(f"{record_path}: inputs.oxts.sha256 is not a text")
    return record


def oxts_reading(record: dict | None) -> dict:
    """The keywords of ``navsplice.read_track`` that read the OXTS file as
    the run of ``record`` read it: its time base (with the GPS week) and
    the columns given by --oxts-columns; none without a record (the
    standard-input form reads hours)."""
    if record is None:
        return {}
    parameters = record.get("parameters") or {}
    reading = {}
    time_format = parameters.get("oxts_time_format", "hours")
    if time_format != "hours":
        reading["time_format"] = time_format
        if time_format == "gps-week-seconds" and parameters.get("gps_week") is not None:
            reading["gps_week"] = parameters["gps_week"]
    arguments = record.get("command_line") or []
    for k, argument in enumerate(arguments):
        if argument == "--oxts-columns" and k + 1 < len(arguments):
            reading["columns"] = arguments[k + 1]
        elif argument.startswith("--oxts-columns="):
            reading["columns"] = argument.split("=", 1)[1]
    return reading


def _oxts_bytes_if_not_a_file(path: str) -> bytes | None:
    """A pipe or other stream can be read once only: its bytes, to hash and
    to parse; None for a regular file."""
    if stat.S_ISREG(os.stat(path).st_mode):
        return None
    with open(path, "rb") as stream:
        return stream.read()


def _read_oxts_bytes(content: bytes, reading: dict):
    """The OXTS track of bytes read from a pipe, read as a file is."""
    import tempfile

    from .readers import read_oxts
    with tempfile.NamedTemporaryFile(prefix="navsplice-plot-", suffix=".oxts") as copy:
        copy.write(content)
        copy.flush()
        return read_oxts(copy.name, **reading)


def _sha256_of_file(path: str) -> str:
    digest = hashlib.sha256()
    with open(path, "rb") as stream:
        for block in iter(lambda: stream.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def main(argv: list[str] | None = None) -> int:
    """Run the command; returns the exit status (0 done, 1 a file that
    cannot be read or written, 2 bad arguments or a run it will not draw)."""
    arguments = _parser().parse_args(argv)
    extension = os.path.splitext(arguments.output)[1].lower()
    if extension not in (".png", ".svg"):
        return _fail(f"the figure name must end in .png or .svg: {arguments.output}", 2)
    if not arguments.name or os.sep in arguments.name or arguments.name in (".", ".."):
        return _fail(f"--name takes a file name without a folder: {arguments.name!r}", 2)
    paths = {suffix: os.path.join(arguments.dir, f"{arguments.name}.{suffix}")
             for suffix in ("coo", "dif", "run.json")}

    # The files first, so that a missing or bad one is reported before
    # matplotlib is even imported.
    from .readers import parse_oxts, read_differences, read_merged, read_oxts
    try:
        if not os.path.exists(paths["coo"]):
            raise Refusal(f"no run to plot: {paths['coo']} does not exist")
        merged = read_merged(paths["coo"])
        if len(merged) == 0:
            raise Refusal(f"no run to plot: {paths['coo']} holds no merged rows")
        record = _run_record(paths["run.json"], paths["coo"])
        recorded = record["inputs"]["oxts"]["sha256"] if record is not None else None
        stream_bytes = _oxts_bytes_if_not_a_file(arguments.oxts)
        if recorded is not None:
            actual = (hashlib.sha256(stream_bytes).hexdigest() if stream_bytes is not None
                      else _sha256_of_file(arguments.oxts))
            if actual != recorded.lower():
                raise Refusal(f"{arguments.oxts} is not the OXTS file of the run: its SHA-256 "
                              f"differs from the one {paths['run.json']} records")
        differences = read_differences(paths["dif"])
        # Read as the run read it: the merged times are hours on the run's
        # time line, whatever the OXTS file's time base.
        reading = oxts_reading(record)
        if stream_bytes is None:
            oxts = read_oxts(arguments.oxts, **reading)
        elif reading:
            oxts = _read_oxts_bytes(stream_bytes, reading)
        else:
            oxts = parse_oxts(stream_bytes.decode("latin-1"), arguments.oxts)
    except Refusal as refusal:
        return _fail(str(refusal), 2)
    except OSError as error:
        return _fail(f"cannot read {error.filename}: {error.strerror}", 1)
    except (ReadError, ValueError) as error:
        return _fail(str(error), 1)

    from .metres import MetresUnavailable, local_offsets_function
    try:
        local_offsets = local_offsets_function()
    except MetresUnavailable as error:
        return _fail(str(error), 2)

    from .figure import build_figure, save_figure
    title = (f"navsplice merge: {os.path.join(os.path.abspath(arguments.dir), arguments.name)}, "
             f"OXTS {arguments.oxts}")
    figure, _ = build_figure(merged, differences, oxts, title=title, local_offsets=local_offsets)
    try:
        save_figure(figure, arguments.output)
    except OSError as error:
        return _fail(f"cannot write {arguments.output}: {error.strerror or error}", 1)
    return 0
