// End-to-end tests of the time bases of the command-line form: the example
// recording written in seconds of the day, Unix seconds and GPS week
// seconds (alone and beside a track in another base) merges to the same
// bytes as the hours file; shifted across midnight, it merges across it in
// seconds of the day and Unix seconds as in hours counting past 24.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.hpp"

namespace navsplice_e2e {
namespace {

// Rewrites a track pair in another time base with retimed, runs the program on it through merge,
// in a sandbox of its own, and has expectSameMerges compare the output bytes with those of the
// same pair in hours. A base is a function from hours to its own times together with the options
// that announce it, so a further base needs only one more BaseCase. The last two tests leave this
// path: one checks option combinations that are refused, the other compares a time constant in
// seconds with its equal in samples.
fs::path examplesRoot() { return casesRoot() / ".." / ".." / ".." / "examples"; }

constexpr double kDay = 1718236800.0;  // 2024-06-13 00:00 UTC, a Thursday of GPS week 2318

// The file with each record's time t (hours) replaced by time(t), written
// with `decimals` decimals (6 for seconds, 8 for hours: both exact for the
// example's times, which have 8 decimals of hours).
std::string retimed(const std::string& text, const std::function<double(double)>& time,
                    int decimals = 6) {
  std::istringstream lines(text);
  std::string line, out;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    double hours = 0.0;
    // A line that does not start with a number, such as a blank one, is dropped. `rest` keeps its
    // leading separator, so everything after the time is copied unchanged.
    if (!(fields >> hours)) continue;
    std::string rest;
    std::getline(fields, rest);
    char t[64];
    // Six decimals are enough for seconds because the smallest step of the hours, 0.00000001 h, is
    // 0.000036 s.
    std::snprintf(t, sizeof t, "%.*f", decimals, time(hours));
    out += t + rest + "\n";
  }
  return out;
}

// `coo` and `dif` stay empty when the run wrote no navsplice.coo.
struct Merge {
  std::string status, err, coo, dif;
};

Merge merge(const std::string& oxts, const std::string& egi, std::vector<std::string> options) {
  Sandbox sandbox;
  writeFile(sandbox.work() / "oxts.txt", oxts);
  writeFile(sandbox.work() / "egi.txt", egi);
  // `options` is a copy, so the caller's case is not changed by what is added. No output folder is
  // given; the outputs are read from the work folder, beside the inputs.
  options.insert(options.end(), {"--egi", "egi.txt", "--oxts", "oxts.txt", "--gap-threshold",
                                 "0.5", "--time-constant", "100"});
  Merge m;
  std::string out;
  m.status = runWithArguments(sandbox, options, out, m.err).text();
  if (fs::exists(sandbox.work() / "navsplice.coo")) {
    m.coo = readFile(sandbox.work() / "navsplice.coo");
    m.dif = readFile(sandbox.work() / "navsplice.dif");
  }
  return m;
}

// Each track has its own function so that the two can be in different bases. `options` must name
// the same bases as the functions produce.
struct BaseCase {
  std::string name;
  std::function<double(double)> oxtsTime;
  std::function<double(double)> egiTime;
  std::vector<std::string> options;
};

void expectSameMerges(const std::string& oxts, const std::string& egi,
                      const std::vector<BaseCase>& cases) {
  const Merge hours = merge(oxts, egi, {});
  // Stops here if the reference run fails; otherwise two failed runs with empty outputs would
  // compare as equal.
  ASSERT_EQ("0", hours.status) << hours.err;
  for (const BaseCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Merge m = merge(retimed(oxts, c.oxtsTime), retimed(egi, c.egiTime), c.options);
    EXPECT_EQ("0", m.status);
    EXPECT_EQ("", m.err);
    EXPECT_TRUE(m.coo == hours.coo) << "navsplice.coo differs";
    EXPECT_TRUE(m.dif == hours.dif) << "navsplice.dif differs";
  }
}

// Takes off one day at most, so it holds for hours from 0 to below 48: 24.04 h is 86544 s and
// becomes 144 s, which is 00:02:24.
double secondsOfDay(double h) {
  const double s = h * 3600.0;
  return s >= 86400.0 ? s - 86400.0 : s;
}
// Near 1.7e9 a double moves in steps of about 2.4e-7, still fine enough for the six decimals that
// retimed writes.
double unixTime(double h) { return kDay + h * 3600.0; }
// GPS weeks start on Sunday, so Thursday begins after 4 whole days; the 18 s are the lead of GPS
// time over UTC on that date. Hour 0 gives 345618.
double gpsWeekSeconds(double h) { return 4 * 86400.0 + 18.0 + h * 3600.0; }

// The week number is passed only where GPS week seconds stand beside Unix times, which carry a
// full date. Beside seconds of the day, or with both tracks in GPS time, the merge must do without
// it.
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

TEST(TimeBases, ATrackAcrossMidnightMergesAcrossIt) {
  // The example moved to 23:57:36 - 00:02:36: hours count past 24.
  const auto shifted = [](const std::string& text) {
    // 7.46 has two decimals, so the shifted times still fit in 8. A record at 16.5 h moves to
    // 23.96 h, before midnight, and one at 16.58 h to 24.04 h, after it.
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

// The sandbox holds no files named e and o, so getting the message about the options, and not one
// about a file, shows that the options are checked first.
TEST(TimeBases, UnusableCombinationsAreRefusedBeforeAnythingIsRead) {
  Sandbox sandbox;
  std::string out, err;
  EXPECT_EQ("2", runWithArguments(sandbox,
                                  {"--egi", "e", "--oxts", "o", "--gap-threshold", "1",
                                   "--time-constant", "1", "--oxts-time-format",
                                   "gps-week-seconds", "--egi-time-format", "unix"},
                                  out, err)
                     .text());
  // Position 0 means that standard error opens with this message.
  EXPECT_EQ(0u, err.find("navsplice: GPS week seconds beside Unix times need the week")) << err;
  EXPECT_EQ("2", runWithArguments(sandbox,
                                  {"--egi", "e", "--oxts", "o", "--gap-threshold", "1",
                                   "--time-constant", "1", "--time-format", "minutes"},
                                  out, err)
                     .text());
  EXPECT_EQ(0u, err.find("navsplice: --time-format: unknown time format 'minutes'")) << err;
}

}  // namespace
}  // namespace navsplice_e2e

namespace navsplice_e2e {
namespace {

// The first run converts 10 s to samples itself. The second is given that number of samples
// directly, and both must write the same navsplice.coo, each in its own folder.
TEST(TimeConstantSeconds, DrapesAsTheTimeConstantInSamplesItStands) {
  Sandbox sandbox;
  writeFile(sandbox.work() / "oxts.txt", readFile(examplesRoot() / "oxts.txt"));
  writeFile(sandbox.work() / "egi.txt", readFile(examplesRoot() / "egi.txt"));
  fs::create_directory(sandbox.work() / "a");
  fs::create_directory(sandbox.work() / "b");
  const std::vector<std::string> common{"--egi", "egi.txt", "--oxts", "oxts.txt",
                                        "--gap-threshold", "0.5"};
  std::vector<std::string> seconds = common;
  seconds.insert(seconds.end(), {"--time-constant-seconds", "10", "--output-dir", "a"});
  std::string out, err;
  ASSERT_EQ("0", runWithArguments(sandbox, seconds, out, err).text()) << err;
  EXPECT_NE(std::string::npos,
            out.find("draping time constant: 10 s = 99.992 EGI samples (median EGI spacing "
                     "0.100008 s)\r\n"))
      << out;
  // The samples as the run record gives them (shortest round-trip text).
  const std::string record = readFile(sandbox.work() / "a" / "navsplice.run.json");
  // The value is taken from the record, up to the next comma, because the report rounds it: 10 /
  // 0.100008 is shown as 99.992. Passing the rounded figure to the second run could change the
  // output bytes.
  const std::string key = "\"time_constant_samples\": ";
  const std::size_t at = record.find(key);
  ASSERT_NE(std::string::npos, at) << record;
  const std::string samples =
      record.substr(at + key.size(), record.find(',', at) - at - key.size());
  std::vector<std::string> inSamples = common;
  inSamples.insert(inSamples.end(), {"--time-constant", samples, "--output-dir", "b"});
  ASSERT_EQ("0", runWithArguments(sandbox, inSamples, out, err).text()) << err;
  EXPECT_TRUE(readFile(sandbox.work() / "a" / "navsplice.coo") ==
              readFile(sandbox.work() / "b" / "navsplice.coo"));
  // The comma is part of the search so that a longer number, such as 100 or 10.5, does not match.
  EXPECT_NE(std::string::npos, record.find("\"time_constant_seconds\": 10,")) << record;
}

}  // namespace
}  // namespace navsplice_e2e
