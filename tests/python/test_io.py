"""navsplice.io: NMEA 0183 and GPX 1.1 logs as tracks."""

import datetime
import functools

import numpy as np
import pytest

import navsplice
from navsplice import io


def sentence(body):
    """A sentence with its correct checksum."""
    return f"${body}*{functools.reduce(lambda a, c: a ^ ord(c), body, 0):02X}"


def gga(time, lat="4727.0000", ns="N", lon="12218.0000", ew="W", quality="1", altitude="100.0",
        separation="-18.5"):
    return sentence(f"GPGGA,{time},{lat},{ns},{lon},{ew},{quality},08,0.9,{altitude},M,"
                    f"{separation},M,,")


def rmc(time, date, course="45.0", status="A"):
    return sentence(f"GNRMC,{time},{status},4727.0000,N,12218.0000,W,10.0,{course},{date},,,A")


def write_log(tmp_path, lines, name="log.nmea"):
    path = tmp_path / name
    path.write_bytes(("\r\n".join(lines) + "\r\n").encode())
    return path


def test_nmea_fixes_channels_and_midnight(tmp_path):
    lines = [
        gga("235959.00"), rmc("235959.00", "311226"), sentence("GPHDT,270.5,T"),
        gga("000000.50", lat="4727.6000", ns="S", lon="00130.0000", ew="E"),
        rmc("000000.50", "010127"),
        sentence("GPVTG,12.5,T,,M,1.0,N,1.9,K,A"),
        gga("000001.50"),                                    # no RMC: same day
    ]
    log = io.read_nmea(write_log(tmp_path, lines))
    assert log.date == datetime.date(2026, 12, 31)
    expected = [
        [23 + 59 / 60 + 59 / 3600, 47.45, -122.3, 100.0, 0, 0, 270.5],
        [24 + 0.5 / 3600, -47.46, 1.5, 100.0, 0, 0, 12.5],
        [24 + 1.5 / 3600, 47.45, -122.3, 100.0, 0, 0, 0.0],
    ]
    assert log.track.shape == (3, 7) and log.track.dtype == np.float64
    np.testing.assert_allclose(log.track, expected, rtol=0, atol=1e-9)
    assert log.read == {"GGA": 3, "RMC": 2, "HDT": 1, "VTG": 1}
    assert log.skipped == {} and log.problems == []
    assert log.missing_channels == ("att1", "att2")
    assert "att1 not in the log, set to 0" in log.notes
    ellipsoid = io.read_nmea(write_log(tmp_path, lines), height="ellipsoid")
    assert ellipsoid.track[0, 3] == pytest.approx(81.5)


def test_nmea_midnight_without_dates(tmp_path):
    log = io.read_nmea(write_log(tmp_path, [gga("235959.00"), gga("000001.00"),
                                            gga("000002.00")]))
    assert log.date is None
    np.testing.assert_allclose(log.track[:, 0], [24 - 1 / 3600, 24 + 1 / 3600, 24 + 2 / 3600])
    assert log.missing_channels == ("att1", "att2", "heading")


def test_nmea_bad_sentences_are_counted_not_fatal(tmp_path):
    good = gga("120000.00")
    lines = [
        good,
        good[:-2] + ("00" if not good.endswith("00") else "01"),   # wrong checksum
        gga("120001.00").split("*")[0],                             # no checksum
        gga("120002.00")[:-2] + "G1",                               # malformed checksum
        gga("120003.00", lat=""),                                   # missing field
        gga("120004.00", quality="0"),                              # no fix
        gga("120005.00", altitude=""),                              # missing field
        gga("1200", ),                                              # bad time
        rmc("120006.00", "321326"),                                 # bad date
        sentence("GPHDT,,T"),                                       # missing field
        sentence("GPGSV,3,1,11,01,02,03,04"),                       # other sentence
        "garbage line",
        gga("120007.00"),
    ]
    log = io.read_nmea(write_log(tmp_path, lines))
    assert len(log.track) == 2
    np.testing.assert_allclose(log.track[:, 0], [12.0, 12 + 7 / 3600])
    assert log.skipped == {
        "checksum mismatch": 1, "no checksum": 1, "malformed checksum": 1,
        "GGA: missing field": 2, "GGA: no fix": 1, "GGA: bad time": 1, "RMC: bad date": 1,
        "HDT: missing field": 1, "other sentence": 1, "not a sentence": 1}
    assert (2, "checksum mismatch") in log.problems and (12, "not a sentence") in log.problems
    assert "skipped" in str(log)


def test_nmea_track_splices_as_egi(tmp_path):
    lines = []
    for tenth in range(0, 600):
        seconds = 12 * 3600 + tenth / 10
        time = f"{int(seconds // 3600):02d}{int(seconds % 3600 // 60):02d}{seconds % 60:05.2f}"
        minutes = f"{27 + tenth * 1e-4:.4f}"
        if tenth % 100 < 70 or tenth % 10 == 0:
            lines += [gga(time, lat="47" + minutes.zfill(7)), sentence("GPHDT,10.0,T")]
    log = io.read_nmea(write_log(tmp_path, lines))
    oxts = log.track.copy()
    egi = log.as_egi()
    assert egi.shape == (len(oxts), 8) and np.array_equal(egi[:, 7], egi[:, 3])
    assert np.array_equal(log.as_egi(height_b=5.0)[:, 7], np.full(len(oxts), 5.0))
    result = navsplice.splice(oxts, egi[::3], gap_threshold=0.5, time_constant=10)
    assert len(result.gaps) > 0


GPX = """<?xml version="1.0" encoding="UTF-8"?>
<gpx version="1.1" creator="test" xmlns="http://www.topografix.com/GPX/1/1">
 <trk><name>a</name>
  <trkseg>
   <trkpt lat="47.45" lon="-122.30"><ele>100.5</ele><time>2026-12-31T23:59:58Z</time></trkpt>
   <trkpt lat="47.46" lon="-122.31"><ele>101.0</ele><time>2026-12-31T23:59:59Z</time></trkpt>
  </trkseg>
  <trkseg>
   <trkpt lat="47.47" lon="-122.32"><ele>102.0</ele><time>2027-01-01T00:00:01Z</time></trkpt>
   <trkpt lat="47.48" lon="-122.33"><ele>103.0</ele></trkpt>
  </trkseg>
 </trk>
 <trk><trkseg>
   <trkpt lat="47.49" lon="-122.34"><time>2027-01-01T02:00:02+02:00</time></trkpt>
   <trkpt lat="47.50" lon="-122.35"><ele>104.0</ele><time>2027-01-01T00:00:03Z</time></trkpt>
 </trkseg></trk>
</gpx>
"""


def test_gpx_segments_in_order(tmp_path):
    path = tmp_path / "track.gpx"
    path.write_text(GPX)
    log = io.read_gpx(path)
    assert log.date == datetime.date(2026, 12, 31)
    np.testing.assert_allclose(log.track[:, 0],
                               [24 - 2 / 3600, 24 - 1 / 3600, 24 + 1 / 3600, 24 + 3 / 3600])
    np.testing.assert_allclose(log.track[:, 1:4], [[47.45, -122.30, 100.5], [47.46, -122.31, 101.0],
                                                   [47.47, -122.32, 102.0], [47.50, -122.35, 104.0]])
    assert log.read == {"tracks": 2, "segments": 3, "points": 4}
    assert log.skipped == {"no time": 1, "no elevation": 1}
    assert log.problems == [(4, "no time"), (5, "no elevation")]
    assert log.missing_channels == ("att1", "att2", "heading")
    assert np.all(log.track[:, 4:] == 0)


def test_gpx_without_elevation_and_not_gpx(tmp_path):
    path = tmp_path / "flat.gpx"
    path.write_text(GPX.replace("<ele>", "<!--").replace("</ele>", "-->"))
    log = io.read_gpx(path)
    assert len(log.track) == 5 and np.all(log.track[:, 3] == 0)
    assert "height" in log.missing_channels
    bad = tmp_path / "bad.gpx"
    bad.write_text("<html>no</html>")
    with pytest.raises(navsplice.Error, match="not a GPX file"):
        io.read_gpx(bad)


def test_nmea_positions_and_numbers_out_of_their_forms_are_skipped(tmp_path):
    # Each of these would have given a fix far from any true position.
    lines = [
        gga("120000.00", lat="9907.0000"),                 # 99 degrees north
        gga("120001.00", lat="-107.0000"),                 # a sign inside the field
        gga("120002.00", lon="18130.0000"),                # 181.5 degrees east
        gga("120003.00", lat="4x27.0000"),                 # a letter in the degrees
        gga("120004.00", altitude="1_000"),                # not an NMEA number
        gga("120005.00", altitude="1e3"),
        gga("120006.00", altitude="inf"),
        gga("120007.00", lat="9000.0000", lon="18000.0000"),  # the poles and 180 are fine
        gga("120008.00"),
    ]
    log = io.read_nmea(write_log(tmp_path, lines))
    np.testing.assert_allclose(log.track[:, 0], [12 + 7 / 3600, 12 + 8 / 3600])
    np.testing.assert_allclose(log.track[0, 1:3], [90.0, -180.0])
    assert log.skipped == {"GGA: bad position": 4, "GGA: malformed field": 2,
                           "GGA: not a finite number": 1}


def test_gpx_points_out_of_range_and_files_that_are_not_text(tmp_path):
    path = tmp_path / "track.gpx"
    path.write_text(GPX.replace('lat="47.46"', 'lat="95"')
                       .replace("<ele>102.0</ele>", "<ele>nan</ele>"))
    log = io.read_gpx(path)
    np.testing.assert_allclose(log.track[:, 0], [24 - 2 / 3600, 24 + 3 / 3600])
    assert log.skipped == {"no time": 1, "no elevation": 1, "bad position": 1,
                           "bad elevation": 1}
    assert (2, "bad position") in log.problems and (3, "bad elevation") in log.problems
    binary = tmp_path / "binary.gpx"
    binary.write_bytes(bytes(range(256)) * 4)
    with pytest.raises(navsplice.Error, match="not a GPX file"):
        io.read_gpx(binary)
