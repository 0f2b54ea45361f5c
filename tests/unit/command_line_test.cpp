// Tests of the command line: the options and their values, what is
// rejected and with which message, and where the output files go.
#include "program/command_line.hpp"

#include "textio/real_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using navsplice::program::CommandLine;
using navsplice::program::parseCommandLine;
using navsplice::program::UsageError;

// Takes the vector by value so that a test can pass a braced list. The list holds the arguments
// alone, without the program name: its first entry is already read as an option. The views own
// nothing, which works here because they point at string literals.
CommandLine parse(std::vector<std::string_view> arguments) { return parseCommandLine(arguments); }

// An empty list is a mode of its own and not an error. Once some options are given, leaving out a
// required one throws, as the rejection cases below show.
TEST(CommandLine, NoArgumentsReadTheControlInput) {
  EXPECT_EQ(parse({}).action, CommandLine::Action::ReadControlInput);
}

TEST(CommandLine, OptionsGiveTheControlInput) {
  // Covers the accepted spellings: either sign, a point with digits on only one side, an exponent
  // in either case, leading zeros and a negative zero. The value is passed as a separate argument,
  // so "-1" also shows that a leading dash after an option that takes a value does not start a new
  // option.
  for (std::string_view plain : {"1", "-1", "+1.", ".5", "1.5e3", "1E-3", "007", "-0.0e+0"}) {
    EXPECT_NO_THROW(parse({"--egi", "e", "--oxts", "o", "--gap-threshold", plain,
                           "--time-constant", "1"}))
        << plain;
  }
  // Mixes both ways to give a value, "--oxts=o.txt" in one argument and the others in two. "-1e2"
  // is read as -1 times 10 to the power 2, hence the -100.0 below.
  const CommandLine line = parse({"--egi", "e.txt", "--oxts=o.txt", "--gap-threshold", "0.5",
                                  "--time-constant", "-1e2", "--height-column", "8",
                                  "--output-dir", "out"});
  EXPECT_EQ(line.action, CommandLine::Action::Run);
  EXPECT_EQ(line.control.egiPath, "e.txt");
  EXPECT_EQ(line.control.oxtsPath, "o.txt");
  EXPECT_EQ(line.control.gapThreshold, 0.5);
  EXPECT_EQ(line.control.drapingTimeConstant, -100.0);
  // The selector is not the column number: column 8 gives 0 and column 4 gives 1.
  EXPECT_EQ(line.control.heightSelector, 0);
  EXPECT_EQ(line.outputDir, "out");
  // The separator is added only where it is needed: "out" gets one, "out/" keeps its own, and an
  // empty directory gets none, since "/navsplice.coo" would point at the root directory.
  EXPECT_EQ(navsplice::program::outputPath(line.outputDir, "navsplice.coo"), "out/navsplice.coo");
  EXPECT_EQ(navsplice::program::outputPath("out/", "navsplice.coo"), "out/navsplice.coo");
  EXPECT_EQ(navsplice::program::outputPath("", "navsplice.coo"), "navsplice.coo");

  // Only the four required options are given, so the height column and the output directory show
  // their defaults.
  const CommandLine byDefault =
      parse({"--egi", "e", "--oxts", "o", "--gap-threshold", "2", "--time-constant", ".5"});
  EXPECT_EQ(byDefault.control.heightSelector, 1);  // column 4
  EXPECT_EQ(byDefault.control.drapingTimeConstant, 0.5);
  EXPECT_EQ(byDefault.outputDir, "");
}

TEST(CommandLine, NumbersAreReadAsTheControlInputReadsThem) {
  // 17 significant digits, further ones dropped without rounding.
  const CommandLine line = parse({"--egi", "e", "--oxts", "o", "--gap-threshold",
                                  "0.123456789012345678999", "--time-constant", "1E-3"});
  // The expected value comes from convertReal and not from a literal, because the compiler would
  // take all 21 digits into account. Keeping 17 leaves 0.12345678901234567 and drops 8999, where
  // rounding would have ended in 68.
  double expected = 0.0;
  navsplice::textio::convertReal("0.123456789012345678999", expected);
  EXPECT_EQ(line.control.gapThreshold, expected);
  EXPECT_EQ(line.control.drapingTimeConstant, 0.001);
}

TEST(CommandLine, HelpAndVersionWinOverEverythingElse) {
  // "-h" stands where the value of --egi belongs and still asks for help. The next two lines do
  // the same with an unknown option before the request and a stray argument after it.
  EXPECT_EQ(parse({"--egi", "-h"}).action, CommandLine::Action::Help);
  EXPECT_EQ(parse({"--bogus", "--help"}).action, CommandLine::Action::Help);
  EXPECT_EQ(parse({"--version", "x"}).action, CommandLine::Action::Version);
}

// One command line and the complete text of the error it must give, including the "navsplice: "
// prefix.
struct Rejected {
  std::vector<std::string_view> arguments;
  const char* message;
};

// Goes through all cases even after a mismatch, since neither check ends the function. A normal
// return counts as a failure. An exception of another type is not caught here, so it leaves the
// loop and fails the whole test.
void expectRejected(const std::vector<Rejected>& cases) {
  for (const Rejected& c : cases) {
    try {
      parseCommandLine(c.arguments);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const UsageError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

TEST(CommandLine, RejectsWithAMessageNamingTheArgument) {
  // Leaves out --time-constant on purpose: the cases add it with the value under test, and the
  // base on its own gives the missing option error.
  const std::vector<std::string_view> base{"--egi", "e", "--oxts", "o", "--gap-threshold", "1"};
  // Appends to a copy, so no case changes the base for the next one.
  auto with = [&](std::vector<std::string_view> more) {
    std::vector<std::string_view> all = base;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  // The texts also fix which error is reported. Two bare file names lack every option too, yet the
  // first stray argument is named. An empty number counts as a given value and not as a missing
  // one. "1e999" is well formed but beyond the largest double, about 1.8e308, so it gets the range
  // message. A repeated option is refused instead of letting the last one win.
  const std::vector<Rejected> cases{
      {{"egi.txt", "oxts.txt"}, "navsplice: unexpected argument 'egi.txt'"},
      {with({"--time-constant", "1", "--bogus"}), "navsplice: unrecognized option '--bogus'"},
      {with({"--time-constant"}), "navsplice: option --time-constant needs a value"},
      {base, "navsplice: missing option --time-constant"},
      {{"--oxts", "o", "--gap-threshold", "1", "--time-constant", "1"},
       "navsplice: missing option --egi"},
      {with({"--time-constant", "0,5"}),
       "navsplice: --time-constant: '0,5' is not a plain decimal number (use a decimal point, "
       "not a comma)"},
      {with({"--time-constant", "1d2"}), "navsplice: --time-constant: '1d2' is not a plain decimal number"},
      {with({"--time-constant", "inf"}), "navsplice: --time-constant: 'inf' is not a plain decimal number"},
      {with({"--time-constant", ""}), "navsplice: --time-constant: '' is not a plain decimal number"},
      {with({"--time-constant", "."}), "navsplice: --time-constant: '.' is not a plain decimal number"},
      {with({"--time-constant", "1e"}), "navsplice: --time-constant: '1e' is not a plain decimal number"},
      {with({"--time-constant", "1.2.3"}), "navsplice: --time-constant: '1.2.3' is not a plain decimal number"},
      {with({"--time-constant", "+-1"}), "navsplice: --time-constant: '+-1' is not a plain decimal number"},
      {with({"--time-constant", "1 "}), "navsplice: --time-constant: '1 ' is not a plain decimal number"},
      {with({"--time-constant", "1e999"}), "navsplice: --time-constant: '1e999' is out of range"},
      {with({"--time-constant", "1", "--height-column", "5"}),
       "navsplice: --height-column: '5' is neither 4 nor 8"},
      {with({"--time-constant", "1", "--egi", "again"}), "navsplice: option --egi given twice"},
      {with({"--time-constant", "1", "--lenient=yes"}),
       "navsplice: option --lenient takes no value"},
      {{"--egi=", "--oxts", "o", "--gap-threshold", "1", "--time-constant", "1"},
       "navsplice: --egi: an empty file name"},
      {{"--egi", "e", "--oxts", "", "--gap-threshold", "1", "--time-constant", "1"},
       "navsplice: --oxts: an empty file name"},
  };
  expectRejected(cases);
}

// The day the calendar times count from comes from one place: --date for
// times in hours or seconds of the day, the times themselves for Unix
// times and GPS week seconds with their week. kml and gpx are refused only
// where neither gives it, before anything is read.
TEST(CommandLine, TheDayComesFromTheDateOrFromTheTimesNeverBoth) {
  // Complete this time, so a rejection below comes from the added options. No time format is set,
  // which means hours, as the first refused message shows.
  const std::vector<std::string_view> base{"--egi", "e", "--oxts", "o", "--gap-threshold", "1",
                                           "--time-constant", "1"};
  auto with = [&](std::vector<std::string_view> more) {
    std::vector<std::string_view> all = base;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  // The csv,geojson case passes without any day, because those formats do not ask for one. The
  // last case gives the two inputs different time formats.
  for (const auto& accepted : {
           with({"--format", "kml,gpx", "--date", "2024-03-01"}),
           with({"--format", "kml", "--time-format", "unix"}),
           with({"--format", "gpx", "--time-format", "gps-week-seconds", "--gps-week", "2318"}),
           with({"--format", "kml", "--time-format", "seconds-of-day", "--date", "2024-03-01"}),
           with({"--format", "csv,geojson", "--time-format", "seconds-of-day"}),
           with({"--format", "csv", "--oxts-time-format", "unix", "--egi-time-format",
                 "seconds-of-day"}),
       }) {
    EXPECT_NO_THROW(parseCommandLine(accepted)) << accepted.back();
  }
  // The first three cases lack a day, and with "csv,gpx" the message names only gpx, the format
  // that needs it. The last three set no --format at all: a --date that conflicts with the OXTS
  // times is refused whatever is written. With week seconds the advice depends on --gps-week: if
  // it is there, --date must go, otherwise the week has to replace it.
  const std::vector<Rejected> refused{
      {with({"--format", "kml"}),
       "navsplice: --format kml needs the day the hours count from: give --date YYYY-MM-DD"},
      {with({"--format", "csv,gpx", "--time-format", "seconds-of-day"}),
       "navsplice: --format gpx needs the day of the seconds of the day: give --date YYYY-MM-DD"},
      {with({"--format", "kml", "--time-format", "gps-week-seconds"}),
       "navsplice: --format kml needs the GPS week of the week seconds: give --gps-week N"},
      {with({"--time-format", "unix", "--date", "2024-03-01"}),
       "navsplice: --date: the OXTS times (unix) give the day; leave --date out"},
      {with({"--time-format", "gps-week-seconds", "--gps-week", "2318", "--date", "2024-03-01"}),
       "navsplice: --date: the OXTS times (gps-week-seconds with --gps-week) give the day; leave "
       "--date out"},
      {with({"--time-format", "gps-week-seconds", "--date", "2024-03-01"}),
       "navsplice: --date: GPS week seconds take the day from their week: give --gps-week N "
       "instead"},
  };
  expectRejected(refused);
}

}  // namespace
