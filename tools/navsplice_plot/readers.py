"""Readers of navsplice's files: the merged track "navsplice.coo", the
difference file "navsplice.dif" and the OXTS track file given to a run.

Every reader returns numpy arrays of float64 held in a small dataclass, one
array per column, in file order. The ``parse_*`` functions take the file's
text; the ``read_*`` functions take a path and read the file as bytes, so
that CR LF line ends reach the parser unchanged. Every problem with the
content raises ``ReadError`` naming the source and the line number.

Fixed-column fields of the two output files may hold:

- a plain fixed-point number, e.g. "  47.4499123" or "-0.062";
- asterisks, when the value did not fit its field: read as NaN and marked
  in the record's ``overflow`` mask;
- "NaN", "-NaN", "Inf" or "-Inf" (left-justified): read as NaN or infinity.
"""

from __future__ import annotations

import dataclasses
import os
import re

import numpy as np

CHANNELS = ("lat", "lon", "height", "att1", "att2", "heading")
"""The six channels of every track, in file order."""

CHANNEL_UNITS = {"lat": "deg", "lon": "deg", "height": "m",
                 "att1": "deg", "att2": "deg", "heading": "deg"}
"""The unit of each channel, for axis labels."""

# Columns (0-based, end exclusive) of time and the six channels in both
# output files, then the flag of the merged file.
_DATA_FIELDS = ((1, 11), (11, 23), (23, 36), (36, 45), (45, 53), (53, 61), (61, 70))
_FLAG_FIELD = (70, 73)
MERGED_LINE_WIDTH = 73
"""Characters of one "navsplice.coo" line, without its CR LF."""
DIFFERENCE_LINE_WIDTH = 70
"""Characters of one "navsplice.dif" line, without its CR LF."""

_PLAIN_NUMBER = re.compile(r"[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?\Z")
_SPECIAL_VALUES = {"NaN": np.nan, "-NaN": np.nan, "Inf": np.inf, "-Inf": -np.inf}


class ReadError(ValueError):
    """A file or text that does not have the expected layout.

    The message names the source and, when known, the line number:
    "navsplice.coo:12: ...".
    """


def _where(source: str, line_number: int | None) -> str:
    return f"{source}:{line_number}" if line_number is not None else source


@dataclasses.dataclass
class Channels:
    """A time column in hours and the six channel columns, one element a row."""

    time: np.ndarray
    lat: np.ndarray
    lon: np.ndarray
    height: np.ndarray
    att1: np.ndarray
    att2: np.ndarray
    heading: np.ndarray

    def __len__(self) -> int:
        return len(self.time)

    def channel(self, name: str) -> np.ndarray:
        """The array of one channel, by its name in ``CHANNELS``."""
        if name not in CHANNELS:
            raise KeyError(name)
        return getattr(self, name)


@dataclasses.dataclass
class DifferenceSeries(Channels):
    """The rows of "navsplice.dif": OXTS minus EGI at each matched EGI time.

    ``time`` is the EGI time in hours; ``lat`` ... ``heading`` are the raw
    (unsmoothed) differences of the six channels, the heading difference
    already folded into -180..180 by the program. ``overflow`` is a boolean
    array of shape (rows, 7), True where a field (time, then the six
    channels) held asterisks; those values are NaN.
    """

    overflow: np.ndarray


@dataclasses.dataclass
class MergedTrack(Channels):
    """The rows of "navsplice.coo": the merged track, in file order.

    ``time`` is in hours; ``lat`` ... ``heading`` are the merged values;
    ``flag`` is an int array, 0 for an EGI record and 1 for a draped OXTS
    sample. ``overflow`` is a boolean array of shape (rows, 7), True where a
    field (time, then the six channels) held asterisks; those values are NaN.
    """

    flag: np.ndarray
    overflow: np.ndarray

    @property
    def egi(self) -> np.ndarray:
        """Boolean mask of the EGI rows (flag 0)."""
        return self.flag == 0

    @property
    def draped(self) -> np.ndarray:
        """Boolean mask of the draped OXTS rows (flag 1)."""
        return self.flag == 1


@dataclasses.dataclass
class OxtsTrack(Channels):
    """An OXTS track file as the program loads it.

    ``time`` in hours and the six channels, one element per complete record.
    ``heading`` is folded as on load: values above 180 have 360 subtracted
    once (unless the reader was asked not to fold).
    """


def parse_field(text: str) -> tuple[float, bool]:
    """Read one fixed-column field of the output files.

    Returns the value and whether the field was all asterisks (an overflow,
    read as NaN). Raises ``ValueError`` for anything else that is not a
    plain number, "NaN", "-NaN", "Inf" or "-Inf" (surrounding blanks are
    allowed).
    """
    stripped = text.strip(" ")
    if stripped and stripped == "*" * len(stripped) and len(stripped) == len(text):
        return np.nan, True
    if stripped in _SPECIAL_VALUES:
        return _SPECIAL_VALUES[stripped], False
    if _PLAIN_NUMBER.match(stripped):
        return float(stripped), False
    raise ValueError(f"not a number: {text!r}")


def _split_lines(text: str) -> list[str]:
    """Lines without their CR LF (or LF) ends; a last line without an end
    counts, an empty text has no lines."""
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return [line[:-1] if line.endswith("\r") else line for line in lines]


def _parse_fixed(text: str, source: str, width: int, with_flag: bool):
    lines = _split_lines(text)
    values = np.empty((len(lines), len(_DATA_FIELDS)), dtype=np.float64)
    overflow = np.zeros((len(lines), len(_DATA_FIELDS)), dtype=bool)
    flags = np.zeros(len(lines), dtype=np.int64)
    for row, line in enumerate(lines):
        where = _where(source, row + 1)
        if len(line) != width:
            raise ReadError(f"{where}: expected {width} columns, found {len(line)}")
        if line[0] != " ":
            raise ReadError(f"{where}: column 1 is not a blank")
        for column, (start, end) in enumerate(_DATA_FIELDS):
            try:
                values[row, column], overflow[row, column] = parse_field(line[start:end])
            except ValueError as error:
                raise ReadError(f"{where}: columns {start + 1}-{end}: {error}") from None
        if with_flag:
            start, end = _FLAG_FIELD
            field = line[start:end].strip(" ")
            if field not in ("0", "1"):
                raise ReadError(f"{where}: columns {start + 1}-{end}: flag is not 0 or 1: "
                                f"{line[start:end]!r}")
            flags[row] = int(field)
    columns = [values[:, k].copy() for k in range(len(_DATA_FIELDS))]
    return columns, flags, overflow


def parse_merged(text: str, source: str = "navsplice.coo") -> MergedTrack:
    """Parse the text of a merged-track file ("navsplice.coo").

    Each line is 73 characters (a blank, time F10.7, lat F12.7, lon F13.7,
    height F9.2, att1 and att2 F8.3, heading F9.3, flag I3) followed by
    CR LF; a bare LF and a last line without a line end are accepted.
    Raises ``ReadError`` for a line of another width or a field that is not
    a number, asterisks, NaN or Inf.
    """
    columns, flags, overflow = _parse_fixed(text, source, MERGED_LINE_WIDTH, True)
    return MergedTrack(*columns, flag=flags, overflow=overflow)


def parse_differences(text: str, source: str = "navsplice.dif") -> DifferenceSeries:
    """Parse the text of a difference file ("navsplice.dif").

    Each line is 70 characters (the merged-track layout without the flag)
    followed by CR LF; a bare LF and a last line without a line end are
    accepted. Raises ``ReadError`` as ``parse_merged`` does.
    """
    columns, _, overflow = _parse_fixed(text, source, DIFFERENCE_LINE_WIDTH, False)
    return DifferenceSeries(*columns, overflow=overflow)


def parse_oxts(text: str, source: str = "OXTS file", fold_heading: bool = True) -> OxtsTrack:
    """Parse the text of an OXTS track file.

    Records are seven numbers (time, lat, lon, height, att1, att2, heading)
    separated by blanks, tabs or commas. As in the program, a record may
    spread over several lines (line ends act as blanks), the numbers after
    the seventh on a record's last line are skipped, a line's data end at
    its first CR, and an incomplete record at the end of the file is not
    counted. Headings above 180 have 360 subtracted once when
    ``fold_heading`` is true.

    Only plain decimal numbers (optional sign, digits with an optional
    point, optional E exponent) are supported; anything else, including
    null values (two commas in a row), slashes and repeat counts, raises
    ``ReadError``.
    """
    records: list[list[float]] = []
    current: list[float] = []
    after_value = False  # the comma state of the record being read
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    for number, line in enumerate(lines, start=1):
        line = line.split("\r", 1)[0]
        tokens = re.split(r"([ \t,])", line)
        for token in tokens:
            if token in ("", " ", "\t"):
                continue
            where = _where(source, number)
            if token == ",":
                if not after_value:
                    raise ReadError(f"{where}: empty value between commas is not supported")
                after_value = False
                continue
            if not _PLAIN_NUMBER.match(token):
                raise ReadError(f"{where}: not a plain number: {token!r}")
            current.append(float(token))
            after_value = True
            if len(current) == len(CHANNELS) + 1:
                records.append(current)
                current = []
                after_value = False
                break  # the rest of the record's last line is skipped
    data = np.array(records, dtype=np.float64).reshape(-1, len(CHANNELS) + 1)
    columns = [data[:, k].copy() for k in range(data.shape[1])]
    if fold_heading:
        heading = columns[-1]
        heading[heading > 180.0] -= 360.0
    return OxtsTrack(*columns)


def _read_text(path) -> str:
    with open(path, "rb") as stream:
        return stream.read().decode("latin-1")


def read_merged(path) -> MergedTrack:
    """Read a "navsplice.coo" file; see ``parse_merged``. ``OSError`` when
    the file cannot be read."""
    return parse_merged(_read_text(path), str(path))


def read_differences(path) -> DifferenceSeries:
    """Read a "navsplice.dif" file; see ``parse_differences``. ``OSError``
    when the file cannot be read."""
    return parse_differences(_read_text(path), str(path))


def _module_reader():
    """``navsplice.read_track`` when the navsplice Python module is
    importable (it reads with the program's own reader), otherwise None."""
    try:
        import navsplice
    except ImportError:
        return None
    return navsplice.read_track


def read_oxts(path, fold_heading: bool = True, **reading) -> OxtsTrack:
    """Read an OXTS track file. ``OSError`` when the file does not exist.

    With the navsplice Python module installed, the file is read by the
    program's own reader (which takes everything the program takes, nulls
    and repeat counts too; ``reading``: the keywords of
    ``navsplice.read_track``, such as its time_format and columns); a
    file it cannot read, and every file without the module, goes to
    ``parse_oxts`` (plain numbers, times in hours), whose ``ReadError``
    names the line.
    """
    read_track = _module_reader()
    if read_track is None:
        return parse_oxts(_read_text(path), str(path), fold_heading)
    os.stat(path)  # a missing file is an OSError, as without the module
    import navsplice

    try:
        records = read_track(path, "oxts", **reading)
    except navsplice.TrackFileError:
        # The parser says where the file goes wrong, by line.
        return parse_oxts(_read_text(path), str(path), fold_heading)
    columns = [records[:, k].copy() for k in range(records.shape[1])]
    if fold_heading:
        heading = columns[-1]
        heading[heading > 180.0] -= 360.0
    return OxtsTrack(*columns)
