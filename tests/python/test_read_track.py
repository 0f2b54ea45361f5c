"""navsplice.read_track: the program's reader, its arrays and its
diagnostics; CSV with a header, the time bases and the strict reading
through its keyword arguments."""

import datetime
import os
import pathlib
import pickle
import re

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


def test_the_diagnostic_is_told_with_the_file_and_its_line(tmp_path):
    # str() stays the program's diagnostic; the error carries the file and
    # the line, and says them, in plain words, in a note under it.
    missing = str(tmp_path / "missing.txt")
    bad = write(tmp_path, "bad.txt", "1 2 3 4 5 6 7\n1 2 3 x 5 6 7\n")
    cases = [  # path, kind, line, note
        (missing, "egi", None, f"{missing}: cannot open: No such file or directory"),
        (bad, "oxts", 2, f"{bad}:2: text where a number is expected"),
        (str(tmp_path), "oxts", None, f"{tmp_path}: cannot read: Is a directory"),
    ]
    for path, kind, line, note in cases:
        with pytest.raises(navsplice.TrackFileError) as raised:
            navsplice.read_track(path, kind)
        error = raised.value
        assert (error.path, error.line) == (path, line)
        assert error.__notes__ == [note]
        assert str(error) == "\n".join(error.lines)
        again = pickle.loads(pickle.dumps(error))
        assert (again.path, again.line, again.__notes__) == (path, line, [note])


def test_bad_arguments():
    with pytest.raises(ValueError, match="kind"):
        navsplice.read_track(EXAMPLE_OXTS, "gpx")
    with pytest.raises(ValueError, match="NUL"):
        navsplice.read_track("a\0b", "oxts")
    with pytest.raises(TypeError):
        navsplice.read_track(12, "oxts")


def example_records(path):
    """The example's records as lists of their texts."""
    with open(path) as f:
        return [line.split() for line in f if line.strip()]


def iso_text(hours_text, offset_minutes=0, separator="T"):
    """The ISO 8601 text of a time of the example (8 decimals of hours, a
    whole count of 36 microseconds) on 2024-06-13, at an offset east."""
    whole, fraction = hours_text.split(".")
    micro = int(whole + fraction[:8].ljust(8, "0")) * 36 + offset_minutes * 60_000_000
    day, micro = divmod(micro, 86_400_000_000)
    seconds, micro = divmod(micro, 1_000_000)
    zone = "Z" if offset_minutes == 0 else "%+03d:%02d" % (offset_minutes // 60,
                                                          abs(offset_minutes) % 60)
    if offset_minutes < 0:
        zone = "-%02d:%02d" % divmod(-offset_minutes, 60)
    return "2024-06-%02d%s%02d:%02d:%02d.%06d%s" % (13 + day, separator, seconds // 3600,
                                                  seconds // 60 % 60, seconds % 60, micro, zone)


def test_csv_with_a_header_and_each_time_base_give_the_example_arrays(tmp_path):
    oxts = navsplice.read_track(EXAMPLE_OXTS, "oxts")
    egi = navsplice.read_track(EXAMPLE_EGI, "egi")
    oxts_records = example_records(EXAMPLE_OXTS)
    egi_records = example_records(EXAMPLE_EGI)

    def written(name, records, time, separator=" ", header=None):
        lines = [header] if header else []
        lines += [separator.join([time(r[0])] + r[1:]) for r in records]
        return write(tmp_path, name, "\n".join(lines) + "\n")

    day = 1718236800  # 2024-06-13
    unix = lambda t: "%.6f" % (day + float(t) * 3600)  # exact: 6 decimals of seconds
    # The times within rounding of the hours text (the same merge, see the
    # program's tests): ISO 8601 texts are exact decimals of seconds; Unix
    # and GPS seconds carry the rounding of their larger values (and here of
    # the float that wrote them).
    exact, rounded = 1e-12, 1e-9
    cases = [  # file, kind, keyword arguments, expected array, time tolerance (h)
        (written("o.csv", oxts_records, str, ";", "GPS_Time;Lat;Lon;Alt;Roll;Pitch;Yaw"),
         "oxts", {"columns": {"time": "GPS_Time", "heading": "Yaw"}}, oxts, 0),
        (written("o2.csv", oxts_records, str, ",", "t,lat,lon,height,r,p,h"),
         "oxts", {"columns": "time=1,roll=r,pitch=p,heading=7"}, oxts, 0),
        (written("o.iso", oxts_records, iso_text), "oxts", {"time_format": "iso8601"}, oxts,
         exact),
        (written("e.iso", egi_records, lambda t: iso_text(t, -330, " ")), "egi",
         {"time_format": "iso8601"}, egi, exact),
        (written("e.csv", egi_records, lambda t: iso_text(t, 60, " "), ",",
                 "utc,lat,lon,height,att1,att2,heading,height_b"), "egi",
         {"time_format": "iso8601", "strict": True}, egi, exact),
        (written("o.unix", oxts_records, unix), "oxts", {"time_format": "unix"}, oxts, rounded),
        (written("e.gps", egi_records, lambda t: "%.6f" % (4 * 86400 + 18 + float(t) * 3600)),
         "egi", {"time_format": "gps-week-seconds", "gps_week": 2318}, egi, rounded),
    ]
    for path, kind, keywords, expected, tolerance in cases:
        array = navsplice.read_track(path, kind, **keywords)
        assert array.shape == expected.shape, (path, keywords)
        assert np.array_equal(array[:, 1:], expected[:, 1:]), (path, keywords)
        assert np.allclose(array[:, 0], expected[:, 0], rtol=0, atol=tolerance), (path, keywords)


def test_a_file_alone_counts_from_its_own_first_day_or_the_day_given(tmp_path):
    path = write(tmp_path, "egi.txt", "2024-06-13T23:59:59.5Z 1 2 3 4 5 6 7\n"
                                      "2024-06-14T00:00:00.25Z 1 2 3 4 5 6 7\n")
    alone = navsplice.read_track(path, "egi", time_format="iso8601")
    assert alone[:, 0].tolist() == [86399.5 / 3600, 86400.25 / 3600]
    for day in ("2024-06-14", datetime.date(2024, 6, 14)):
        on_day = navsplice.read_track(path, "egi", time_format="iso8601", day=day)
        assert on_day[:, 0].tolist() == [-0.5 / 3600, 0.25 / 3600]


def test_strict_raises_what_the_lenient_reading_lets_through(tmp_path):
    path = write(tmp_path, "oxts.txt", "12.0 1 2 NaN 4 5 6\n11.9 1 2 3 4 5 6\n")
    lenient = navsplice.read_track(path, "oxts")
    assert np.isnan(lenient[0, 3]) and lenient[1, 0] == 11.9
    with pytest.raises(navsplice.Error, match=r"oxts.txt:1: the height is NaN"):
        navsplice.read_track(path, "oxts", strict=True)
    iso = write(tmp_path, "iso.txt", "2024-06-13T12:00:00 1 2 3 4 5 6\n")
    for strict in (False, True):
        with pytest.raises(navsplice.Error, match=r"iso.txt:1: .* is not an ISO 8601 time: no "
                                                  r"time zone"):
            navsplice.read_track(iso, "oxts", time_format="iso8601", strict=strict)
    header = write(tmp_path, "h.csv", "time,latitude,lon,alt,roll,pitch\n12,1,2,3,4,5\n")
    with pytest.raises(navsplice.Error, match=r"h.csv:1: no column for the heading"):
        navsplice.read_track(header, "oxts")
    assert navsplice.read_track(header, "oxts", columns={"heading": None}).tolist() == [
        [12, 1, 2, 3, 4, 5, 0]]


def test_csv_fields_in_quotes_and_names_that_stand_twice(tmp_path):
    # Read by the program's own CSV reader: RFC 4180 quotes (the separator
    # and doubled quotes inside), strict or not; a name that the reading
    # would use, in two columns, unless its column is given by number.
    quoted = write(tmp_path, "q.csv", '"time","Note, ""free""",lat,lon,height,roll,pitch,heading\n'
                                      '12.0,"a, ""b""",1,2,3,4,5,6\n'
                                      '"12.5","",1,2,3,4,5,6\n')
    for strict in (False, True):
        assert navsplice.read_track(quoted, "oxts", strict=strict).tolist() == [
            [12.0, 1, 2, 3, 4, 5, 6], [12.5, 1, 2, 3, 4, 5, 6]]
    twice = write(tmp_path, "t.csv", "time,lat,lon,height,roll,pitch,heading,TIME\n"
                                     "12,1,2,3,4,5,6,0\n")
    with pytest.raises(navsplice.TrackProblemError,
                       match=f"^{re.escape(twice)}"
                             r":1: the column name 'time' stands in columns 1 and 8 "
                             r"\(columns found: time, .*, TIME\); give --oxts-columns "
                             r"time=NUMBER$") as raised:
        navsplice.read_track(twice, "oxts")
    assert (raised.value.path, raised.value.line, raised.value.status) == (twice, 1, 3)
    assert navsplice.read_track(twice, "oxts", columns={"time": 8}).tolist() == [
        [0, 1, 2, 3, 4, 5, 6]]
    broken = write(tmp_path, "b.csv", 'time,lat,lon,height,roll,pitch,heading\n'
                                      '12,1,2,3,4,5,"6\n7"\n')
    with pytest.raises(navsplice.TrackProblemError,
                       match=r"b.csv:2: a quoted field that does not end on its line"):
        navsplice.read_track(broken, "oxts")


def test_bad_keyword_arguments():
    cases = [  # keyword arguments, exception, message
        ({"time_format": "minutes"}, ValueError, "time_format"),
        ({"time_format": "hours", "day": "2024-06-13"}, ValueError, "day is for times"),
        ({"time_format": "gps-week-seconds", "day": "2024-06-13"}, ValueError, "day is for"),
        ({"time_format": "unix", "day": "13.6.2024"}, ValueError, "YYYY-MM-DD"),
        ({"time_format": "unix", "day": 20240613}, TypeError, "day must be"),
        ({"gps_week": -1}, ValueError, "gps_week"),
        ({"gps_week": 1.5}, TypeError, ""),
        ({"columns": ["time"]}, TypeError, "columns"),
        ({"columns": {"speed": "v"}}, ValueError, "not a field"),
        ({"columns": {"time": 1.5}}, TypeError, "column of 'time'"),
        ({"columns": {"time": "a,b"}}, ValueError, "comma"),
    ]
    for keywords, exception, message in cases:
        with pytest.raises(exception, match=message):
            navsplice.read_track(EXAMPLE_OXTS, "oxts", **keywords)
    with pytest.raises(TypeError):
        navsplice.read_track(EXAMPLE_OXTS, "oxts", "iso8601")  # keywords only
