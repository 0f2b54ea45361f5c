"""Reads the output formats of the example pair back with GDAL.

write_formats splices examples/oxts.txt and examples/egi.txt (gap threshold
0.5 s, time constant 100) and writes every format through writeOutputFiles,
with and without a date, and the merged rows with %.17g as a reference.
The program writes every format for the pair in Unix times (no --date: the
times give the day).
GDAL's ogr2ogr turns NAME.csv, NAME.geojson, NAME.kml (LIBKML) and NAME.gpx
(track_points) into CSV with the geometry as text: every consumer must see
as many points as the merged track has rows, with its coordinates (to the
15 significant digits GDAL writes). NAME.coo and NAME.dif must be the bytes
the program writes for the same pair.

usage: gdal_readback.py WRITE_FORMATS NAVSPLICE EXAMPLES_DIR
"""
import csv
import datetime
import filecmp
import fractions
import io
import os
import re
import shutil
import subprocess
import sys
import tempfile

csv.field_size_limit(1 << 30)
DATE = datetime.datetime(2024, 3, 1, tzinfo=datetime.timezone.utc)
FAILURES = []


def check(condition, message):
    if not condition:
        FAILURES.append(message)
    return condition


def close(a, b):
    # GDAL writes 15 significant digits: half a unit of the 15th digit.
    return abs(a - b) <= 5e-15 * max(abs(a), abs(b)) + 1e-300


def ogr_csv(path, *options, layer=None):
    """The layers of `path` (or the one named) as CSV rows (dicts), the geometry as WKT."""
    text = subprocess.run(["ogr2ogr", "-f", "CSV", "/vsistdout/", "-lco", "GEOMETRY=AS_WKT",
                           *options, path, *([layer] if layer else [])],
                          check=True, capture_output=True, text=True).stdout
    return list(csv.DictReader(io.StringIO(text)))


def wkt_positions(wkt):
    """The positions of a POINT or LINESTRING (Z or not), in order."""
    match = re.fullmatch(r"(POINT|LINESTRING)(?: Z)? \((.*)\)", wkt)
    assert match, wkt
    return [tuple(float(v) for v in p.split()) for p in match.group(2).split(",")]


def expected_utc(hours):
    """The date plus the hours, to the millisecond, halves to even (exact)."""
    ms = round(fractions.Fraction(hours) * 3600000)  # round() of a Fraction: halves to even
    return DATE + datetime.timedelta(milliseconds=ms)


def runs_of(rows):
    """(flag, first, last) of each run of rows of equal flag."""
    runs = []
    for i, row in enumerate(rows):
        if runs and runs[-1][0] == row[7]:
            runs[-1][2] = i
        else:
            runs.append([row[7], i, i])
    return runs


def check_positions(label, positions, rows):
    if not check(len(positions) == len(rows),
                 f"{label}: {len(positions)} points, the merged track has {len(rows)} rows"):
        return
    bad = [i for i, (p, r) in enumerate(zip(positions, rows))
           if not (close(p[0], r[2]) and close(p[1], r[1]) and close(p[2], r[3]))]
    check(not bad, f"{label}: {len(bad)} points differ from the merged track, first at row "
                   f"{bad[0] if bad else -1}: {positions[bad[0]] if bad else ''}")


def check_features(label, features, rows, runs, gap_numbers):
    check(len(features) == len(runs), f"{label}: {len(features)} features for {len(runs)} runs")
    positions = []
    for feature in features:
        positions += wkt_positions(feature["WKT"])
    check_positions(label, positions, rows)
    return positions


def main():
    write_formats, program, examples = (os.path.abspath(a) for a in sys.argv[1:4])
    work = tempfile.mkdtemp(prefix="navsplice-formats.")
    try:
        oxts, egi = os.path.join(examples, "oxts.txt"), os.path.join(examples, "egi.txt")
        dated, plain = os.path.join(work, "dated"), os.path.join(work, "plain")
        os.mkdir(dated)
        os.mkdir(plain)
        subprocess.run([write_formats, oxts, egi, "0.5", "100", dated, "nav", "2024-03-01",
                        "coo", "csv", "geojson", "kml", "gpx", "gaps"], check=True)
        subprocess.run([write_formats, oxts, egi, "0.5", "100", plain, "nav", "-",
                        "coo", "csv", "geojson", "gaps"], check=True)

        # The program's own files for the same pair.
        run = os.path.join(work, "run")
        os.mkdir(run)
        for name in ("oxts.txt", "egi.txt", "control.txt"):
            shutil.copy(os.path.join(examples, name), run)
        with open(os.path.join(run, "control.txt"), "rb") as control:
            subprocess.run([program], stdin=control, stdout=subprocess.DEVNULL, cwd=run,
                           env=dict(os.environ, TMP=run), check=True)
        for suffix in ("coo", "dif"):
            for folder in (dated, plain):
                check(filecmp.cmp(os.path.join(run, "navsplice." + suffix),
                                  os.path.join(folder, "nav." + suffix), shallow=False),
                      f"{folder}/nav.{suffix} differs from the program's navsplice.{suffix}")

        with open(os.path.join(dated, "nav.reference.txt")) as reference:
            rows = [[float(v) for v in line.split()] for line in reference]
        runs = runs_of(rows)
        with open(os.path.join(dated, "nav.gaps.csv")) as report:
            gaps = list(csv.DictReader(report))
        draped_gaps = [int(g["gap"]) for g in gaps if int(g["draped_samples"]) > 0]
        check(len(rows) == 3005 and sum(1 for r in rows if r[7] == 1) == 458,
              f"the example's merge has {len(rows)} rows")

        for folder in (dated, plain):
            # GeoJSON: a feature per run, with its flag, times and gap.
            features = ogr_csv(os.path.join(folder, "nav.geojson"))
            check_features(f"{folder}/nav.geojson", features, rows, runs, draped_gaps)
            draped = iter(draped_gaps)
            for feature, (flag, first, last) in zip(features, runs):
                check(int(feature["flag"]) == flag, "geojson: a feature's flag")
                check(float(feature["first_time"]) == rows[first][0] and
                      float(feature["last_time"]) == rows[last][0], "geojson: a feature's times")
                check(feature["gap"] == (str(next(draped)) if flag == 1 else ""),
                      "geojson: a feature's gap")
                check(feature["rows_left_out"] == "0", "geojson: rows left out")
                if folder == dated:
                    check(feature["first_utc"].startswith("2024/03/01 16:"), "geojson: first_utc")

            # CSV: a point per row, with the lon and lat columns.
            points = ogr_csv(os.path.join(folder, "nav.csv"), "-oo", "X_POSSIBLE_NAMES=lon",
                             "-oo", "Y_POSSIBLE_NAMES=lat", "-oo", "Z_POSSIBLE_NAMES=height")
            check_positions(f"{folder}/nav.csv", [wkt_positions(p["WKT"])[0] for p in points],
                            rows)
            columns = ("time", "lat", "lon", "height", "att1", "att2", "heading", "flag")
            for point, row in zip(points, rows):
                values = [float(point[k]) for k in columns]
                expected = row[:6] + [row[6] + 360 if row[6] < 0 else row[6], row[7]]
                if not check(all(close(a, b) for a, b in zip(values, expected)),
                             f"{folder}/nav.csv via GDAL: {values} != {expected}"):
                    break
            # Read as text, every number is the row's double exactly.
            with open(os.path.join(folder, "nav.csv"), newline="") as text:
                table = list(csv.DictReader(text))
            for line, row in zip(table, rows):
                values = [float(line[k]) for k in columns]
                expected = row[:6] + [row[6] + 360 if row[6] < 0 else row[6], row[7]]
                if not check(values == expected, f"{folder}/nav.csv: {values} != {expected}"):
                    break

        # The pair in Unix times, written by the program: the formats read
        # back as the hours' do, the calendar times from the times alone.
        unix = os.path.join(work, "unix")
        os.mkdir(unix)
        os.mkdir(os.path.join(unix, "out"))
        for name in ("oxts.txt", "egi.txt"):
            with open(os.path.join(examples, name)) as hours, \
                    open(os.path.join(unix, name), "w") as seconds:
                for line in hours:
                    fields = line.split()
                    if fields:
                        t = DATE.timestamp() + float(fields[0]) * 3600
                        seconds.write(" ".join(["%.6f" % t] + fields[1:]) + "\n")
        subprocess.run([program, "--egi", "egi.txt", "--oxts", "oxts.txt", "--gap-threshold", "0.5",
                        "--time-constant", "100", "--time-format", "unix", "--format",
                        "coo,csv,geojson,kml,gpx", "--output-dir", "out"],
                       cwd=unix, stdout=subprocess.DEVNULL, env=dict(os.environ, TMP=unix),
                       check=True)
        out = os.path.join(unix, "out")
        # The merge of the pair in Unix times differs from the hours' in the
        # last digits of the draped rows (Unix seconds keep the times to a
        # few 0.1 us): its own rows, read as the program reads them, are
        # the reference.
        subprocess.run([write_formats, os.path.join(unix, "oxts.txt"), os.path.join(unix, "egi.txt"),
                        "0.5", "100", unix, "merged", "-", "--times", "unix"], check=True)
        with open(os.path.join(unix, "merged.reference.txt")) as reference:
            unix_rows = [[float(v) for v in line.split()] for line in reference]
        check(len(unix_rows) == len(rows), "the pair in Unix times merges to as many rows")
        check_features("unix/navsplice.geojson", ogr_csv(os.path.join(out, "navsplice.geojson")),
                       unix_rows, runs, draped_gaps)
        check_features("unix/navsplice.kml", ogr_csv(os.path.join(out, "navsplice.kml")),
                       unix_rows, runs, draped_gaps)
        points = ogr_csv(os.path.join(out, "navsplice.csv"), "-oo", "X_POSSIBLE_NAMES=lon",
                         "-oo", "Y_POSSIBLE_NAMES=lat", "-oo", "Z_POSSIBLE_NAMES=height")
        check_positions("unix/navsplice.csv", [wkt_positions(p["WKT"])[0] for p in points],
                        unix_rows)
        # Each row's unix_time is the text of its record's time.
        read_times = set()
        for name in ("oxts.txt", "egi.txt"):
            with open(os.path.join(unix, name)) as seconds:
                read_times |= {line.split()[0].rstrip("0").rstrip(".") for line in seconds}
        unread = [p["unix_time"] for p in points if p["unix_time"] not in read_times]
        check(not unread, f"unix/navsplice.csv: {len(unread)} unix_time texts not read, "
                          f"{unread[:1]}")
        unix_points = ogr_csv(os.path.join(out, "navsplice.gpx"), layer="track_points")
        check_positions("unix/navsplice.gpx", [wkt_positions(p["WKT"])[0][:2] + (float(p["ele"]),)
                                               for p in unix_points], unix_rows)

        # KML (LIBKML): a track per run; GPX: a segment per run, times to the ms.
        tracks = ogr_csv(os.path.join(dated, "nav.kml"))
        check_features("nav.kml", tracks, rows, runs, draped_gaps)
        check([t["Name"].startswith("draped") for t in tracks] == [r[0] == 1 for r in runs],
              "nav.kml: the tracks' names do not follow the runs")
        points = ogr_csv(os.path.join(dated, "nav.gpx"), layer="track_points")
        check_positions("nav.gpx", [wkt_positions(p["WKT"])[0][:2] + (float(p["ele"]),)
                                    for p in points], rows)
        segment_of_row = [i for i, (_, first, last) in enumerate(runs) for _ in range(first, last + 1)]
        check([int(p["track_seg_id"]) for p in points] == segment_of_row,
              "nav.gpx: the segments do not follow the runs")
        for point, unix_point in zip(points, unix_points):
            if not check(point["time"] == unix_point["time"],
                         f"unix/navsplice.gpx: time {unix_point['time']} for {point['time']}"):
                break
        for point, row in zip(points, rows):
            # GDAL leaves out a fraction of .000.
            text = point["time"].replace("+00", "")
            seen = datetime.datetime.strptime(
                text, "%Y/%m/%d %H:%M:%S.%f" if "." in text else "%Y/%m/%d %H:%M:%S").replace(
                    tzinfo=datetime.timezone.utc)
            if not check(seen == expected_utc(row[0]),
                         f"nav.gpx: time {point['time']} for {row[0]!r} h"):
                break
    finally:
        shutil.rmtree(work)
    for failure in FAILURES:
        print("FAIL:", failure)
    print(f"gdal read-back: {'FAILED' if FAILURES else 'ok'}")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
