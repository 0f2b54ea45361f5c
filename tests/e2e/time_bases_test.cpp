// End-to-end tests of the time bases of the command-line form: the example
// recording written in seconds of the day, Unix seconds, GPS week seconds
// and ISO 8601 texts (alone, as CSV with a header and beside a track in
// another base) merges to the same bytes as the hours file; shifted across
// midnight, it merges across it in seconds of the day, Unix seconds and ISO
// 8601 as in hours counting past 24; faults of ISO 8601 files end the run
// with their FILE:LINE line.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.hpp"

namespace navsplice_e2e {
namespace {

fs::path examplesRoot() { return casesRoot() / ".." / ".." / ".." / "examples"; }

// A whole number of days since 1970 (19887 times 86400), so adding hours times 3600 gives the Unix
// time of that hour of the day.
constexpr double kDay = 1718236800.0;  // 2024-06-13 00:00 UTC, a Thursday of GPS week 2318

// The file with each record's time field replaced by time(its text).
std::string retimedText(const std::string& text,
                        const std::function<std::string(const std::string&)>& time) {
  std::istringstream lines(text);
  std::string line, out;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string hours;
    // Lines without a field are dropped, so the result can have fewer lines than the text. The
    // fields are split at white space, which means the text must not be separated by commas.
    if (!(fields >> hours)) continue;
    std::string rest;
    // The rest keeps the space in front of it, so the new time can be joined to it without a
    // separator. The other numbers pass through as text and lose no digit.
    std::getline(fields, rest);
    out += time(hours) + rest + "\n";
  }
  return out;
}

// The file with each record's time t (hours) replaced by time(t), written
// with `decimals` decimals (6 for seconds, 8 for hours: both exact for the
// example's times, which have 8 decimals of hours).
std::string retimed(const std::string& text, const std::function<double(double)>& time,
                    int decimals = 6) {
  // The time goes through a double here, unlike in isoText, which works on the digits. Near 1.7e9
  // doubles lie about 2.4e-7 apart, fine enough for six decimals of a Unix time to come out right.
  return retimedText(text, [&](const std::string& hours) {
    char t[64];
    std::snprintf(t, sizeof t, "%.*f", decimals, time(std::stod(hours)));
    return std::string(t);
  });
}

// The ISO 8601 text of a time in hours from kDay written with 8 decimals
// (so exactly a whole count of 36 microseconds), in local time at
// `offsetMinutes` east of UTC (none: Z), T or a space between date and time.
std::string isoText(const std::string& hours, int offsetMinutes, bool zulu, char separator) {
  const std::size_t point = hours.find('.');
  // Taking the point out turns the hours into a count of 1e-8 h: "16.50003806" gives 1650003806,
  // times 36 is 59400137016 microseconds, or 16:30:00.137016. The text must have a point and all 8
  // decimals; "16.5" would count as 165 units.
  const long long units = std::stoll(hours.substr(0, point) + hours.substr(point + 1, 8));
  // Adding the offset gives the local clock time, and the offset written at the end takes it back,
  // so the instant stays the same: 16:30 UTC at -330 minutes is written 11:00 with -05:30. The sum
  // must not fall below 0, as the divisions below expect a time on or after the first day.
  long long micro = units * 36 + offsetMinutes * 60'000'000LL;
  // Taken before the remainder replaces micro. Hours past 24 move to the next date: 24.5 h is
  // 88200000000 microseconds, so day 1 and 00:30 on 14 June. The month is fixed in the format,
  // which suits times within the rest of June.
  const long long day = micro / 86'400'000'000LL;  // days past 2024-06-13
  micro %= 86'400'000'000LL;
  const long long seconds = micro / 1'000'000;
  char text[80];
  // The sign is written by itself, so hours and minutes must come from the absolute value: -330 /
  // 60 and -330 % 60 are both negative and would each print a minus sign.
  const int offset = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  std::snprintf(text, sizeof text, "2024-06-%02lld%c%02lld:%02lld:%02lld.%06lld", 13 + day,
                separator, seconds / 3600, seconds / 60 % 60, seconds % 60, micro % 1'000'000);
  std::string out = text;
  // With Z no offset is written, so callers pass an offset of 0; another value would name a
  // different instant.
  if (zulu) return out + "Z";
  std::snprintf(text, sizeof text, "%c%02d:%02d", offsetMinutes < 0 ? '-' : '+', offset / 60,
                offset % 60);
  return out + text;
}

// Binds the form of the text and leaves the hours open, which is the shape retimedText and csv
// take. The capture is by value because the function outlives this call's parameters.
std::function<std::string(const std::string&)> iso(int offsetMinutes, bool zulu,
                                                   char separator) {
  return [=](const std::string& hours) { return isoText(hours, offsetMinutes, zulu, separator); };
}

// Both files stay empty strings when the run wrote no navsplice.coo.
struct Merge {
  std::string status, err, coo, dif;
};

// One run in its own sandbox with fixed draping options, so that two merges differ just in their
// input texts and time options. Standard output is not kept. Without --output-dir the results are
// looked for beside the inputs.
Merge merge(const std::string& oxts, const std::string& egi, std::vector<std::string> options) {
  Sandbox sandbox;
  writeFile(sandbox.work() / "oxts.txt", oxts);
  writeFile(sandbox.work() / "egi.txt", egi);
  options.insert(options.end(), {"--egi", "egi.txt", "--oxts", "oxts.txt", "--gap-threshold",
                                 "0.5", "--time-constant", "100"});
  Merge m;
  std::string out;
  m.status = runWithArguments(sandbox, options, out, m.err).text();
  // The presence of navsplice.coo stands for both outputs. A refused run has neither, and its
  // empty coo is what the fault test checks.
  if (fs::exists(sandbox.work() / "navsplice.coo")) {
    m.coo = readFile(sandbox.work() / "navsplice.coo");
    m.dif = readFile(sandbox.work() / "navsplice.dif");
  }
  return m;
}

// Each track has its own conversion, so a case can put the two tracks in different bases.
struct BaseCase {
  std::string name;
  std::function<double(double)> oxtsTime;
  std::function<double(double)> egiTime;
  std::vector<std::string> options;
};

// Merges the hours texts once as the reference, then each case's rewritten texts, and asks for the
// same bytes. The time base of the input must therefore leave no trace in navsplice.coo and
// navsplice.dif.
void expectSameMerges(const std::string& oxts, const std::string& egi,
                      const std::vector<BaseCase>& cases) {
  const Merge hours = merge(oxts, egi, {});
  // An assertion in a helper returns from the helper alone, here before an empty reference could
  // be compared with anything.
  ASSERT_EQ("0", hours.status) << hours.err;
  for (const BaseCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Merge m = merge(retimed(oxts, c.oxtsTime), retimed(egi, c.egiTime), c.options);
    EXPECT_EQ("0", m.status);
    // No warning is allowed either: a base given by option is an ordinary input.
    EXPECT_EQ("", m.err);
    EXPECT_TRUE(m.coo == hours.coo) << "navsplice.coo differs";
    EXPECT_TRUE(m.dif == hours.dif) << "navsplice.dif differs";
  }
}

// Starts again from 0 at midnight, as a clock does: 24.04 h is 86544 s and becomes 144 s. One day
// is taken off at most, so the hours must stay below 48.
double secondsOfDay(double h) {
  const double s = h * 3600.0;
  return s >= 86400.0 ? s - 86400.0 : s;
}
double unixTime(double h) { return kDay + h * 3600.0; }
// GPS weeks begin on Sunday, so Thursday adds four days, and GPS time runs 18 s ahead of UTC on
// this date. For 59400.137016 s of the day this gives 345600 + 18 + 59400.137016 = 405018.137016.
double gpsWeekSeconds(double h) { return 4 * 86400.0 + 18.0 + h * 3600.0; }

// The week number is needed just where week seconds must meet a dated base. Two tracks in week
// seconds share their origin, and EGI seconds of the day can be placed in the day that the OXTS
// week seconds imply, so those cases give no --gps-week.
TEST(TimeBases, TheExampleInEachBaseMergesAsInHours) {
  expectSameMerges(readFile(examplesRoot() / "oxts.txt"), readFile(examplesRoot() / "egi.txt"),
                   {
                       {"seconds of the day", secondsOfDay, secondsOfDay,
                        {"--time-format", "seconds-of-day"}},
                       {"Unix seconds", unixTime, unixTime, {"--time-format", "unix"}},
                       {"GPS week seconds without the week", gpsWeekSeconds, gpsWeekSeconds,
                        {"--time-format", "gps-week-seconds"}},
                       {"an INS export in GPS time beside a receiver log in Unix time",
                        gpsWeekSeconds, unixTime,
                        {"--oxts-time-format", "gps-week-seconds", "--egi-time-format", "unix",
                         "--gps-week", "2318"}},
                       {"GPS time beside seconds of the day", gpsWeekSeconds, secondsOfDay,
                        {"--oxts-time-format", "gps-week-seconds", "--egi-time-format",
                         "seconds-of-day"}},
                   });
}

// The reference counts on past 24, while the seconds of the day fall back to 0 during the track,
// so the reader has to notice the wrap. Unix seconds run on without one and check the same
// instants.
TEST(TimeBases, ATrackAcrossMidnightMergesAcrossIt) {
  // The example moved to 23:57:36 - 00:02:36: hours count past 24.
  const auto shifted = [](const std::string& text) {
    // Eight decimals keep the shifted times on the 1e-8 h grid of the example. With the default
    // six they would be rounded to 0.0036 s.
    return retimed(text, [](double h) { return h + 7.46; }, 8);
  };
  const std::string oxts = shifted(readFile(examplesRoot() / "oxts.txt"));
  const std::string egi = shifted(readFile(examplesRoot() / "egi.txt"));
  expectSameMerges(oxts, egi,
                   {
                       {"seconds of the day", secondsOfDay, secondsOfDay,
                        {"--time-format", "seconds-of-day"}},
                       {"Unix seconds", unixTime, unixTime, {"--time-format", "unix"}},
                   });
}

// The cases hold whole texts instead of conversions, because a CSV file changes the header and the
// separators as well as the times.
TEST(TimeBases, TheExampleWithIsoTimesMergesAsInHours) {
  const std::string oxts = readFile(examplesRoot() / "oxts.txt");
  const std::string egi = readFile(examplesRoot() / "egi.txt");
  const Merge hours = merge(oxts, egi, {});
  ASSERT_EQ("0", hours.status) << hours.err;
  struct IsoCase {
    std::string name;
    std::string oxts, egi;
    std::vector<std::string> options;
  };
  // Units are 1e-8 h, so seconds have 6 decimals. A CSV file: the header,
  // then the time text and the numbers separated by commas.
  const auto csv = [](const std::string& text, const std::string& header,
                      const std::function<std::string(const std::string&)>& time) {
    std::string commas;
    // Each single space becomes a comma before the times are rewritten. The order matters: the ISO
    // text with a space between date and time is put in afterwards, so its space survives.
    for (char c : text) commas += c == ' ' ? ',' : c;
    std::istringstream lines(commas);
    std::string out = header + "\n", line;
    while (std::getline(lines, line)) {
      const std::size_t comma = line.find(',');
      // The part from the comma on keeps its comma, so the time text needs no separator added.
      out += time(line.substr(0, comma)) + line.substr(comma) + "\n";
    }
    return out;
  };
  // Each text carries its own offset, so the two tracks may be in different local times: +01:00
  // beside -05:30 must merge like Z beside Z. The CSV headers use different column names, and
  // neither may be taken for a record.
  const std::vector<IsoCase> cases{
      {"Z, T", retimedText(oxts, iso(0, true, 'T')), retimedText(egi, iso(0, true, 'T')),
       {"--time-format", "iso8601"}},
      {"offsets east and west, a space for the T", retimedText(oxts, iso(60, false, ' ')),
       retimedText(egi, iso(-330, false, 'T')), {"--time-format", "iso8601"}},
      {"CSV with a header", csv(oxts, "timestamp,lat,lon,alt,roll,pitch,yaw", iso(0, true, ' ')),
       csv(egi, "utc,latitude,longitude,height,att1,att2,heading,height_b",
           iso(120, false, 'T')),
       {"--time-format", "iso8601"}},
      {"an INS export in GPS time beside a receiver log in ISO 8601",
       retimed(oxts, gpsWeekSeconds), retimedText(egi, iso(0, true, 'T')),
       {"--oxts-time-format", "gps-week-seconds", "--egi-time-format", "iso8601",
        "--gps-week", "2318"}},
      {"ISO 8601 beside Unix seconds", retimedText(oxts, iso(0, true, 'T')),
       retimed(egi, unixTime), {"--oxts-time-format", "iso8601", "--egi-time-format", "unix"}},
  };
  for (const IsoCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Merge m = merge(c.oxts, c.egi, c.options);
    EXPECT_EQ("0", m.status);
    EXPECT_EQ("", m.err);
    EXPECT_TRUE(m.coo == hours.coo) << "navsplice.coo differs";
    EXPECT_TRUE(m.dif == hours.dif) << "navsplice.dif differs";
  }
}

// Here the date changes at midnight, so the step from 23:59:59 on 13 June to 00:00 on 14 June must
// come out as hours running on past 24.
TEST(TimeBases, IsoTimesAcrossMidnightMergeAsHoursCountingPast24) {
  const auto shifted = [](const std::string& text) {
    // isoText reads exactly eight decimals, so the shifted hours must be written with eight.
    return retimed(text, [](double h) { return h + 7.46; }, 8);
  };
  const std::string oxts = shifted(readFile(examplesRoot() / "oxts.txt"));
  const std::string egi = shifted(readFile(examplesRoot() / "egi.txt"));
  const Merge hours = merge(oxts, egi, {});
  ASSERT_EQ("0", hours.status) << hours.err;
  const Merge m = merge(retimedText(oxts, iso(0, true, 'T')), retimedText(egi, iso(0, true, 'T')),
                        {"--time-format", "iso8601"});
  EXPECT_EQ("0", m.status);
  EXPECT_EQ("", m.err);
  EXPECT_TRUE(m.coo == hours.coo);
  EXPECT_TRUE(m.dif == hours.dif);
}

// Expected status and the whole of standard error for one faulty pair of files.
struct IsoFault {
  std::string name;
  std::string oxts, egi;
  std::vector<std::string> options;
  std::string status, err;
};

TEST(TimeBases, EveryFaultOfAnIsoFileEndsWithItsLine) {
  const std::string oxts =
      "2024-06-13T12:00:00Z 1 2 3 4 5 6\n"
      "2024-06-13T12:00:01Z 1 2 3 4 5 6\n"
      "2024-06-13T12:00:02Z 1 2 3 4 5 6\n";
  const std::string egi =
      "2024-06-13T12:00:00.5Z 1 2 3 4 5 6 7\n"
      "2024-06-13T12:00:01.0Z 1 2 3 4 5 6 7\n"
      "2024-06-13T12:00:01.0Z 1 2 3 4 5 6 7\n"
      "2024-06-13T12:00:01.5Z 1 2 3 4 5 6 7\n";
  const std::vector<std::string> both{"--time-format", "iso8601"};
  // Replaces line n, counted from 1. Each line comes back with a line feed, whether or not the
  // last one had it.
  const auto line = [](const std::string& text, int n, const std::string& replacement) {
    std::istringstream lines(text);
    std::string out, l;
    for (int k = 1; std::getline(lines, l); ++k) out += (k == n ? replacement : l) + "\n";
    return out;
  };
  // With the time in front the line has 31 fields, beyond the 27 at which the message gives up
  // exact counting.
  std::string many;  // 30 numbers
  for (int k = 0; k < 30; ++k) many += " 1";
  const std::vector<IsoFault> cases{
      {"no time zone", line(oxts, 2, "2024-06-13T12:00:01 1 2 3 4 5 6"), egi, both, "3",
       "navsplice: oxts.txt:2: '2024-06-13T12:00:01' is not an ISO 8601 time: no time zone (Z "
       "or an offset +hh:mm after the time; local times are not taken) (see --time-format)\n"},
      {"not a day", oxts, line(egi, 3, "2024-06-31T12:00:01Z 1 2 3 4 5 6 7"), both, "3",
       "navsplice: egi.txt:3: '2024-06-31T12:00:01Z' is not an ISO 8601 time: not a day of the "
       "calendar (see --time-format)\n"},
      {"hours where ISO 8601 times are asked for", "12.0 1 2 3 4 5 6\n12.1 1 2 3 4 5 6\n", egi,
       both, "3",
       "navsplice: oxts.txt:1: '12.0' is not an ISO 8601 time: expected "
       "YYYY-MM-DDThh:mm:ss[.f]Z or an offset +hh:mm (see --time-format)\n"},
      {"ISO 8601 times where hours are asked for", oxts, egi, {}, "3",
       "navsplice: oxts.txt:1: '2024-06-13T12:00:00Z' where a number is expected (an ISO 8601 "
       "time? see --time-format iso8601)\n"},
      {"a NaN value", line(oxts, 3, "2024-06-13T12:00:02Z 1 2 NaN 4 5 6"), egi, both, "3",
       "navsplice: oxts.txt:3: the height is NaN\n"},
      {"a number short", oxts, line(egi, 2, "2024-06-13T12:00:01.0Z 1 2 3 4 5 6"), both, "3",
       "navsplice: egi.txt:2: 7 numbers where an EGI record has 8\n"},
      {"a line of many numbers (the time counts as one)",
       line(oxts, 2, "2024-06-13T12:00:01Z" + many),
       egi, both, "3", "navsplice: oxts.txt:2: more than 27 numbers where an OXTS record has 7\n"},
      {"a cut last line", oxts + "2024-06-13T12:00:03Z 1 2", egi, both, "3",
       "navsplice: oxts.txt:4: the last line holds 3 of the 7 numbers of an OXTS record (a cut "
       "file?)\n"},
      {"EGI times backwards by a millisecond", oxts,
       line(egi, 3, "2024-06-13T13:00:00.999+01:00 1 2 3 4 5 6 7"), both, "3",
       "navsplice: egi.txt:3: the time runs backwards, to 12.000277500000001 h from "
       "12.000277777777777 h on the time line (EGI times must not decrease)\n"},
      {"OXTS times backwards: the designed stop", line(oxts, 3, "2024-06-13T12:00:00.5Z 1 2 3 4 5 6"),
       egi, both, "1",
       " *** time inversion\r\nnavsplice: oxts.txt:3: the time runs backwards from 12.00027778 "
       "to 12.00013889 h\n"},
  };
  for (const IsoFault& c : cases) {
    SCOPED_TRACE(c.name);
    const Merge m = merge(c.oxts, c.egi, c.options);
    EXPECT_EQ(c.status, m.status);
    EXPECT_EQ(c.err, m.err);
    // Unlike in the strict reading test there is no former output, so an empty string means that
    // no navsplice.coo was written.
    EXPECT_EQ("", m.coo);
  }
  // --lenient reads ISO 8601 files a record a line too, the values not
  // checked: a NaN goes through as the designed reader lets it.
  std::vector<std::string> lenient = both;
  lenient.push_back("--lenient");
  // The same NaN ends the strict run with status 3 in the cases above; here the run must finish
  // and stay silent.
  const Merge nan = merge(line(oxts, 3, "2024-06-13T12:00:02Z 1 2 NaN 4 5 6"), egi, lenient);
  EXPECT_EQ("0", nan.status) << nan.err;
  EXPECT_EQ("", nan.err);
  // Being lenient covers the values, not the time texts: a time without a zone names no instant,
  // so the run still ends with status 3.
  const Merge bad = merge(line(oxts, 2, "2024-06-13T12:00:01 1 2 3 4 5 6"), egi, lenient);
  EXPECT_EQ("3", bad.status);
  // Position 0 means that the message opens standard error; the rest of its wording is checked in
  // the strict cases.
  EXPECT_EQ(0u, bad.err.find("navsplice: oxts.txt:2: '2024-06-13T12:00:01' is not an ISO")) << bad.err;
}

// The files "e" and "o" are never created in the sandbox. A refusal about the options, with status
// 2, therefore shows that they are checked before the inputs are opened.
TEST(TimeBases, UnusableCombinationsAreRefusedBeforeAnythingIsRead) {
  Sandbox sandbox;
  std::string out, err;
  EXPECT_EQ("2", runWithArguments(sandbox,
                                  {"--egi", "e", "--oxts", "o", "--gap-threshold", "1",
                                   "--time-constant", "1", "--oxts-time-format",
                                   "gps-week-seconds", "--egi-time-format", "unix"},
                                  out, err)
                     .text());
  EXPECT_EQ(0u, err.find("navsplice: GPS week seconds beside Unix times need the week")) << err;
  EXPECT_EQ("2", runWithArguments(sandbox,
                                  {"--egi", "e", "--oxts", "o", "--gap-threshold", "1",
                                   "--time-constant", "1", "--time-format", "minutes"},
                                  out, err)
                     .text());
  EXPECT_EQ(0u, err.find("navsplice: --time-format: unknown time format 'minutes'")) << err;
  struct Refused {
    std::vector<std::string> options;
    std::string err;
  };
  // The direction matters: EGI times are counted from the day of the OXTS times. Seconds of the
  // day in the OXTS track beside dated EGI times are refused, even with --gps-week, while the
  // opposite pairing merges in the test above. The last case leaves the OXTS base at its default,
  // hours.
  const std::vector<Refused> refused{
      {{"--oxts-time-format", "gps-week-seconds", "--egi-time-format", "iso8601"},
       "navsplice: GPS week seconds beside ISO 8601 times need the week: give --gps-week N\n"},
      {{"--oxts-time-format", "seconds-of-day", "--egi-time-format", "iso8601"},
       "navsplice: OXTS times in seconds-of-day give no date for EGI times in iso8601 to count "
       "from: give the OXTS times with their date (--oxts-time-format)\n"},
      {{"--oxts-time-format", "seconds-of-day", "--egi-time-format", "unix"},
       "navsplice: OXTS times in seconds-of-day give no date for EGI times in unix to count "
       "from: give the OXTS times with their date (--oxts-time-format)\n"},
      {{"--oxts-time-format", "seconds-of-day", "--egi-time-format", "gps-week-seconds",
        "--gps-week", "2318"},
       "navsplice: OXTS times in seconds-of-day give no date for EGI times in gps-week-seconds "
       "to count from: give the OXTS times with their date (--oxts-time-format)\n"},
      {{"--egi-time-format", "iso8601"},
       "navsplice: OXTS times in hours give no day for EGI times in iso8601 to count from: give "
       "--oxts-time-format too\n"},
  };
  for (const Refused& r : refused) {
    std::vector<std::string> arguments{"--egi", "e", "--oxts", "o", "--gap-threshold", "1",
                                       "--time-constant", "1"};
    arguments.insert(arguments.end(), r.options.begin(), r.options.end());
    EXPECT_EQ("2", runWithArguments(sandbox, arguments, out, err).text());
    // The whole text is compared, so the message must be a single line followed by the pointer to
    // the help.
    EXPECT_EQ(r.err + "Try 'navsplice --help' for more information.\n", err);
  }
}

// The outputs of a run in a time base: every file of the output folder.
struct Outputs {
  std::string status, err;
  // Content by file name, which makes the order in which the folder is read irrelevant.
  std::map<std::string, std::string> files;
  // An absent file reads as empty text, so a search in it fails its check instead of throwing.
  std::string file(const std::string& name) const {
    const auto it = files.find(name);
    return it == files.end() ? std::string() : it->second;
  }
};

// Like merge, but with an output folder apart from the inputs, so that everything found in it was
// written by the run. The files that appear depend on the formats in the options.
Outputs run(const std::string& oxts, const std::string& egi, std::vector<std::string> options) {
  Sandbox sandbox;
  writeFile(sandbox.work() / "oxts.txt", oxts);
  writeFile(sandbox.work() / "egi.txt", egi);
  fs::create_directory(sandbox.work() / "out");
  options.insert(options.end(), {"--egi", "egi.txt", "--oxts", "oxts.txt", "--gap-threshold",
                                 "0.5", "--time-constant", "100", "--output-dir", "out"});
  Outputs o;
  std::string out;
  o.status = runWithArguments(sandbox, options, out, o.err).text();
  for (const auto& entry : fs::directory_iterator(sandbox.work() / "out")) {
    o.files[entry.path().filename().string()] = readFile(entry.path());
  }
  return o;
}

// A plain split at commas, without quoting, which is enough for the columns checked here. Row 0 is
// the header.
std::vector<std::vector<std::string>> csvRows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    std::string field;
    while (std::getline(parts, field, ',')) fields.push_back(field);
    // Reading up to a comma gives no field after the last one, so "a,b," would yield two. The
    // empty third is added to keep the columns of a row in step with the header.
    if (!line.empty() && line.back() == ',') fields.push_back("");
    rows.push_back(fields);
  }
  return rows;
}

// The first field of each line, trailing zeros of the decimals taken off.
std::set<std::string> timesOf(const std::string& track) {
  std::set<std::string> times;
  std::istringstream lines(track);
  std::string line;
  while (std::getline(lines, line)) {
    std::string t = line.substr(0, line.find(' '));
    // Zeros are taken off after a decimal point alone, since "100" must not become "1".
    // "59400.500000" becomes "59400.5", and with nothing but zeros after the point the point goes
    // too. The loop stops at the point at the latest.
    if (t.find('.') != std::string::npos) {
      while (t.back() == '0') t.pop_back();
      if (t.back() == '.') t.pop_back();
    }
    // A set, because the test asks whether a time was read and not how often or where.
    times.insert(t);
  }
  return times;
}

const std::string kAllFormats = "coo,csv,geojson,kml,gpx";

// The calendar times of a GPX file's points, in order.
std::vector<std::string> calendarTimes(const std::string& gpx) {
  std::vector<std::string> times;
  std::size_t at = gpx.find("<time>");
  for (; at != std::string::npos; at = gpx.find("<time>", at + 1)) {
    // Skips the 6 characters of the tag and takes 24, the length of a time such as
    // 2024-06-13T16:30:00.137Z. A time written with another number of decimals would be cut
    // wrongly.
    times.push_back(gpx.substr(at + 6, 24));
  }
  return times;
}

// One recording is run in Unix seconds, week seconds, hours and seconds of the day. The Unix run
// is checked in detail, and the GPX times then tie the dated runs together.
TEST(TimeBases, TheOutputsCarryTheTimesInTheirBaseAndTheCalendarTime) {
  const std::string oxtsHours = readFile(examplesRoot() / "oxts.txt");
  const std::string egiHours = readFile(examplesRoot() / "egi.txt");
  const std::string oxts = retimed(oxtsHours, unixTime);
  const std::string egi = retimed(egiHours, unixTime);
  // Unix times give the day: kml and gpx without --date.
  const Outputs u = run(oxts, egi, {"--time-format", "unix", "--format", kAllFormats});
  ASSERT_EQ("0", u.status) << u.err;
  EXPECT_EQ("", u.err);
  const auto track = csvRows(u.file("navsplice.csv"));
  ASSERT_EQ(track[0], (std::vector<std::string>{"time", "lat", "lon", "height", "att1", "att2",
                                                "heading", "flag", "unix_time", "utc"}));
  // Each row's Unix time is the text its record was read with: EGI rows
  // from the EGI file, draped rows from the OXTS file.
  const std::set<std::string> egiTimes = timesOf(egi), oxtsTimes = timesOf(oxts);
  for (std::size_t i = 1; i < track.size(); ++i) {
    // Stops before columns 8 and 9 are used if a row is short.
    ASSERT_EQ(track[i].size(), 10u) << i;
    // Column 7 is the flag: "0" marks a row taken from the EGI track, another value a draped one.
    // Comparing texts instead of numbers shows that the time was not changed by a trip through
    // hours.
    const std::set<std::string>& read = track[i][7] == "0" ? egiTimes : oxtsTimes;
    ASSERT_TRUE(read.count(track[i][8])) << "row " << i << ": " << track[i][8];
  }
  // The first record is at 59400.137016 s of the day, which is 16:30:00 and 137 ms.
  EXPECT_EQ(track[1][9], "2024-06-13T16:30:00.137Z");
  const auto differences = csvRows(u.file("navsplice.differences.csv"));
  EXPECT_EQ(differences[0].back(), "utc");
  EXPECT_EQ(differences[0][differences[0].size() - 2], "unix_time");
  // The column is found from the length of the header row, one before the last. The first
  // difference must carry the same time text as the first track row.
  EXPECT_EQ(differences[1][differences[0].size() - 2], track[1][8]);
  EXPECT_NE(u.file("navsplice.gaps.csv").find(
                ",closing_error_m,start_unix_time,end_unix_time,start_utc,end_utc\n"),
            std::string::npos);
  // The comma after the value keeps a longer number that begins with the same digits from
  // matching.
  EXPECT_NE(u.file("navsplice.geojson").find("\"first_unix_time\":" + track[1][8] + ","),
            std::string::npos);
  EXPECT_NE(u.file("navsplice.kml").find("<when>2024-06-13T16:30:00.137Z</when>"),
            std::string::npos);

  // The same instants from GPS week seconds with the week, and from hours
  // with the date: the same calendar times in the GPX (the draped positions
  // differ in their last digits: they are interpolated at times that differ
  // as little).
  const Outputs g = run(retimed(oxtsHours, gpsWeekSeconds), retimed(egiHours, gpsWeekSeconds),
                        {"--time-format", "gps-week-seconds", "--gps-week", "2318", "--format",
                         kAllFormats});
  ASSERT_EQ("0", g.status) << g.err;
  EXPECT_EQ(csvRows(g.file("navsplice.csv"))[0][8], "gps_week_seconds");
  // The Unix time less the start of the day is 59400.137016 s; four days and 18 s more give this
  // value.
  EXPECT_EQ(csvRows(g.file("navsplice.csv"))[1][8], "405018.137016");
  // Without the week: no day, but the week seconds as they were read.
  const Outputs w = run(retimed(oxtsHours, gpsWeekSeconds), retimed(egiHours, gpsWeekSeconds),
                        {"--time-format", "gps-week-seconds", "--format", "csv"});
  ASSERT_EQ("0", w.status) << w.err;
  const auto weekRows = csvRows(w.file("navsplice.csv"));
  // Without a week number there is no date, so the base's own column is the last one and no utc
  // column follows it.
  EXPECT_EQ(weekRows[0].back(), "gps_week_seconds");
  EXPECT_EQ(weekRows[1].back(), "405018.137016");
  EXPECT_EQ(csvRows(w.file("navsplice.differences.csv"))[1].back(), "405018.137016");
  const Outputs h = run(oxtsHours, egiHours, {"--date", "2024-06-13", "--format", kAllFormats});
  ASSERT_EQ("0", h.status) << h.err;
  const std::vector<std::string> times = calendarTimes(h.file("navsplice.gpx"));
  // The count guards the comparisons below: without it, files without a single time would compare
  // as equal.
  EXPECT_EQ(times.size(), 3005u);
  EXPECT_TRUE(calendarTimes(u.file("navsplice.gpx")) == times);
  EXPECT_TRUE(calendarTimes(g.file("navsplice.gpx")) == times);
  // The eight track columns and utc, which --date makes possible.
  EXPECT_EQ(csvRows(h.file("navsplice.csv"))[0].size(), 9u);  // hours: no column of a base

  // Seconds of the day give no day: their column alone, the calendar time
  // with --date.
  const std::string oxtsSeconds = retimed(oxtsHours, secondsOfDay);
  const std::string egiSeconds = retimed(egiHours, secondsOfDay);
  const Outputs s1 = run(oxtsSeconds, egiSeconds, {"--time-format", "seconds-of-day", "--format",
                                                   "csv"});
  ASSERT_EQ("0", s1.status) << s1.err;
  EXPECT_EQ(csvRows(s1.file("navsplice.csv"))[0].back(), "seconds_of_day");
  // The text must be the one read, to the sixth decimal, and stand in the last column since no day
  // is known in this run.
  EXPECT_EQ(csvRows(s1.file("navsplice.csv"))[1].back(), "59400.137016");
  const Outputs s2 = run(oxtsSeconds, egiSeconds, {"--time-format", "seconds-of-day", "--date",
                                                   "2024-06-13", "--format", kAllFormats});
  ASSERT_EQ("0", s2.status) << s2.err;
  // With the date given, seconds of the day must reach the same calendar times as the Unix and GPS
  // runs.
  EXPECT_TRUE(calendarTimes(s2.file("navsplice.gpx")) == times);
}

// Two opposite faults: a --date beside times that already carry their day, and a gpx output for
// times that have none. Both are faults of the options and end with status 2.
TEST(TimeBases, KmlAndGpxWithoutAnyDayAreRefusedBeforeAnythingIsOpened) {
  const std::string egi = retimed(readFile(examplesRoot() / "egi.txt"), unixTime);
  const Outputs refused = run(retimed(readFile(examplesRoot() / "oxts.txt"), unixTime), egi,
                              {"--time-format", "unix", "--date", "2024-06-13"});
  EXPECT_EQ("2", refused.status);
  EXPECT_EQ(0u, refused.err.find("navsplice: --date: the OXTS times (unix) give the day"))
      << refused.err;
  // The run helper creates the folder beforehand, so an empty map shows that no output was
  // started.
  EXPECT_TRUE(refused.files.empty());
  const Outputs noDay = run(retimed(readFile(examplesRoot() / "oxts.txt"), secondsOfDay), egi,
                            {"--time-format", "seconds-of-day", "--format", "gpx"});
  EXPECT_EQ("2", noDay.status);
  EXPECT_EQ(0u, noDay.err.find("navsplice: --format gpx needs the day of the seconds of the day"))
      << noDay.err;
  EXPECT_TRUE(noDay.files.empty());
}

}  // namespace
}  // namespace navsplice_e2e

namespace navsplice_e2e {
namespace {

// Drapes once with the constant in seconds, takes the equivalent in samples from the run record,
// drapes again with that number and expects the same track.
TEST(TimeConstantSeconds, DrapesAsTheTimeConstantInSamplesItStands) {
  Sandbox sandbox;
  writeFile(sandbox.work() / "oxts.txt", readFile(examplesRoot() / "oxts.txt"));
  writeFile(sandbox.work() / "egi.txt", readFile(examplesRoot() / "egi.txt"));
  // Separate output folders let both results stand side by side, with one pair of inputs for the
  // two runs.
  fs::create_directory(sandbox.work() / "a");
  fs::create_directory(sandbox.work() / "b");
  const std::vector<std::string> common{"--egi", "egi.txt", "--oxts", "oxts.txt",
                                        "--gap-threshold", "0.5"};
  std::vector<std::string> seconds = common;
  seconds.insert(seconds.end(), {"--time-constant-seconds", "10", "--output-dir", "a"});
  std::string out, err;
  ASSERT_EQ("0", runWithArguments(sandbox, seconds, out, err).text()) << err;
  // 10 s divided by the median spacing of 0.100008 s is 99.992 samples.
  EXPECT_NE(std::string::npos,
            out.find("draping time constant: 10 s = 99.992 EGI samples (median EGI spacing "
                     "0.100008 s)\r\n"))
      << out;
  // The samples as the run record gives them (shortest round-trip text).
  const std::string record = readFile(sandbox.work() / "a" / "navsplice.run.json");
  const std::string key = "\"time_constant_samples\": ";
  const std::size_t at = record.find(key);
  ASSERT_NE(std::string::npos, at) << record;
  // The number is taken as text, from the end of the key to the next comma, and handed on
  // unchanged. Parsing and printing it, or using the rounded 99.992 of the report, could alter the
  // last digits and with them the bytes.
  const std::string samples =
      record.substr(at + key.size(), record.find(',', at) - at - key.size());
  std::vector<std::string> inSamples = common;
  inSamples.insert(inSamples.end(), {"--time-constant", samples, "--output-dir", "b"});
  ASSERT_EQ("0", runWithArguments(sandbox, inSamples, out, err).text()) << err;
  EXPECT_TRUE(readFile(sandbox.work() / "a" / "navsplice.coo") ==
              readFile(sandbox.work() / "b" / "navsplice.coo"));
  // The record must keep the seconds as given beside the derived samples; the comma makes sure
  // that the value is 10 and not a number that starts with it.
  EXPECT_NE(std::string::npos, record.find("\"time_constant_seconds\": 10,")) << record;
}

}  // namespace
}  // namespace navsplice_e2e
