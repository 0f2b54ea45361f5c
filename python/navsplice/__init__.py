"""navsplice: fill the gaps of a reference navigation track (EGI) with the
samples of a dense inertial track (OXTS), in Python.

The merge is the C++ library of the navsplice program: the same reader, the
same arithmetic and the same output lines, bit for bit.

    >>> import navsplice
    >>> oxts = navsplice.read_track("oxts.txt", "oxts")      # (N, 7) float64
    >>> egi = navsplice.read_track("egi.txt", "egi")         # (M, 8) float64
    >>> result = navsplice.splice(oxts, egi, gap_threshold=0.5, time_constant=100)
    >>> result.merged[result.merged["flag"] == 1]             # the draped samples
    >>> result.write("out")                                   # out/navsplice.coo, .dif

Track arrays hold one record a row, in the columns of the track files:

- OXTS, (N, 7): time (hours), lat, lon (degrees), height (m), att1, att2,
  heading (degrees).
- EGI, (M, 8): time (hours), lat, lon (degrees), height A (m), att1, att2,
  heading (degrees), height B (m).

Submodules: ``navsplice.io`` reads receiver logs (NMEA 0183, GPX 1.1) into
such arrays; ``navsplice.batch`` splices many pairs, on local cores or on a
Dask cluster.
"""

from __future__ import annotations

import dataclasses
import operator
import os

import numpy as np

from ._errors import Error, SpliceStop, TrackFileError, TrackProblemError
from . import _navsplice

__all__ = [
    "Error", "SpliceStop", "TrackFileError", "TrackProblemError", "Table", "SpacingReport",
    "Summary", "SpliceResult", "read_track", "splice", "local_offsets", "OUTPUT_FORMATS",
    "TIME_FORMATS", "DESIGNED_MAX_RECORDS",
]

OXTS_COLUMNS = ("time", "lat", "lon", "height", "att1", "att2", "heading")
"""The columns of an OXTS track array."""
EGI_COLUMNS = ("time", "lat", "lon", "height_a", "att1", "att2", "heading", "height_b")
"""The columns of an EGI track array."""
OUTPUT_FORMATS = ("coo", "csv", "geojson", "kml", "gpx", "gaps")
"""The formats ``SpliceResult.write`` knows, those of the navsplice program:
"coo" is its pair of files NAME.coo (the merged track) and NAME.dif (the raw
differences); "csv" NAME.csv and NAME.differences.csv; "geojson", "kml" and
"gpx" one file each ("kml" and "gpx" need ``date``); "gaps" the gap report
NAME.gaps.csv."""

_WIDTHS = {"oxts": len(OXTS_COLUMNS), "egi": len(EGI_COLUMNS)}


class Table(np.ndarray):
    """A table of a result: a numpy structured array, one row per record,
    read-only. ``table["lat"]`` is a column; ``to_dataframe()`` gives it to
    pandas."""

    def to_dataframe(self):
        """The table as a pandas DataFrame, one column per field (a copy).
        pandas is imported here, on first use."""
        import pandas

        return pandas.DataFrame({name: np.asarray(self[name]) for name in self.dtype.names})


def _table(array: np.ndarray) -> Table:
    table = array.view(Table)
    table.flags.writeable = False
    return table


@dataclasses.dataclass(frozen=True)
class SpacingReport:
    """Count, span and spacing of a track, as in the program's report.

    ``count`` records; ``first_time`` and ``last_time`` in hours (the OXTS
    span; 0 for the EGI report, which has no span); ``average_spacing`` and
    ``largest_spacing`` in seconds; ``time_at_largest`` in hours, the time
    at the end of the largest spacing.
    """

    count: int
    first_time: float
    last_time: float
    average_spacing: float
    largest_spacing: float
    time_at_largest: float

    def to_dataframe(self):
        """The report as a one-row pandas DataFrame."""
        import pandas

        return pandas.DataFrame([dataclasses.asdict(self)])


@dataclasses.dataclass(frozen=True)
class Summary:
    """The figures of the final report: EGI records written, OXTS samples
    draped into gaps, and the share (percent) of the matched EGI span
    covered by gaps."""

    egi_records_written: int
    draped_samples: int
    gap_percentage: float

    def to_dataframe(self):
        """The summary as a one-row pandas DataFrame."""
        import pandas

        return pandas.DataFrame([dataclasses.asdict(self)])


@dataclasses.dataclass(frozen=True)
class SpliceResult:
    """What ``splice`` returns. The tables are read-only ``Table`` arrays:

    - ``merged``: the merged track, in output order; fields time (hours),
      lat, lon (degrees), height (m), att1, att2, heading (degrees), flag
      (0 an EGI record, 1 an OXTS sample draped into a gap).
    - ``raw_differences``: OXTS minus EGI at every matched EGI time; fields
      time, lat, lon, height, att1, att2, heading (heading folded into
      -180..180).
    - ``smoothed_differences``: the same after the zero-phase smoothing.
    - ``gaps``: every EGI spacing longer than the gap threshold; fields
      start, end (hours: the EGI records around it), seconds (its length),
      draped_samples.

    and ``summary`` (``Summary``), ``oxts_report`` and ``egi_report``
    (``SpacingReport``).
    """

    merged: Table
    raw_differences: Table
    smoothed_differences: Table
    gaps: Table
    summary: Summary
    oxts_report: SpacingReport
    egi_report: SpacingReport

    def write(self, folder, formats=("coo",), name: str = "navsplice",
              date=None) -> list[str]:
        """Write the result into ``folder`` (made when missing) and return
        the paths written.

        ``formats``: any of ``OUTPUT_FORMATS``, written by the same library
        code as the navsplice program's files ("coo" gives the bytes of its
        NAME.coo and NAME.dif for the same run). ``date`` (a datetime.date,
        or "YYYY-MM-DD") is the UTC day the hours count from: "kml" and
        "gpx" need it, "csv" and "geojson" then add UTC times. Every file is
        written to a temporary name in the folder and renamed into place
        once all are written out and closed, so that a reader never sees
        half a file and a failure leaves the former files. Raises
        ValueError for a format not
        in ``OUTPUT_FORMATS``, a name with a path separator or a bad date,
        navsplice.Error for "kml"/"gpx" without a date, OSError when a file
        cannot be written.
        """
        if isinstance(formats, str):
            formats = (formats,)
        formats = tuple(formats)
        unknown = [f for f in formats if f not in OUTPUT_FORMATS]
        if unknown:
            raise ValueError(f"unknown output format {unknown[0]!r}; "
                             f"supported: {', '.join(OUTPUT_FORMATS)}")
        if (not isinstance(name, str) or not name or "/" in name or "\0" in name
                or name in (".", "..")):
            raise ValueError(f"name must be a file name without a folder, not {name!r}")
        folder = os.fspath(folder)
        os.makedirs(folder, exist_ok=True)
        return _write_outputs(self, folder, formats, name, _date_parts(date))


def _date_parts(date, what="date"):
    """(year, month, day) of a date, "YYYY-MM-DD" text or None."""
    if date is None:
        return None
    import datetime
    if not isinstance(date, (str, datetime.date)):
        raise TypeError(f"{what} must be a datetime.date or \"YYYY-MM-DD\", not {date!r}")
    if isinstance(date, str):
        try:
            date = datetime.date.fromisoformat(date)
        except ValueError:
            raise ValueError(f"{what} must be YYYY-MM-DD, not {date!r}") from None
    return (date.year, date.month, date.day)


def _write_outputs(result: SpliceResult, folder: str, formats, name: str, date) -> list[str]:
    # The library writes every format, each file replaced whole.
    return _navsplice.write_outputs(folder, name, list(dict.fromkeys(formats)), date,
                                    result.merged, result.raw_differences,
                                    result.smoothed_differences, result.gaps,
                                    dataclasses.asdict(result.summary))


TIME_FORMATS = ("hours", "seconds-of-day", "gps-week-seconds", "unix", "iso8601")
"""What the times of a track file may count (``read_track``'s time_format):
hours (the program's own base), UTC seconds of the day, GPS seconds of the
week, Unix seconds, ISO 8601 UTC texts."""

_CSV_FIELDS = {
    "oxts": ("time", "lat", "lon", "height", "roll", "pitch", "heading"),
    "egi": ("time", "lat", "lon", "height", "roll", "pitch", "heading", "height2"),
}


def _columns_text(columns, kind: str) -> str:
    """The columns as the program's --oxts-columns text "time=NAME,...":
    from that text, or from a mapping of field to a column name, a column
    number (from 1) or None (an attitude channel the file lacks)."""
    if columns is None:
        return ""
    if isinstance(columns, str):
        return columns
    try:
        items = list(columns.items())
    except AttributeError:
        raise TypeError("columns must be a str like \"time=NAME,lat=NAME\" or a mapping of "
                        f"field to column, not {type(columns).__name__}") from None
    parts = []
    for field, column in items:
        if field not in _CSV_FIELDS[kind]:
            raise ValueError(f"columns: {field!r} is not a field of an {kind.upper()} record "
                             f"({', '.join(_CSV_FIELDS[kind])})")
        if column is None:
            column = "none"
        elif isinstance(column, bool) or not isinstance(column, (str, int)):
            raise TypeError(f"columns: the column of {field!r} must be a name, a number from "
                            f"1 or None, not {column!r}")
        text = str(column)
        if any(c in text for c in ",=") or text != text.strip():
            raise ValueError(f"columns: the column name {text!r} holds a comma, an equals "
                             "sign or blanks at its ends")
        parts.append(f"{field}={text}")
    return ",".join(parts)


def _day_start(day):
    """Unix seconds of 00:00 UTC of ``day`` (a datetime.date or
    "YYYY-MM-DD"), or None."""
    if day is None:
        return None
    import datetime
    year, month, number = _date_parts(day, "day")
    return (datetime.date(year, month, number) - datetime.date(1970, 1, 1)).days * 86400


def read_track(path, kind: str, *, columns=None, time_format: str = "hours",
               gps_week: int | None = None, day=None, strict: bool = False) -> np.ndarray:
    """Read a track file with the navsplice program's own reader.

    By default this is the exact reader of the program's standard-input
    form (its --lenient reading): it checks nothing that reader takes, so a
    NaN, a time of 100 h or more, times that run backwards, records over
    several lines and a partial last record come back as the file gives
    them. ``strict=True`` (opt-in) reads the file as the program's
    command-line form does by default and raises at the first fault; a
    campaign (``navsplice.batch``) reads its pairs so.

    ``kind`` is "oxts" (records of 7 numbers) or "egi" (records of 8
    numbers). Returns a float64 array of shape (N, 7) or (N, 8), one record
    a row, in the record's columns: time (hours), lat, lon (degrees), height
    (m), att1, att2, heading (degrees), and for EGI height B (m). Values
    are as written in the file: headings are not folded (``splice`` folds
    OXTS headings above 180).

    The file is read as the program's command line reads it with
    --lenient:

    - Plain numbers (blanks, tabs or commas between them) as the program
      reads them, records possibly over several lines; numbers the file
      leaves out (nulls, a slash) are 0 in an OXTS record and keep the line
      before's value in an EGI one.
    - A file whose first line holds field names separated by commas,
      semicolons or tabs is CSV with a header: one record a row, the
      columns found by their usual names (time/gps_time/utc/timestamp,
      lat/latitude, lon/lng/long/longitude, height/alt/altitude/ele,
      roll/att1, pitch/att2, heading/yaw/azimuth/course/att3, and for EGI
      height2/height_b/ellipsoidal_height) or given by ``columns``: the
      program's text "time=NAME,lat=3,roll=none" or a mapping such as
      ``{"time": "GPS_Time", "lat": 3, "roll": None}`` (names, numbers
      from 1, None for an attitude channel the file lacks, read as 0).
      Fields are read as RFC 4180 says: in double quotes a field may hold
      the separator, and "" stands for a quote.

    ``time_format`` (one of ``TIME_FORMATS``) says what the times count;
    other than "hours" they are returned as hours from 00:00 UTC of the
    day of the file's own first record (for an EGI file read alone too;
    counting on past midnight and GPS week rollovers), or of ``day`` (a
    datetime.date or "YYYY-MM-DD") for times with a date: "unix",
    "iso8601", "gps-week-seconds" with ``gps_week``. To put an OXTS and an
    EGI file on one time line when they start on different days, give both
    the OXTS file's day. "seconds-of-day" counts from the day it is read
    on; "gps-week-seconds" without ``gps_week`` from the day of the week of
    the first record (GPS-UTC taken as its latest value, 18 s). "iso8601"
    texts look like 2024-03-01T16:30:00.014Z: the date, T or a space, the
    time with a fraction of any length, Z or an offset +hh:mm/-hh:mm (in a
    plain file the time is the line's first field, or its first two for
    the form with a space); the seconds from the day's start are rounded
    once to a double, then divided by 3600.

    ``strict``: False (the default), the program's --lenient reading:
    values as the file gives them (NaN too). True, the program's default
    reading of a file given by option: one record a line, every value a
    finite number, times inside what the time base allows, EGI times (and
    here OXTS times too) never decreasing; a fault raises
    ``navsplice.TrackProblemError`` (an ``Error``) whose text is
    "FILE:LINE: what is wrong". Texts where numbers are expected, a CSV
    column that cannot be found (or a name it would read that stands in two
    columns), a CSV field whose quote does not end on its line, a time text
    that is not ISO 8601 and, other than in hours, EGI times that run
    backwards raise either way.

    Raises ``TrackFileError`` (with the program's diagnostic ``lines`` and
    exit ``status``) when the file cannot be read, ``TrackProblemError``
    for the faults above, ValueError or TypeError for bad arguments.
    """
    if kind not in _WIDTHS:
        raise ValueError(f"kind must be \"oxts\" or \"egi\", not {kind!r}")
    path = os.fsdecode(os.fspath(path))
    if "\0" in path:
        raise ValueError("path contains a NUL character")
    if time_format not in TIME_FORMATS:
        raise ValueError(f"time_format must be one of {', '.join(TIME_FORMATS)}, "
                         f"not {time_format!r}")
    if gps_week is not None:
        gps_week = operator.index(gps_week)
        if not 0 <= gps_week <= 100000:
            raise ValueError(f"gps_week must be a GPS week from 0, not {gps_week}")
    dated = time_format in ("unix", "iso8601") or (
        time_format == "gps-week-seconds" and gps_week is not None)
    if day is not None and not dated:
        raise ValueError("day is for times with a date (unix, iso8601, gps-week-seconds "
                         f"with gps_week), not {time_format!r}")
    return _navsplice.read_track(path, kind, _columns_text(columns, kind), time_format,
                                 gps_week, _day_start(day), bool(strict))


def _track_array(values, kind: str) -> np.ndarray:
    """``values`` as a C-contiguous float64 (N, width) array: the same object
    when it already is one, a converted copy otherwise."""
    width = _WIDTHS[kind]
    array = values if isinstance(values, np.ndarray) else np.asarray(values)
    if array.dtype.kind not in "iuf" or array.dtype.itemsize > 8:
        raise TypeError(f"{kind}: the values must be real numbers that fit float64, "
                        f"not dtype {array.dtype}")
    if array.ndim != 2 or array.shape[1] != width:
        raise ValueError(f"{kind}: expected an array of shape (N, {width}) "
                         f"(one record of {width} numbers a row), got shape {array.shape}")
    return np.ascontiguousarray(array, dtype=np.float64)


def _real(value, name: str) -> float:
    if isinstance(value, (str, bytes)) or not isinstance(value, (int, float, np.integer,
                                                                 np.floating)):
        raise TypeError(f"{name} must be a real number, not {type(value).__name__}")
    try:
        return float(value)
    except OverflowError:
        raise ValueError(f"{name} is too large for a float64: {value}") from None


DESIGNED_MAX_RECORDS = 250000
"""The most OXTS records, and matched EGI records, ``splice`` takes unless
``max_records`` says otherwise: the navsplice program's designed capacity."""


def splice(oxts, egi, *, gap_threshold: float, time_constant: float,
           height_column: int = 4, strict: bool = False,
           max_records: int = DESIGNED_MAX_RECORDS) -> SpliceResult:
    """Splice an OXTS track and an EGI track: the EGI track with the OXTS
    samples draped into every gap longer than ``gap_threshold``.

    oxts
        The dense track: an array-like of shape (N, 7), one record a row:
        time (hours), lat, lon (degrees), height (m), att1, att2, heading
        (degrees). Headings above 180 are folded once, as on loading a file.
    egi
        The reference track: an array-like of shape (M, 8): time (hours),
        lat, lon (degrees), height A (m), att1, att2, heading (degrees),
        height B (m). Its first record only gives the time the first
        spacing is measured from; records outside the OXTS time span are
        dropped (matching stops at the first one after the OXTS end).
    gap_threshold
        Seconds: an EGI spacing longer than this is filled with OXTS samples.
    time_constant
        The time constant of the smoothing of the OXTS-minus-EGI
        differences, counted in EGI samples (the filter steps by 1.0 from
        one matched EGI record to the next, whatever their spacing); 0,
        negative or NaN: no smoothing.
    height_column
        4 (the EGI height is column 4, height A) or 8 (column 8, height B).
    strict
        False (the default): the tracks are taken as the program's
        standard-input form takes them (NaN values have their designed
        results). True: every record is checked as the program's
        command-line form checks its track files (values finite, times of
        0 to below 100 hours, EGI times never decreasing, no partial last
        record), and the first fault raises ``TrackProblemError`` (an
        ``Error``) with "OXTS:N: ..." or "EGI:N: ..." (N the record's
        number from 1).
    max_records
        The most OXTS records, and matched EGI records, the merge takes
        (as the program's --max-records); 0: no limit but memory. The
        default is the program's designed capacity, 250,000 (at 100 Hz,
        41 minutes): a longer track raises ``SpliceStop`` ("*** too many
        pts in oxts file, increase maxn"; for another limit "... more than
        N records, the limit given"), with the note "max_records=N is the
        limit (raise it, or give 0 for none)".

    Times are hours in the same time base in both tracks (a track that
    crosses midnight keeps counting past 24). C-contiguous float64 arrays
    are used in place; other real dtypes and array-likes are converted. The
    GIL is released during the merge.

    Returns a ``SpliceResult``. Raises TypeError for values that are not
    real numbers, ValueError for a wrong shape or height column,
    ``SpliceStop`` where the program stops with a text (too few points, a
    time inversion, more records than ``max_records``) and ``Error`` for an
    EGI track without records.
    """
    parameters = _parameters(gap_threshold, time_constant, height_column, max_records)
    oxts_array = _track_array(oxts, "oxts")
    egi_array = _track_array(egi, "egi")
    gap, constant, column, limit = parameters
    return _result(_navsplice.splice(oxts_array, egi_array, gap, constant, column, bool(strict),
                                     limit))


def _parameters(gap_threshold, time_constant, height_column, max_records):
    """The parameters of a merge, checked: (gap, constant, column, limit)."""
    if isinstance(height_column, bool):
        raise TypeError("height_column must be the integer 4 or 8")
    try:
        column = operator.index(height_column)
    except TypeError:
        raise TypeError(f"height_column must be the integer 4 or 8, not "
                        f"{type(height_column).__name__}") from None
    if column not in (4, 8):
        raise ValueError(f"height_column must be 4 or 8, not {column}")
    gap = _real(gap_threshold, "gap_threshold")
    constant = _real(time_constant, "time_constant")
    try:
        if isinstance(max_records, bool):
            raise TypeError
        limit = operator.index(max_records)
    except TypeError:
        raise TypeError(f"max_records must be a count of records, not {max_records!r}") from None
    if limit < 0:
        raise ValueError(f"max_records must be a count from 0, not {limit}")
    return gap, constant, column, limit


def _splice_files(oxts_path, egi_path, *, gap_threshold, time_constant, height_column=4,
                  max_records=DESIGNED_MAX_RECORDS, strict=True) -> SpliceResult:
    """Read a pair of track files as the navsplice program's command-line
    form reads them and splice them (``navsplice.batch`` runs its pairs so).

    strict=True is its default reading: the files swapped (the OXTS file's
    first line holds 8 numbers, the EGI file's 7), a value that is NaN or
    infinite, a time outside 0 to below 100 hours, a line with another count
    of numbers, text where a number is expected, a partial last record, an
    EGI time smaller than the one before raise ``TrackProblemError`` with
    "FILE:LINE: what is wrong" (EGI records after the first past the OXTS
    end are not read, so not checked). An OXTS time that runs backwards is
    the merge's own stop, ``SpliceStop`` (" *** time inversion"), with a
    note naming the file's line. strict=False is its --lenient reading, as
    ``read_track`` reads a file. Files that cannot be read raise
    ``TrackFileError`` naming them.
    """
    gap, constant, column, limit = _parameters(gap_threshold, time_constant, height_column,
                                               max_records)
    paths = []
    for path in (oxts_path, egi_path):
        path = os.fsdecode(os.fspath(path))
        if "\0" in path:
            raise ValueError("path contains a NUL character")
        paths.append(path)
    return _result(_navsplice.splice_files(paths[0], paths[1], gap, constant, column,
                                           bool(strict), limit))


def _result(tables: dict) -> SpliceResult:
    return SpliceResult(
        merged=_table(tables["merged"]),
        raw_differences=_table(tables["raw_differences"]),
        smoothed_differences=_table(tables["smoothed_differences"]),
        gaps=_table(tables["gaps"]),
        summary=Summary(**tables["summary"]),
        oxts_report=SpacingReport(**tables["oxts_report"]),
        egi_report=SpacingReport(**tables["egi_report"]),
    )


def _positions(values, name: str) -> np.ndarray:
    """``values`` as a C-contiguous float64 (N, 3) array (a single row of
    3 becomes (1, 3))."""
    array = values if isinstance(values, np.ndarray) else np.asarray(values)
    if array.dtype.kind not in "iuf" or array.dtype.itemsize > 8:
        raise TypeError(f"{name}: the values must be real numbers that fit float64, "
                        f"not dtype {array.dtype}")
    if array.ndim == 1 and array.shape[0] == 3:
        array = array.reshape(1, 3)
    if array.ndim != 2 or array.shape[1] != 3:
        raise ValueError(f"{name}: expected an array of shape (N, 3) (lat, lon, height a row), "
                         f"got shape {array.shape}")
    return np.ascontiguousarray(array, dtype=np.float64)


def local_offsets(egi_positions, differences) -> np.ndarray:
    """OXTS-minus-EGI differences in metres, as the gap report gives them.

    egi_positions
        Array-like (N, 3): lat, lon (degrees), height (m) of the EGI
        positions the differences are taken at.
    differences
        Array-like (N, 3): the differences of lat, lon (degrees) and height
        (m) at those positions, OXTS minus EGI.

    Returns a float64 array (N, 3) of metres north, east and up: the point
    position + difference seen from the position, in the local
    east-north-up frame of the WGS84 ellipsoid (GeographicLib's
    LocalCartesian). This is the library's own conversion, the one behind
    the ``start_north`` ... ``end_up`` columns of ``SpliceResult.gaps``:
    the same inputs give the same bits. NaN in, or a latitude beyond 90,
    gives NaN. Heading and attitude differences stay in degrees and are not
    taken. The GIL is released during the conversion.
    """
    positions = _positions(egi_positions, "egi_positions")
    deltas = _positions(differences, "differences")
    if positions.shape != deltas.shape:
        raise ValueError(f"egi_positions and differences must have the same shape, got "
                         f"{positions.shape} and {deltas.shape}")
    return _navsplice.local_offsets(positions, deltas)
