"""Receiver logs as navsplice tracks: NMEA 0183 (``read_nmea``) and GPX 1.1
(``read_gpx``).

Both return a ``ReceiverTrack``: ``track`` is the (N, 7) float64 array of the
OXTS form (time in hours from 00:00 UTC of the first fix's day, counting on
past 24; lat, lon in degrees; height in m; att1, att2, heading in degrees),
``date`` the first fix's UTC date, and counts of what was read and skipped.
``as_egi()`` gives the (N, 8) EGI form. Channels a log does not carry
(receivers give no attitude) are 0 and named in ``missing_channels``.
"""

from __future__ import annotations

import collections
import dataclasses
import datetime
import math
import os
import re

import numpy as np

__all__ = ["ReceiverTrack", "read_nmea", "read_gpx"]

_CHANNELS = ("height", "att1", "att2", "heading")


@dataclasses.dataclass
class ReceiverTrack:
    """A track read from a receiver log.

    ``track``: (N, 7) float64, time (hours from 00:00 UTC of ``date``,
    counting on past 24), lat, lon (degrees, north and east positive),
    height (m), att1, att2, heading (degrees). ``date``: the UTC date of
    the first fix, None when the log gives no date. ``read``: counts of
    what was used, by kind (e.g. {"GGA": 120, "RMC": 120}). ``skipped``:
    counts of what was left out, by reason. ``problems``: (line or point
    number, reason) of every sentence or point left out. ``missing_channels``:
    the channels set to 0 because the log does not carry them.
    ``notes``: how the channels were filled, in words.
    """

    track: np.ndarray
    date: datetime.date | None
    read: dict
    skipped: dict
    problems: list
    missing_channels: tuple
    notes: list

    def as_egi(self, height_b=None) -> np.ndarray:
        """The track in the EGI form, (N, 8): the seven columns of ``track``
        and height B. ``height_b`` is a number or an array of N heights (m);
        None repeats the height (column 4), so that either height column
        gives the same merge."""
        egi = np.empty((len(self.track), 8), dtype=np.float64)
        egi[:, :7] = self.track
        egi[:, 7] = self.track[:, 3] if height_b is None else height_b
        return egi

    def __str__(self) -> str:
        read = ", ".join(f"{count} {kind}" for kind, count in self.read.items()) or "nothing"
        text = f"{len(self.track)} fixes from {self.date or 'an unknown date'}; read {read}"
        if self.skipped:
            text += "; skipped " + ", ".join(f"{count} ({reason})"
                                             for reason, count in self.skipped.items())
        return "; ".join([text] + self.notes)


def _build(rows, date, read, skipped, problems, present) -> ReceiverTrack:
    missing = tuple(c for c in _CHANNELS if not present.get(c))
    notes = [f"{c} not in the log, set to 0" for c in missing]
    track = np.array(rows, dtype=np.float64).reshape(-1, 7)
    return ReceiverTrack(track, date, dict(read), dict(skipped), problems, missing, notes)


# --- NMEA 0183 ---------------------------------------------------------------

_NMEA_TYPES = ("GGA", "RMC", "VTG", "HDT")


def _checksum_problem(line: str) -> tuple[str | None, str]:
    """The sentence's body (between "$" and "*") and None, or None and what
    is wrong with its checksum."""
    star = line.rfind("*")
    if star < 0:
        return None, "no checksum"
    body, given = line[1:star], line[star + 1:].strip()
    if len(given) != 2:
        return None, "malformed checksum"
    try:
        expected = int(given, 16)
    except ValueError:
        return None, "malformed checksum"
    actual = 0
    for character in body.encode("ascii", "replace"):
        actual ^= character
    if actual != expected:
        return None, "checksum mismatch"
    return body, ""


def _time_of_day(field: str) -> float:
    """hhmmss(.ss) as seconds of the day."""
    if len(field) < 6 or not field[:6].isdigit():
        raise ValueError("bad time")
    hours, minutes, seconds = int(field[:2]), int(field[2:4]), float(field[4:])
    if hours > 23 or minutes > 59 or not 0.0 <= seconds < 61.0:
        raise ValueError("bad time")
    return hours * 3600.0 + minutes * 60.0 + seconds


# An NMEA number: digits with at most one decimal point and a sign (no
# exponent, no underscores, no words: texts that float() also takes).
_DECIMAL = re.compile(r"[+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)")
_ANGLE = re.compile(r"[0-9]+(?:\.[0-9]*)?")


def _angle(value: str, hemisphere: str, degree_digits: int, positive: str,
           negative: str) -> float:
    """(d)ddmm.mmmm with its hemisphere letter as signed degrees, at most
    90 (latitude, 2 degree digits) or 180 (longitude, 3)."""
    if value == "" or hemisphere == "":
        raise ValueError("missing field")
    if (hemisphere not in (positive, negative) or len(value) < degree_digits + 2
            or not _ANGLE.fullmatch(value) or "." in value[:degree_digits + 2]):
        raise ValueError("bad position")
    degrees = float(value[:degree_digits])
    minutes = float(value[degree_digits:])
    angle = degrees + minutes / 60.0
    if not minutes < 60.0 or angle > (90.0 if degree_digits == 2 else 180.0):
        raise ValueError("bad position")
    return -angle if hemisphere == negative else angle


def _date(field: str) -> datetime.date:
    """ddmmyy; years 80..99 are 1980..1999, the others 2000..2079."""
    if len(field) != 6 or not field.isdigit():
        raise ValueError("bad date")
    year = int(field[4:])
    try:
        return datetime.date(year + (1900 if year >= 80 else 2000), int(field[2:4]),
                             int(field[:2]))
    except ValueError:
        raise ValueError("bad date") from None


def _number(field: str) -> float:
    if field == "":
        raise ValueError("missing field")
    if not _DECIMAL.fullmatch(field):
        value = float(field)  # a ValueError: a malformed field
        raise ValueError("malformed field" if math.isfinite(value) else "not a finite number")
    return float(field)


@dataclasses.dataclass
class _Epoch:
    """What the sentences of one time of day say."""

    seconds: float
    position: tuple | None = None  # lat, lon, height
    date: datetime.date | None = None
    heading: float | None = None   # true heading (HDT)
    course: float | None = None    # course over ground (RMC, VTG)


def read_nmea(path, *, height: str = "msl") -> ReceiverTrack:
    """Read an NMEA 0183 log into a track.

    Sentences of any talker are used: GGA (time, position, height; a fix of
    quality 0 is skipped), RMC (date, course over ground), VTG (course over
    ground) and HDT (true heading). A sentence without a time (VTG, HDT)
    belongs to the last time seen. Each time of day with a GGA position is
    one fix, in log order. The heading is the HDT heading when the log has
    one at that fix, otherwise the course over ground; att1 and att2 are 0.

    ``height``: "msl" (the GGA altitude above mean sea level) or
    "ellipsoid" (that altitude plus the geoid separation), in metres.

    Times are hours from 00:00 UTC of the first fix's date (from RMC),
    counting on past 24; without a date, a time of day more than 12 hours
    earlier than the previous one starts the next day.

    Every sentence is checked: a missing, malformed or wrong checksum, an
    unknown time or date, and a missing or malformed field (a number with
    an exponent or a word, a latitude beyond 90 or a longitude beyond 180
    degrees) leave the sentence out; it is counted in ``skipped`` by reason and listed in
    ``problems`` with its line number. Other sentence types are counted as
    "other sentence" and lines that are not sentences as "not a sentence".
    Nothing of that is fatal; OSError when the file cannot be read.
    """
    if height not in ("msl", "ellipsoid"):
        raise ValueError(f"height must be \"msl\" or \"ellipsoid\", not {height!r}")
    with open(os.fspath(path), "rb") as stream:
        text = stream.read().decode("ascii", "replace")

    read = collections.Counter()
    skipped = collections.Counter()
    problems = []
    epochs: list[_Epoch] = []

    def skip(number: int, reason: str) -> None:
        skipped[reason] += 1
        problems.append((number, reason))

    def epoch_at(seconds: float) -> _Epoch:
        if not epochs or epochs[-1].seconds != seconds:
            epochs.append(_Epoch(seconds))
        return epochs[-1]

    for number, raw in enumerate(text.splitlines(), start=1):
        line = raw.strip()
        if not line:
            continue
        start = line.find("$")
        if start < 0:
            skip(number, "not a sentence")
            continue
        body, problem = _checksum_problem(line[start:])
        if body is None:
            skip(number, problem)
            continue
        fields = body.split(",")
        kind = fields[0][-3:] if len(fields[0]) == 5 and not fields[0].startswith("P") else ""
        if kind not in _NMEA_TYPES:
            skipped["other sentence"] += 1
            continue
        try:
            if kind == "GGA":
                if len(fields) < 10:
                    raise ValueError("missing field")
                seconds = _time_of_day(fields[1])
                if fields[6] in ("", "0"):
                    raise ValueError("no fix" if fields[6] == "0" else "missing field")
                lat = _angle(fields[2], fields[3], 2, "N", "S")
                lon = _angle(fields[4], fields[5], 3, "E", "W")
                altitude = _number(fields[9])
                if height == "ellipsoid":
                    altitude += _number(fields[11]) if len(fields) > 11 else _number("")
                epoch_at(seconds).position = (lat, lon, altitude)
            elif kind == "RMC":
                if len(fields) < 10:
                    raise ValueError("missing field")
                seconds = _time_of_day(fields[1])
                date = _date(fields[9])
                epoch = epoch_at(seconds)
                epoch.date = date
                if fields[2] == "A" and fields[8] != "":
                    epoch.course = _number(fields[8])
            elif kind == "VTG":
                if len(fields) < 2 or not epochs:
                    raise ValueError("missing field" if len(fields) < 2 else "no time before it")
                if fields[1] != "":
                    epochs[-1].course = _number(fields[1])
            else:  # HDT
                if len(fields) < 2 or not epochs:
                    raise ValueError("missing field" if len(fields) < 2 else "no time before it")
                epochs[-1].heading = _number(fields[1])
        except ValueError as error:
            reason = str(error)
            if reason not in ("no fix", "missing field", "bad time", "bad date",
                              "bad position", "no time before it", "not a finite number"):
                reason = "malformed field"
            skip(number, f"{kind}: {reason}")
            continue
        read[kind] += 1

    rows = []
    first_date = None
    days = 0
    previous = None  # (date or None, seconds) of the previous fix
    fixes = [e for e in epochs if e.position is not None]
    dated = [(i, e.date) for i, e in enumerate(fixes) if e.date is not None]
    # The first fix's date: its own, or the first dated fix's less the
    # midnights crossed before it.
    if dated:
        index, date = dated[0]
        crossings = sum(1 for a, b in zip(fixes[:index], fixes[1:index + 1])
                        if b.seconds < a.seconds - 43200.0)
        first_date = date - datetime.timedelta(days=crossings)
    present = {"height": True}
    for fix in fixes:
        if fix.date is not None and first_date is not None:
            days = (fix.date - first_date).days
        elif previous is not None and fix.seconds < previous - 43200.0:
            days += 1
        previous = fix.seconds
        if fix.heading is not None:
            heading = fix.heading
            present["heading"] = True
        elif fix.course is not None:
            heading = fix.course
            present["heading"] = True
        else:
            heading = 0.0
        lat, lon, altitude = fix.position
        rows.append((days * 24.0 + fix.seconds / 3600.0, lat, lon, altitude, 0.0, 0.0, heading))
    result = _build(rows, first_date, read, skipped, problems, present)
    headings = sum(1 for f in fixes if f.heading is not None)
    courses = sum(1 for f in fixes if f.heading is None and f.course is not None)
    if fixes and "heading" not in result.missing_channels:
        result.notes.append(f"heading: HDT at {headings} fixes, course over ground at {courses}, "
                            f"0 at {len(fixes) - headings - courses}")
    heights = ("altitude + geoid separation" if height == "ellipsoid"
               else "altitude above mean sea level")
    result.notes.insert(0, f"height: {heights}")
    return result


# --- GPX 1.1 -------------------------------------------------------------------

def read_gpx(path) -> ReceiverTrack:
    """Read the tracks of a GPX 1.1 file (with gpxpy) into one track.

    Every track point of every segment of every track is a fix, in file
    order. Times are hours from 00:00 UTC of the first point's date,
    counting on past 24 (times without a zone are taken as UTC); the height
    is the elevation (m); the heading is the point's course when the file
    has one (GPX 1.0), otherwise 0; att1 and att2 are 0. A point without a
    time is skipped; so is a point without an elevation when other points
    have one (when none has, the height is 0 and said so), and a point
    whose latitude, longitude or elevation is out of the GPX ranges or not
    a number ("bad position", "bad elevation"). ``read`` counts tracks,
    segments and points.

    Raises ``navsplice.Error`` for a file that is not GPX, OSError when the
    file cannot be read.
    """
    import gpxpy
    import gpxpy.gpx

    from ._errors import Error

    with open(os.fspath(path), encoding="utf-8") as stream:
        try:
            document = gpxpy.parse(stream)
        except gpxpy.gpx.GPXException as error:
            raise Error(f"{os.fspath(path)}: not a GPX file: {error}") from None
        except UnicodeDecodeError as error:
            raise Error(f"{os.fspath(path)}: not a GPX file: not UTF-8 text ({error})") from None
    if document.version is None:  # gpxpy takes any XML; a GPX root has a version
        raise Error(f"{os.fspath(path)}: not a GPX file: no <gpx> root with a version")

    read = collections.Counter()
    skipped = collections.Counter()
    problems = []
    points = []
    number = 0
    for track in document.tracks:
        read["tracks"] += 1
        for segment in track.segments:
            read["segments"] += 1
            for point in segment.points:
                number += 1
                if point.time is None:
                    skipped["no time"] += 1
                    problems.append((number, "no time"))
                    continue
                points.append((number, point))
    with_elevation = any(p.elevation is not None for _, p in points)
    with_course = any(getattr(p, "course", None) is not None for _, p in points)
    rows = []
    first_midnight = None
    for number, point in points:
        problem = None
        if not (abs(point.latitude) <= 90.0 and abs(point.longitude) <= 180.0):
            problem = "bad position"  # out of the GPX ranges, or NaN
        elif with_elevation and point.elevation is None:
            problem = "no elevation"
        elif point.elevation is not None and not math.isfinite(point.elevation):
            problem = "bad elevation"
        if problem:
            skipped[problem] += 1
            problems.append((number, problem))
            continue
        moment = point.time
        if moment.tzinfo is None:
            moment = moment.replace(tzinfo=datetime.timezone.utc)
        moment = moment.astimezone(datetime.timezone.utc)
        if first_midnight is None:
            first_midnight = moment.replace(hour=0, minute=0, second=0, microsecond=0)
        hours = (moment - first_midnight).total_seconds() / 3600.0
        course = getattr(point, "course", None)
        rows.append((hours, point.latitude, point.longitude,
                     point.elevation if with_elevation else 0.0, 0.0, 0.0,
                     float(course) if course is not None else 0.0))
        read["points"] += 1
    present = {"height": with_elevation, "heading": with_course}
    date = first_midnight.date() if first_midnight is not None else None
    return _build(rows, date, read, skipped, problems, present)
