// Tests of the text output formats on a small merged track made by hand:
// two EGI runs around draped runs of two gaps (one of a single row), a gap
// into which nothing was draped, rows with a NaN or an infinite value, a
// time past midnight and headings on both sides of 0/360. The files are
// written through writeOutputFiles, as a library caller writes them.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "navsplice/splice.hpp"
#include "support/scratch_files.hpp"
#include "textio/interruption.hpp"

namespace {

using navsplice::ChannelValues;
using navsplice::Gap;
using navsplice::RowFlag;
using navsplice::testsupport::readWholeFile;
using navsplice::testsupport::ScratchDir;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Rows:            runs (flag, gap):
//  E0 E1           EGI
//  D  D(NaN lat)   draped, gap 1
//  E2              EGI, one row
//  D               draped, gap 2, one row
//  E3 E4 E5(inf)   EGI (gap 3 after E3 drapes nothing)
navsplice::SpliceResult handMadeMerge() {
  navsplice::SpliceResult result;
  struct Row {
    // Hours counted from midnight of the settings' date, so values past 24 fall on the next day:
    // with 29 February 2024, 1.25 is written as 01:15 that day and 24.75 as 00:45 on 1 March.
    double time;
    // Latitude, longitude, height, the two attitude angles and heading, in the column order of the
    // csv header.
    ChannelValues values;
    RowFlag flag;
  };
  // The headings are chosen for the fold into 0 to 360: -90 is expected as 270, -180 as 180 and
  // -0.0 as a plain 0, while 360 stays 360. The NaN latitude and the infinite height give one row
  // in each of two runs that has no usable position.
  const Row rows[] = {
      {1.0, {47.5, -122.25, 100.5, 1.5, -2.5, 350}, RowFlag::Egi},
      {1.25, {47.75, -122.5, 101, 1, -2, 10}, RowFlag::Egi},
      {1.5, {48, -122.75, 102, 0.5, -1.5, -90}, RowFlag::Draped},
      {1.75, {kNaN, -123, 103, 0, -1, -0.0}, RowFlag::Draped},
      {2.0, {48.5, -123.25, 104, 0, 0, 180}, RowFlag::Egi},
      {2.25, {48.75, -123.5, 105, 0, 0, -180}, RowFlag::Draped},
      {2.5, {49, -123.75, 106, 0, 0, 360}, RowFlag::Egi},
      {24.75, {49.25, -124, 107, 0, 0, 0.1}, RowFlag::Egi},
      {26.75, {49.5, -124.25, kInf, 0, 0, 0}, RowFlag::Egi},
  };
  // Each row gets exactly one flag, so rows and flags keep the same length. The EGI rows also go
  // into matchedEgi and both difference tracks, which therefore share one index.
  for (const Row& row : rows) {
    result.merged.rows.append(row.time, row.values);
    result.merged.flags.push_back(row.flag);
    if (row.flag == RowFlag::Egi) {
      result.matchedEgi.append(row.time, row.values);
      // The number of EGI rows recorded so far, read before this row is appended. It runs from 0
      // to 5 and makes each row of differences distinct: the row at time 2 has k = 2, hence a raw
      // latitude of 2e-05, a raw heading of -177.5 and a smoothed height of 0.5.
      const double k = static_cast<double>(result.rawDifferences.size());
      result.rawDifferences.append(row.time, {1e-5 * k, -2e-5, 0.5, 0, 0, -179.5 + k});
      result.smoothedDifferences.append(row.time, {1e-5, -2e-5, 0.25 * k, 0, 0, 0.1});
    }
  }
  // Start and end are the times of the EGI rows on either side, and seconds is their distance:
  // (2.0 - 1.25) * 3600 = 2700. egiBefore is the index among the EGI rows of the one that opens
  // the gap, here row 1 at time 1.25.
  Gap first{.start = 1.25, .end = 2.0, .seconds = 2700, .drapedSamples = 2, .egiBefore = 1};
  // North, east, up and heading, in the order of the report's columns.
  first.startCorrection = {1.25, -0.5, 0.25, -1};
  // The heading of 359.5 lies close to a full turn on purpose: the gap report has to print it as
  // it is, not folded to -0.5.
  first.endCorrection = {1, -0.5, 0.5, 359.5};
  first.closingError = 0.75;
  // Neither corrections nor a closing error are set here, which gives the report a row with nine
  // empty fields.
  Gap second{.start = 2.0, .end = 2.5, .seconds = 1800, .drapedSamples = 1, .egiBefore = 2};
  Gap third{.start = 2.5, .end = 24.75, .seconds = 80100, .drapedSamples = 0, .egiBefore = 3};
  // Corrections that are set but zero must be told apart from corrections that are not set: the
  // report prints four zeros for the start of this gap and leaves its end and closing error empty.
  third.startCorrection = {0, 0, 0, 0};
  result.gaps = {first, second, third};
  return result;
}

// Holds the scratch folder of one call to write, so two sets of output can exist in one test
// without overwriting each other, although both use the base name "t".
struct Written {
  ScratchDir folder;
  // The suffix includes its leading dot, as in ".gaps.csv".
  std::string file(const std::string& suffix) { return readWholeFile(folder.path() + "/t" + suffix); }
};

// Writes the hand-made merge in the formats given. A dated run starts on a leap day, so the rows
// past 24 hours must roll over to 1 March and not skip 29 February; an undated run leaves
// settings.date unset.
void write(Written& out, std::vector<std::string> formats, bool dated) {
  navsplice::OutputSettings settings;
  if (dated) settings.date = navsplice::CalendarDate{2024, 2, 29};
  navsplice::writeOutputFiles(handMadeMerge(), out.folder.path(), "t", formats, settings);
}

// Counts the places where part occurs. The search resumes one character after each hit, so
// overlapping hits count as well: "aa" is found twice in "aaa".
std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(CsvFormat, EveryRowWithHeadingsIn0To360AndTheCalendarTime) {
  Written out;
  write(out, {"csv"}, true);
  // Rows that the map formats leave out stay in the csv, with nan and inf written as words. All
  // nine rows are expected, in the order of the track and with the flag 0 for EGI and 1 for
  // draped.
  EXPECT_EQ(out.file(".csv"),
            "time,lat,lon,height,att1,att2,heading,flag,utc\n"
            "1,47.5,-122.25,100.5,1.5,-2.5,350,0,2024-02-29T01:00:00.000Z\n"
            "1.25,47.75,-122.5,101,1,-2,10,0,2024-02-29T01:15:00.000Z\n"
            "1.5,48,-122.75,102,0.5,-1.5,270,1,2024-02-29T01:30:00.000Z\n"
            "1.75,nan,-123,103,0,-1,0,1,2024-02-29T01:45:00.000Z\n"
            "2,48.5,-123.25,104,0,0,180,0,2024-02-29T02:00:00.000Z\n"
            "2.25,48.75,-123.5,105,0,0,180,1,2024-02-29T02:15:00.000Z\n"
            "2.5,49,-123.75,106,0,0,360,0,2024-02-29T02:30:00.000Z\n"
            "24.75,49.25,-124,107,0,0,0.1,0,2024-03-01T00:45:00.000Z\n"
            "26.75,49.5,-124.25,inf,0,0,0,0,2024-03-01T02:45:00.000Z\n");
  const std::string differences = out.file(".differences.csv");
  // The + 1 keeps the line break in the compared text, so an additional column after utc would
  // fail the test.
  EXPECT_EQ(differences.substr(0, differences.find('\n') + 1),
            "time,raw_lat,raw_lon,raw_height,raw_att1,raw_att2,raw_heading,smoothed_lat,"
            "smoothed_lon,smoothed_height,smoothed_att1,smoothed_att2,smoothed_heading,utc\n");
  // One header and the six EGI rows. Draped rows have no EGI record to differ from and so do not
  // appear.
  EXPECT_EQ(count(differences, "\n"), 7u);
  // Heading differences keep their sign.
  EXPECT_NE(differences.find("\n2,2e-05,-2e-05,0.5,0,0,-177.5,1e-05,-2e-05,0.5,0,0,0.1,"
                             "2024-02-29T02:00:00.000Z\n"),
            std::string::npos)
      << differences;
}

TEST(CsvFormat, WithoutADateTheHoursStayNumbers) {
  Written out;
  write(out, {"csv"}, false);
  const std::string track = out.file(".csv");
  // The inner find gives the end of the header, the outer one the end of the first row; the
  // comparison covers exactly these two lines. The utc column is missing from both.
  EXPECT_EQ(track.substr(0, track.find('\n', track.find('\n') + 1) + 1),
            "time,lat,lon,height,att1,att2,heading,flag\n"
            "1,47.5,-122.25,100.5,1.5,-2.5,350,0\n");
  EXPECT_EQ(out.file(".differences.csv").find("utc"), std::string::npos);
}

TEST(GapReport, ARowPerGapWithEmptyFieldsForFiguresThatDoNotExist) {
  Written out;
  write(out, {"gaps"}, true);
  // Gaps are numbered from 1 in the order of result.gaps. The gap without draped samples keeps its
  // row, with a count of 0.
  EXPECT_EQ(out.file(".gaps.csv"),
            "gap,start_time,end_time,seconds,draped_samples,start_north_m,start_east_m,"
            "start_up_m,start_heading_deg,end_north_m,end_east_m,end_up_m,end_heading_deg,"
            "closing_error_m,start_utc,end_utc\n"
            "1,1.25,2,2700,2,1.25,-0.5,0.25,-1,1,-0.5,0.5,359.5,0.75,"
            "2024-02-29T01:15:00.000Z,2024-02-29T02:00:00.000Z\n"
            "2,2,2.5,1800,1,,,,,,,,,,2024-02-29T02:00:00.000Z,2024-02-29T02:30:00.000Z\n"
            "3,2.5,24.75,80100,0,0,0,0,0,,,,,,2024-02-29T02:30:00.000Z,"
            "2024-03-01T00:45:00.000Z\n");
  Written plain;
  write(plain, {"gaps"}, false);
  const std::string report = plain.file(".gaps.csv");
  // Cuts the header at the closing error and compares everything from there to the line end, which
  // shows that no utc column follows when there is no date.
  EXPECT_EQ(report.substr(0, report.find('\n')).substr(report.find(",closing_error_m")),
            ",closing_error_m");
  // Without the two times at the end, the nine empty fields of the second gap are nine commas
  // straight before the line break.
  EXPECT_NE(report.find("\n2,2,2.5,1800,1,,,,,,,,,\n"), std::string::npos) << report;
}

TEST(GeoJsonFormat, AFeaturePerRunPointsForSinglePositions) {
  Written out;
  write(out, {"geojson"}, true);
  // Positions are longitude, latitude, height. The geometry follows the number of placed rows, not
  // the length of the run: the first draped run has two rows but only one finite position, so it
  // becomes a Point with rows_left_out 1. Its times still span the whole run, 1.5 to 1.75,
  // including the row left out. The gap number appears for draped runs only.
  EXPECT_EQ(
      out.file(".geojson"),
      "{\"type\":\"FeatureCollection\",\"features\":[\n"
      "{\"type\":\"Feature\",\"geometry\":{\"type\":\"LineString\",\"coordinates\":[\n"
      "[-122.25,47.5,100.5],\n[-122.5,47.75,101]]},\n"
      "\"properties\":{\"flag\":0,\"first_time\":1,\"last_time\":1.25,\"rows_left_out\":0,"
      "\"first_utc\":\"2024-02-29T01:00:00.000Z\",\"last_utc\":\"2024-02-29T01:15:00.000Z\"}},\n"
      "{\"type\":\"Feature\",\"geometry\":{\"type\":\"Point\",\"coordinates\":\n"
      "[-122.75,48,102]},\n"
      "\"properties\":{\"flag\":1,\"first_time\":1.5,\"last_time\":1.75,\"gap\":1,"
      "\"rows_left_out\":1,"
      "\"first_utc\":\"2024-02-29T01:30:00.000Z\",\"last_utc\":\"2024-02-29T01:45:00.000Z\"}},\n"
      "{\"type\":\"Feature\",\"geometry\":{\"type\":\"Point\",\"coordinates\":\n"
      "[-123.25,48.5,104]},\n"
      "\"properties\":{\"flag\":0,\"first_time\":2,\"last_time\":2,\"rows_left_out\":0,"
      "\"first_utc\":\"2024-02-29T02:00:00.000Z\",\"last_utc\":\"2024-02-29T02:00:00.000Z\"}},\n"
      "{\"type\":\"Feature\",\"geometry\":{\"type\":\"Point\",\"coordinates\":\n"
      "[-123.5,48.75,105]},\n"
      "\"properties\":{\"flag\":1,\"first_time\":2.25,\"last_time\":2.25,\"gap\":2,"
      "\"rows_left_out\":0,"
      "\"first_utc\":\"2024-02-29T02:15:00.000Z\",\"last_utc\":\"2024-02-29T02:15:00.000Z\"}},\n"
      "{\"type\":\"Feature\",\"geometry\":{\"type\":\"LineString\",\"coordinates\":[\n"
      "[-123.75,49,106],\n[-124,49.25,107]]},\n"
      "\"properties\":{\"flag\":0,\"first_time\":2.5,\"last_time\":26.75,\"rows_left_out\":1,"
      "\"first_utc\":\"2024-02-29T02:30:00.000Z\",\"last_utc\":\"2024-03-01T02:45:00.000Z\"}}\n"
      "]}\n");
  Written plain;
  write(plain, {"geojson"}, false);
  const std::string text = plain.file(".geojson");
  // The closing quote is part of the search text, so the "FeatureCollection" at the top is not
  // counted with the five features.
  EXPECT_EQ(count(text, "\"Feature\""), 5u);
  EXPECT_EQ(text.find("utc"), std::string::npos);
}

TEST(KmlFormat, ATrackPerRunInItsStyleWithoutRowsThatCannotBePlaced) {
  Written out;
  write(out, {"kml"}, true);
  const std::string kml = out.file(".kml");
  EXPECT_EQ(kml.substr(0, kml.find("<Document>")),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<kml xmlns=\"http://www.opengis.net/kml/2.2\" "
            "xmlns:gx=\"http://www.google.com/kml/ext/2.2\">\n");
  // Two styles are shared by the five runs, and the two draped runs refer to the one named draped.
  EXPECT_EQ(count(kml, "<Style id="), 2u);
  EXPECT_EQ(count(kml, "<Placemark"), 5u);
  EXPECT_EQ(count(kml, "<gx:Track>"), 5u);
  EXPECT_EQ(count(kml, "<styleUrl>#draped</styleUrl>"), 2u);
  EXPECT_EQ(count(kml, "<altitudeMode>absolute</altitudeMode>"), 5u);
  // Seven of the nine rows have a place: the NaN and the infinite one not.
  EXPECT_EQ(count(kml, "<when>"), 7u);
  EXPECT_EQ(count(kml, "<gx:coord>"), 7u);
  EXPECT_EQ(count(kml, "<gx:angles>"), 7u);
  // The coordinates are longitude, latitude, height. The angles start with the heading folded from
  // -90 to 270, followed by the second attitude value and then the first, the reverse of their
  // order in the track.
  EXPECT_NE(kml.find("<when>2024-02-29T01:30:00.000Z</when>\n"
                     "<gx:coord>-122.75 48 102</gx:coord>\n"
                     "<gx:angles>270 -1.5 0.5</gx:angles>\n"),
            std::string::npos);
  EXPECT_NE(kml.find("<when>2024-03-01T00:45:00.000Z</when>\n"), std::string::npos);
  EXPECT_NE(kml.find("<name>draped samples, gap 2</name>"), std::string::npos);
  // The two runs concerned are the first draped one, with the NaN latitude, and the last EGI one,
  // with the infinite height. The "<" after the 1 keeps counts such as 10 from matching.
  EXPECT_EQ(count(kml, "rows left out (a value not finite or no calendar time) 1<"), 2u);
  EXPECT_TRUE(kml.ends_with("</Document>\n</kml>\n"));
}

TEST(GpxFormat, ASegmentPerRunWithHeightAndTime) {
  Written out;
  write(out, {"gpx"}, true);
  const std::string gpx = out.file(".gpx");
  EXPECT_NE(gpx.find("<gpx version=\"1.1\" creator=\"navsplice\" "
                     "xmlns=\"http://www.topografix.com/GPX/1/1\""),
            std::string::npos);
  EXPECT_EQ(count(gpx, "<trk>"), 1u);
  // One segment for each of the five runs, all inside a single track. The seven points are the
  // nine rows less the two that have no finite position.
  EXPECT_EQ(count(gpx, "<trkseg>"), 5u);
  EXPECT_EQ(count(gpx, "<trkpt "), 7u);
  EXPECT_NE(gpx.find("<trkseg>\n<trkpt lat=\"47.5\" lon=\"-122.25\"><ele>100.5</ele>"
                     "<time>2024-02-29T01:00:00.000Z</time></trkpt>\n"),
            std::string::npos);
  // The flag and gap number are written as elements under the navsplice prefix; the searched text
  // is that of the second gap's run, which has lost no row.
  EXPECT_NE(gpx.find("<navsplice:flag>1</navsplice:flag><navsplice:gap>2</navsplice:gap>"
                     "<navsplice:rows_left_out>0</navsplice:rows_left_out>"),
            std::string::npos);
  EXPECT_EQ(count(gpx, "<navsplice:rows_left_out>1<"), 2u);
  EXPECT_TRUE(gpx.ends_with("</trk>\n</gpx>\n"));
}

TEST(OutputFiles, RefusedFormatsMakeNoFile) {
  const navsplice::SpliceResult result = handMadeMerge();
  struct Case {
    std::vector<std::string> formats;
    bool dated;
  };
  // A format that is not known, listed after a valid one, and then the two formats that need a
  // date without having one. Where csv comes first in the list, it must not be written either: the
  // whole list has to be accepted before a file appears.
  const Case cases[] = {
      {{"csv", "shapefile"}, true},
      {{"csv", "kml"}, false},
      {{"gpx"}, false},
  };
  for (const Case& c : cases) {
    // A new folder for each case, so that a file left by one case cannot hide or cause the failure
    // of another.
    ScratchDir folder;
    navsplice::OutputSettings settings;
    if (c.dated) settings.date = navsplice::CalendarDate{2024, 3, 1};
    EXPECT_THROW(navsplice::writeOutputFiles(result, folder.path(), "t", c.formats, settings),
                 navsplice::Error)
        << c.formats.back();
    EXPECT_TRUE(std::filesystem::is_empty(folder.path())) << c.formats.back();
  }
  ScratchDir folder;
  navsplice::OutputSettings settings;
  // 2023 is not a leap year, so this day does not exist. The date is refused even though csv can
  // be written without any date.
  settings.date = navsplice::CalendarDate{2023, 2, 29};
  EXPECT_THROW(navsplice::writeOutputFiles(result, folder.path(), "t", {{"csv"}}, settings),
               navsplice::Error);
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

// Times that should give the day but gave none (a reading that never read
// a record): kml and gpx fail rather than write tracks without a point.
TEST(OutputFiles, AFormatThatFindsNoDayFails) {
  ScratchDir folder;
  // An OXTS record has seven numbers; the EGI record below has an eighth, the second height.
  const std::string oxtsPath = folder.writeFile("1709251200 47 8 100 0 0 10\n");
  const std::string egiPath = folder.writeFile("1709251200 47 8 100 0 0 10 100\n");
  const navsplice::TrackFile oxts(oxtsPath, navsplice::kOxtsUnit);
  const navsplice::TrackFile egi(egiPath, navsplice::kEgiUnit);
  const navsplice::TrackFileRecords records(oxts, egi, navsplice::TrackReading::Strict, {},
                                            {"unix", "unix", std::nullopt});
  navsplice::OutputSettings settings;
  settings.times = {"unix", "unix", std::nullopt};
  // The settings keep only the address, so records has to live until the last call that uses these
  // settings.
  settings.records = &records;
  // Each format is written on its own, since in a joint call the failure of one would hide whether
  // the other fails too.
  for (const char* format : {"kml", "gpx"}) {
    ScratchDir out;
    EXPECT_THROW(navsplice::writeOutputFiles(handMadeMerge(), out.path(), "t", {{format}}, settings),
                 navsplice::Error)
        << format;
    EXPECT_TRUE(std::filesystem::is_empty(out.path())) << format;
  }
}

// A signal that asks the run to end stops a long file after a block: the
// files of writeOutputFiles are then never put in place.
TEST(OutputFiles, ASignalStopsTheWritingAfterABlock) {
  navsplice::SpliceResult result;
  // The rows are one second apart, and 40,000 of them fill more than two blocks of 16,384, so
  // writing is far from finished when the first block ends.
  for (int k = 0; k < 40000; ++k) {
    result.merged.rows.append(1.0 + k / 3600.0, {47.123456789, -122.123456789, 100.25, 1, 2, 3});
    result.merged.flags.push_back(RowFlag::Egi);
  }
  for (const char* format : {"csv", "geojson"}) {
    ScratchDir folder;
    // The variable is set directly instead of raising a signal, which makes the request pending
    // before the first block and the outcome independent of timing.
    navsplice::textio::pendingInterruption = SIGINT;
    EXPECT_THROW(navsplice::writeOutputFiles(result, folder.path(), "t", {{format}}),
                 navsplice::textio::RunInterrupted)
        << format;
    // This state is shared by the whole process. It has to be cleared before the next write, or
    // the call below and later tests would be stopped as well.
    navsplice::textio::pendingInterruption = 0;
    EXPECT_TRUE(std::filesystem::is_empty(folder.path())) << format;
    // The same folder and name work again once nothing is pending, so the stopped run leaves
    // nothing behind that blocks a new one.
    EXPECT_NO_THROW(navsplice::writeOutputFiles(result, folder.path(), "t", {{format}}));
  }
}

// A merged track whose runs are longer than the rows the formats take at
// once (16,384): an EGI run of 40,000 rows whose first 20,000 cannot be
// placed (NaN latitude), then a draped run of 30,000 rows.
navsplice::SpliceResult longRuns() {
  navsplice::SpliceResult result;
  for (int k = 0; k < 70000; ++k) {
    // Rows 0 to 39,999 are EGI and rows 40,000 to 69,999 draped, which makes two runs.
    const bool draped = k >= 40000;
    const double lat = k < 20000 ? kNaN : 47 + k * 1e-7;
    // One row every 0.01 s from 01:00:00, so a row's number gives its time: row 20,000 is 200 s
    // on, at 01:03:20, with latitude 47.002, longitude -122.002 and height 120. The heading climbs
    // from -180 in steps of 0.05 and starts again every 7,200 rows.
    result.merged.rows.append(1.0 + k / 360000.0, {lat, -122 - k * 1e-7, 100 + k * 1e-3,
                                                   0.5, -0.25, (k % 7200) / 20.0 - 180});
    result.merged.flags.push_back(draped ? RowFlag::Draped : RowFlag::Egi);
  }
  // The gap opens at the last EGI row, number 39,999, which is also its index among the EGI rows
  // because no draped row comes before it.
  result.gaps = {Gap{.start = 1.0 + 39999 / 360000.0, .end = 1.3, .seconds = 100,
                     .drapedSamples = 30000, .egiBefore = 39999}};
  return result;
}

// The lines of a file that start with `prefix`, in order.
std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    // Without a final line break, end is npos and substr takes the rest of the text; the update of
    // at below then ends the loop.
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    // Searching backwards from position 0 can only match at the start of the line, so this is a
    // test for the prefix that does not scan the line.
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

TEST(LongRuns, EveryFormatListsEachRowOnceAndInOrder) {
  Written out;
  navsplice::OutputSettings settings;
  settings.date = navsplice::CalendarDate{2024, 2, 29};
  const std::vector<std::string> formats{"csv", "geojson", "kml", "gpx"};
  navsplice::writeOutputFiles(longRuns(), out.folder.path(), "t", formats, settings);
  const std::string kml = out.file(".kml");
  // Each Placemark's gx:Track lists its placed rows' times, then their
  // coordinates, then their angles: 20,000 + 30,000 rows in all.
  EXPECT_EQ(count(kml, "<Placemark"), 2u);
  const std::vector<std::string> whens = linesStartingWith(kml, "<when>");
  const std::vector<std::string> coords = linesStartingWith(kml, "<gx:coord>");
  const std::vector<std::string> angles = linesStartingWith(kml, "<gx:angles>");
  // The loops and indexes below rely on these sizes, so a wrong one ends the test here.
  ASSERT_EQ(whens.size(), 50000u);
  ASSERT_EQ(coords.size(), 50000u);
  ASSERT_EQ(angles.size(), 50000u);
  EXPECT_EQ(whens[0], "<when>2024-02-29T01:03:20.000Z</when>");  // row 20,000
  EXPECT_EQ(coords[0], "<gx:coord>-122.002 47.002 120</gx:coord>");
  EXPECT_EQ(whens[49999], "<when>2024-02-29T01:11:39.990Z</when>");  // row 69,999
  // Row 40,000, the first draped one.
  const std::size_t firstDrapedWhen = kml.find("<when>2024-02-29T01:06:40.000Z</when>");
  // The last angles before the first draped time belong to the EGI run. They must come before the
  // name of the draped run, which shows that all blocks of the first run were finished before the
  // second Placemark began.
  EXPECT_LT(kml.rfind("<gx:angles>", firstDrapedWhen), kml.find("draped samples"));
  // In each section the times follow the rows.
  for (std::size_t i = 1; i < whens.size(); ++i) ASSERT_LT(whens[i - 1], whens[i]) << i;
  EXPECT_EQ(count(kml, "rows left out (a value not finite or no calendar time) 20000<"), 1u);

  const std::string geojson = out.file(".geojson");
  EXPECT_EQ(count(geojson, "\"LineString\""), 2u);
  EXPECT_EQ(count(geojson, "\n[-122"), 50000u);
  // The first 20,000 rows have no position, so the whole first block of 16,384 yields none. The
  // separator must therefore depend on whether a position was already written, not on the row or
  // block number.
  EXPECT_EQ(geojson.find("[\n,"), std::string::npos) << "a separator before the first position";
  EXPECT_NE(geojson.find("\"rows_left_out\":20000"), std::string::npos);
  EXPECT_EQ(count(out.file(".gpx"), "<trkpt "), 50000u);
  // The csv keeps the rows without a position: 70,000 rows and the header.
  EXPECT_EQ(count(out.file(".csv"), "\n"), 70001u);
}

// The formats written together (one pass over the rows, the differences on
// the second core) give each format's bytes written alone.
TEST(OutputFiles, FormatsWrittenTogetherAreTheFormatsWrittenAlone) {
  for (const auto& result : {handMadeMerge(), longRuns()}) {
    Written together;
    navsplice::OutputSettings settings;
    // Both the joint and the single runs use this date, since kml and gpx are refused without one.
    settings.date = navsplice::CalendarDate{2024, 3, 1};
    const std::vector<std::string> all{"coo", "csv", "geojson", "kml", "gpx", "gaps"};
    navsplice::writeOutputFiles(result, together.folder.path(), "t", all, settings);
    for (const std::string& format : all) {
      Written alone;
      navsplice::writeOutputFiles(result, alone.folder.path(), "t", {{format}}, settings);
      // The result of the lookup is used without a check for null, so each name in the list above
      // has to be a known format. The suffixes cover formats that write two files, such as csv.
      for (const std::string_view suffix : navsplice::findOutputFormat(format)->suffixes) {
        // Comparing inside EXPECT_TRUE keeps a failure message down to the format and suffix;
        // EXPECT_EQ would print both files, which can hold 70,000 rows.
        EXPECT_TRUE(alone.file(std::string(suffix)) == together.file(std::string(suffix)))
            << format << suffix;
      }
    }
  }
}

TEST(OutputFiles, EveryFormatIsListedWithItsFiles) {
  struct Case {
    const char* name;
    std::vector<std::string_view> suffixes;
    bool needsDate;
  };
  const Case cases[] = {
      {"coo", {".coo", ".dif"}, false},      {"csv", {".csv", ".differences.csv"}, false},
      {"geojson", {".geojson"}, false},      {"kml", {".kml"}, true},
      {"gpx", {".gpx"}, true},               {"gaps", {".gaps.csv"}, false},
  };
  for (const Case& c : cases) {
    const navsplice::OutputFormat* format = navsplice::findOutputFormat(c.name);
    // An unknown name is reported as a null pointer, and the checks below read through it, so the
    // test has to stop here in that case.
    ASSERT_NE(format, nullptr) << c.name;
    EXPECT_EQ(format->suffixes, c.suffixes) << c.name;
    EXPECT_EQ(format->needsDate, c.needsDate) << c.name;
  }
}

}  // namespace
