// End-to-end tests of track files that are CSV with a header row: the
// example pair written as CSV (each separator, names of every usual kind,
// columns in another order, given by option) merges to the same bytes as
// the plain files; a column that cannot be found and a bad row end the run
// with their FILE:LINE line.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.hpp"

namespace navsplice_e2e {
namespace {

fs::path examplesRoot() { return casesRoot() / ".." / ".." / ".." / "examples"; }

// The fields stay text and are not turned into numbers, so the CSV files carry exactly the digits
// of the plain ones. Fields are split at white space, which includes the CR of a CR LF line end,
// and blank lines are dropped. One line makes one record here, so the example files must not
// spread a record over two.
std::vector<std::vector<std::string>> recordsOf(const std::string& text) {
  std::vector<std::vector<std::string>> records;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::vector<std::string> record;
    std::string field;
    while (fields >> field) record.push_back(field);
    if (!record.empty()) records.push_back(record);
  }
  return records;
}

// The records as CSV: the header, then each record's fields in the order
// `order` (indices into the record, -1 for a column of text, `textColumn`) joined
// by `separator`, lines ended by `lineEnd`.
std::string csvOf(const std::vector<std::vector<std::string>>& records,
                  const std::vector<std::string>& header, const std::vector<int>& order,
                  char separator, const std::string& lineEnd, const std::string& textColumn = "x") {
  std::string text;
  // The separator goes in front of each name but the first. Names are written as they stand, so a
  // name that holds the separator has to come with its quotes.
  for (std::size_t k = 0; k < header.size(); ++k) text += (k ? std::string(1, separator) : "") + header[k];
  text += lineEnd;
  for (const auto& record : records) {
    // With order {1, 0, -1}, a separator of ';' and the record 12.0 5 6, the row is 5;12.0;x. The
    // header and the order are walked separately, so the caller has to give them the same length.
    for (std::size_t k = 0; k < order.size(); ++k) {
      if (k) text += separator;
      // The index is not checked: each record needs more fields than the largest number in order.
      text += order[k] < 0 ? textColumn : record[static_cast<std::size_t>(order[k])];
    }
    text += lineEnd;
  }
  return text;
}

// What a run left behind, all as text. coo and dif stay empty when there was no navsplice.coo, so
// comparing two of these says something only if a status is checked too.
struct Merge {
  std::string status, out, err, coo, dif;
};

// Runs one pair in a sandbox of its own with fixed settings, 0.5 and 100, so that two merges
// differ just by their files and the extra options. The file names are parameters because the
// messages repeat them.
Merge merge(const std::string& oxtsName, const std::string& oxts, const std::string& egiName,
            const std::string& egi, const std::vector<std::string>& extra = {}) {
  Sandbox sandbox;
  writeFile(sandbox.work() / oxtsName, oxts);
  writeFile(sandbox.work() / egiName, egi);
  std::vector<std::string> arguments{"--egi", egiName, "--oxts", oxtsName, "--gap-threshold",
                                     "0.5", "--time-constant", "100"};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  Merge m;
  m.status = runWithArguments(sandbox, arguments, m.out, m.err).text();
  // No --output-dir is given, so the outputs are looked for in the working folder; navsplice.dif
  // is taken to be there whenever navsplice.coo is.
  if (fs::exists(sandbox.work() / "navsplice.coo")) {
    m.coo = readFile(sandbox.work() / "navsplice.coo");
    m.dif = readFile(sandbox.work() / "navsplice.dif");
  }
  return m;
}

// How to write the example pair as CSV. Each header must be as long as its order, and an order
// entry is the field's place in the plain record counted from 0, or -1 for a column the merge
// should ignore.
struct CsvCase {
  std::string name;
  std::vector<std::string> oxtsHeader;
  std::vector<int> oxtsOrder;
  std::vector<std::string> egiHeader;
  std::vector<int> egiOrder;
  char separator;
  std::string lineEnd;
  std::vector<std::string> options;
  // Must not be a number, so that reading the wrong column cannot go unnoticed. Text holding the
  // separator needs quotes of its own.
  std::string textColumn = "x";  // the field of each column of text
};

TEST(CsvWithHeader, TheExamplePairAsCsvMergesToTheSameBytes) {
  const auto oxts = recordsOf(readFile(examplesRoot() / "oxts.txt"));
  const auto egi = recordsOf(readFile(examplesRoot() / "egi.txt"));
  const Merge plain = merge("oxts.txt", readFile(examplesRoot() / "oxts.txt"), "egi.txt",
                            readFile(examplesRoot() / "egi.txt"));
  // All the cases are compared with this run, so without it there is nothing to go on with.
  ASSERT_EQ("0", plain.status);
  // In the second case the EGI order {0, 7, 1, ...} puts the last field of the plain record
  // second, under ellipsoidal_height. Names match whatever their case, as "UTC" and "pitch=P"
  // show, and column numbers count from 1. Where a name or field occurs twice, the column to be
  // left alone holds text, so choosing it would end the run. The last case gives just height2 for
  // the EGI file; its other columns are still found by their usual names.
  const std::vector<CsvCase> cases{
      {"commas, short names",
       {"time", "lat", "lon", "height", "roll", "pitch", "heading"}, {0, 1, 2, 3, 4, 5, 6},
       {"time", "lat", "lon", "height", "roll", "pitch", "heading", "height2"},
       {0, 1, 2, 3, 4, 5, 6, 7}, ',', "\n", {}},
      {"semicolons, CR LF, long names in another order, quoted",
       {"\"Latitude\"", "GPS_Time", "Longitude", "Altitude", "att1", "ATT2", "Yaw", "Status"},
       {1, 0, 2, 3, 4, 5, 6, -1},
       {"UTC", "ellipsoidal_height", "latitude", "lng", "ele", "att1", "att2", "course"},
       {0, 7, 1, 2, 3, 4, 5, 6}, ';', "\r\n", {}},
      // As spreadsheets save "CSV UTF-8": a byte order mark before the header.
      {"a UTF-8 byte order mark",
       {"\xEF\xBB\xBFtime", "lat", "lon", "height", "roll", "pitch", "heading"},
       {0, 1, 2, 3, 4, 5, 6},
       {"\xEF\xBB\xBFUTC", "lat", "lon", "height", "roll", "pitch", "heading", "height2"},
       {0, 1, 2, 3, 4, 5, 6, 7}, ',', "\r\n", {}},
      // RFC 4180: names and values in quotes, the separator and doubled
      // quotes inside them.
      {"quoted names and a quoted text holding the separator",
       {"\"time\"", "\"lat\"", "\"lon\"", "\"Note, \"\"free\"\" text\"", "\"height\"", "roll",
        "pitch", "\"heading\""},
       {0, 1, 2, -1, 3, 4, 5, 6},
       {"\"time\"", "lat", "lon", "height", "\"Remark; here\"", "roll", "pitch", "heading",
        "height2"},
       {0, 1, 2, 3, -1, 4, 5, 6, 7}, ',', "\r\n", {}, "\"a, \"\"b\"\"; c\""},
      {"quoted names, semicolons, a quoted text holding both separators",
       {"\"time\"", "\"lat\"", "\"lon\"", "\"height\"", "\"roll\"", "\"pitch\"", "\"heading\"",
        "\"a;b\""},
       {0, 1, 2, 3, 4, 5, 6, -1},
       {"time", "lat", "lon", "height", "roll", "pitch", "heading", "height2"},
       {0, 1, 2, 3, 4, 5, 6, 7}, ';', "\n", {}, "\"1,5; 2\""},
      // A name twice is taken when its column is given by number.
      {"a name twice, the column given by number",
       {"time", "lat", "lon", "height", "roll", "pitch", "heading", "TIME"},
       {0, 1, 2, 3, 4, 5, 6, -1},
       {"time", "lat", "lon", "height", "roll", "pitch", "heading", "height2"},
       {0, 1, 2, 3, 4, 5, 6, 7}, ',', "\n", {"--oxts-columns", "time=1"}},
      // Two names of one field: the leftmost column is read, whichever
      // name comes first among the usual ones.
      {"two names of one field, the leftmost read",
       {"time", "latitude", "lon", "height", "roll", "pitch", "heading", "lat"},
       {0, 1, 2, 3, 4, 5, 6, -1},
       {"utc", "lat", "lon", "height", "roll", "pitch", "heading", "height2", "time"},
       {0, 1, 2, 3, 4, 5, 6, 7, -1}, ',', "\n", {}},
      {"tabs, columns given by name and number",
       {"t_h", "a", "b", "c", "r", "p", "y"}, {0, 1, 2, 3, 4, 5, 6},
       {"timestamp", "lat", "long", "alt", "roll", "pitch", "azimuth", "h_ell"},
       {0, 1, 2, 3, 4, 5, 6, 7}, '\t', "\n",
       {"--oxts-columns", "time=t_h,lat=2,lon=b,height=c,roll=r,pitch=P,heading=7",
        "--egi-columns", "height2=h_ell"}},
  };
  for (const CsvCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files of a case share the separator, the line end and the text column; the headers and
    // orders are their own.
    const Merge m = merge(
        "oxts.csv", csvOf(oxts, c.oxtsHeader, c.oxtsOrder, c.separator, c.lineEnd, c.textColumn),
        "egi.csv", csvOf(egi, c.egiHeader, c.egiOrder, c.separator, c.lineEnd, c.textColumn),
        c.options);
    EXPECT_EQ("0", m.status);
    // An empty standard error also means that none of these headers draws a warning.
    EXPECT_EQ("", m.err);
    EXPECT_TRUE(m.coo == plain.coo) << "navsplice.coo differs";
    EXPECT_TRUE(m.dif == plain.dif) << "navsplice.dif differs";
    // Shows that the file was taken as CSV with a header, which equal outputs alone would not
    // prove.
    EXPECT_NE(std::string::npos, m.out.find("oxts.csv: CSV with a header (")) << m.out;
  }
}

// The same track twice, once with a roll column of zeros and once without the column. Equal
// outputs show that none stands for 0 in each record.
TEST(CsvWithHeader, AnAttitudeChannelGivenAsNoneIsReadAsZero) {
  // Three EGI records, as the first gives just a time and two more are needed inside the OXTS
  // span, which here runs from 12.0 to 12.0002.
  const std::string egi = "time,lat,lon,height,roll,pitch,heading,height2\n"
                          "12.0,1,2,3,0,5,6,7\n12.0001,1,2,3,0,5,6,7\n12.0002,1,2,3,0,5,6,7\n";
  const Merge withRoll = merge("oxts.csv",
                               "time,lat,lon,height,roll,pitch,heading\n12.0,1,2,3,0,5,6\n"
                               "12.0001,1,2,3,0,5,6\n12.0002,1,2,3,0,5,6\n",
                               "egi.csv", egi);
  // The option is what lets this file through: a column that is missing without being given as
  // none ends the run, as the first case of the next test shows for the heading.
  const Merge without = merge("oxts.csv",
                              "time,lat,lon,height,pitch,heading\n12.0,1,2,3,5,6\n"
                              "12.0001,1,2,3,5,6\n12.0002,1,2,3,5,6\n",
                              "egi.csv", egi, {"--oxts-columns", "roll=none"});
  EXPECT_EQ("0", without.status) << without.err;
  EXPECT_TRUE(withRoll.coo == without.coo);
}

// An OXTS file that has to be refused, the options it is read with, and the whole of standard
// error, line end included.
struct BadCsv {
  std::string name;
  std::string oxts;
  std::vector<std::string> options;
  std::string err;
};

TEST(CsvWithHeader, AColumnThatCannotBeFoundOrABadRowEndsTheRun) {
  // A well-formed EGI file for all the cases, so that the messages concern oxts.csv alone.
  const std::string egi = "time,lat,lon,height,roll,pitch,heading,height2\n"
                          "12.0,1,2,3,4,5,6,7\n12.0001,1,2,3,4,5,6,7\n";
  const std::string header = "time,lat,lon,height,roll,pitch,heading\n";
  const std::vector<BadCsv> cases{
      {"no heading column", "time,lat,lon,height,roll,pitch\n12.0,1,2,3,4,5\n", {},
       "navsplice: oxts.csv:1: no column for the heading (columns found: time, lat, lon, "
       "height, roll, pitch); give --oxts-columns heading=NAME or =none\n"},
      {"a column named that is not there", header + "12.0,1,2,3,4,5,6\n", {"--oxts-columns", "lat=Breite"},
       "navsplice: oxts.csv:1: --oxts-columns: no column named 'Breite' (columns found: time, "
       "lat, lon, height, roll, pitch, heading)\n"},
      {"a column number past the last", header + "12.0,1,2,3,4,5,6\n", {"--oxts-columns", "lat=8"},
       "navsplice: oxts.csv:1: --oxts-columns: column 8 is not one of the 7 columns (time, lat, "
       "lon, height, roll, pitch, heading)\n"},
      {"the time given as none", header + "12.0,1,2,3,4,5,6\n", {"--oxts-columns", "time=none"},
       "navsplice: oxts.csv: --oxts-columns: only roll, pitch and heading may be none, not "
       "time\n"},
      {"columns given for a file of plain numbers", "12.0 1 2 3 4 5 6\n12.0001 1 2 3 4 5 6\n",
       {"--oxts-columns", "roll=none"},
       "navsplice: oxts.csv: --oxts-columns is given, but the first line holds no column names "
       "separated by commas, semicolons or tabs\n"},
      {"a short row", header + "12.0,1,2,3,4,5,6\n\n12.0001,1,2,3,4,5\n", {},
       "navsplice: oxts.csv:4: 6 fields where the header has 7\n"},
      {"an empty field", header + "12.0,1,,3,4,5,6\n", {},
       "navsplice: oxts.csv:2: '' in column lon (the lon) where a number is expected\n"},
      {"a NaN", header + "12.0,1,2,3,4,5,6\n12.0001,1,2,3,4,NaN,6\n", {},
       "navsplice: oxts.csv:3: the att2 is NaN\n"},
      {"decimal commas in a semicolon file",
       "time;lat;lon;height;roll;pitch;heading\n12,0;1;2;3;4;5;6\n", {},
       "navsplice: oxts.csv:2: '12,0' in column time (the time) where a number is expected "
       "(decimal commas?)\n"},
      {"a quoted decimal comma in a comma file", header + "\"12,0\",1,2,3,4,5,6\n", {},
       "navsplice: oxts.csv:2: '12,0' in column time (the time) where a number is expected "
       "(decimal commas?)\n"},
      // A line break inside quotes is not read.
      {"a quote that does not end on its row", header + "12.0,1,2,3,4,5,6,\"a\nb\"\n", {},
       "navsplice: oxts.csv:2: a quoted field that does not end on its line (a line break "
       "inside quotes is not read)\n"},
      {"a quote that does not end in the header",
       "\"time\",\"lat\",\"lon\",\"height\",\"roll\",\"pitch\",\"heading\n12.0,1,2,3,4,5,6\n", {},
       "navsplice: oxts.csv:1: a quoted field that does not end on its line (a line break "
       "inside quotes is not read)\n"},
      {"text after a closing quote", header + "12.0,1,2,\"3\"4,4,5,6\n", {},
       "navsplice: oxts.csv:2: text after the closing quote of field 4\n"},
      // A name that the reading would use, twice: which column is meant?
      {"a usual name twice", "time,lat,lon,height,roll,pitch,heading,Time\n12.0,1,2,3,4,5,6,0\n",
       {},
       "navsplice: oxts.csv:1: the column name 'time' stands in columns 1 and 8 (columns "
       "found: time, lat, lon, height, roll, pitch, heading, Time); give --oxts-columns "
       "time=NUMBER\n"},
      {"a usual name three times, in quotes", "lat,\"lat\",time,lon,height,roll,pitch,heading,LAT\n"
       "1,1,12.0,2,3,4,5,6,1\n", {},
       "navsplice: oxts.csv:1: the column name 'lat' stands in columns 1, 2 and 9 (columns "
       "found: lat, lat, time, lon, height, roll, pitch, heading, LAT); give --oxts-columns "
       "lat=NUMBER\n"},
      {"a name given twice", "t,lat,lon,height,roll,pitch,heading,t\n12.0,1,2,3,4,5,6,0\n",
       {"--oxts-columns", "time=t"},
       "navsplice: oxts.csv:1: the column name 't' stands in columns 1 and 8 (columns found: t, "
       "lat, lon, height, roll, pitch, heading, t); give --oxts-columns time=NUMBER\n"},
  };
  for (const BadCsv& c : cases) {
    SCOPED_TRACE(c.name);
    const Merge m = merge("oxts.csv", c.oxts, "egi.csv", egi, c.options);
    // Status 3 holds for the whole table, mistakes in --oxts-columns included; they do not end
    // with the 2 of a rejected command line.
    EXPECT_EQ("3", m.status);
    // Compared in full, so a second message or a line pointing to --help would fail here.
    EXPECT_EQ(c.err, m.err);
  }
}

}  // namespace
}  // namespace navsplice_e2e
