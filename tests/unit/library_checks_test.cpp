// Tests of the library's strict checks: the opt-in strict splice of tracks
// in memory, the check of track files that returns every problem, and the
// failures that are always refused.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "navsplice/formats.hpp"
#include "navsplice/splice.hpp"
#include "support/scratch_files.hpp"

namespace {

using navsplice::SpliceParameters;
using navsplice::TrackProblem;
using navsplice::TrackProblemError;
using navsplice::testsupport::ScratchDir;
using Kind = TrackProblem::Kind;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// OXTS: five samples 1 s apart from 12 h; EGI: a first record and four
// records among them.
std::vector<double> oxtsTrack() {
  // Seven numbers make one OXTS record: the time in hours, then six values that are the same in
  // all five records. A step of k seconds is k / 3600 hours, and record r starts at index r * 7.
  std::vector<double> numbers;
  for (int k = 0; k < 5; ++k) {
    numbers.insert(numbers.end(), {12.0 + k / 3600.0, 1, 2, 3, 4, 5, 6});
  }
  return numbers;
}
// Eight numbers make one EGI record. The times are 0, 0, 1, 2 and 4 s after 12 h, so the first two
// are equal and the spacings after them are 1, 1 and 2 s, whose median is 1 s; the time constant
// tests count on that.
std::vector<double> egiTrack() {
  std::vector<double> numbers;
  for (double k : {0.0, 0.0, 1.0, 2.0, 4.0}) {
    numbers.insert(numbers.end(), {12.0 + k / 3600.0, 1, 2, 3, 4, 5, 6, 7});
  }
  return numbers;
}

// Tests that need the lenient run copy these parameters and clear strict, so that the two runs
// differ in nothing else.
SpliceParameters strictParameters() {
  SpliceParameters parameters;
  parameters.gapThreshold = 1.5;
  parameters.drapingTimeConstant = 2.0;
  parameters.strict = true;
  return parameters;
}

// One change to otherwise sound tracks, and the problem the strict splice must raise for it.
struct MemoryCase {
  const char* name;
  std::size_t track;  // 0: OXTS, 1: EGI
  std::size_t index;  // of the number changed; past the end: appended
  double value;
  const char* file;
  // Tracks in memory have no lines, so this is the record number counted from 1: index / record
  // width + 1. Index 2 * 7 + 3 = 17 gives 17 / 7 + 1 = 3; the appended index 35 gives 35 / 7 + 1 =
  // 6, the unfinished sixth record.
  std::size_t line;
  Kind kind;
};

TEST(StrictSplice, EachFaultOfATrackInMemoryRaisesItsProblem) {
  const std::vector<MemoryCase> cases{
      {"NaN OXTS height", 0, 2 * 7 + 3, kNaN, "OXTS", 3, Kind::NotFinite},
      {"infinite EGI heading", 1, 3 * 8 + 6, -INFINITY, "EGI", 4, Kind::NotFinite},
      {"a time of 100", 0, 0, 100.0, "OXTS", 1, Kind::TimeOutOfRange},
      {"a negative time", 1, 0, -1e-300, "EGI", 1, Kind::TimeOutOfRange},
      {"EGI time backwards", 1, 4 * 8, 12.0 + 1.9999 / 3600.0, "EGI", 5, Kind::TimeBackwards},
      {"a partial OXTS record", 0, 35, 12.5, "OXTS", 6, Kind::PartialRecord},
      {"a partial EGI record", 1, 40, 12.5, "EGI", 6, Kind::PartialRecord},
  };
  for (const MemoryCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so that one case's fault does not reach the next.
    std::vector<double> tracks[2] = {oxtsTrack(), egiTrack()};
    std::vector<double>& changed = tracks[c.track];
    // The partial record cases use the index equal to the size (5 * 7 = 35, 5 * 8 = 40), so their
    // value is appended and leaves a last record of one number.
    if (c.index < changed.size()) {
      changed[c.index] = c.value;
    } else {
      changed.push_back(c.value);
    }
    try {
      navsplice::splice(tracks[0], tracks[1], strictParameters());
      // Reached when the strict splice returns normally. The failure is not fatal, so the
      // remaining checks and cases still run.
      ADD_FAILURE() << "no problem raised";
    } catch (const TrackProblemError& error) {
      EXPECT_EQ(c.file, error.problem().file);
      EXPECT_EQ(c.line, error.problem().line);
      EXPECT_EQ(c.kind, error.problem().kind) << error.what();
    }
    // Not strict: the designed results, whatever they are (a time of 100
    // first is a time inversion there).
    SpliceParameters designed = strictParameters();
    // The same faulty tracks again without the checks: a result or a SpliceStop is accepted, but a
    // TrackProblemError would mean that the checks ran unasked.
    designed.strict = false;
    try {
      navsplice::splice(tracks[0], tracks[1], designed);
    } catch (const TrackProblemError& error) {
      ADD_FAILURE() << "checked without being asked: " << error.what();
    } catch (const navsplice::SpliceStop&) {
    }
  }
}

TEST(StrictSplice, SoundTracksAndTheEdgesOfTheChecksPass) {
  std::vector<double> oxts = oxtsTrack();
  std::vector<double> egi = egiTrack();  // two equal first times: allowed
  // The same gap threshold and time constant as strictParameters(), with strict left at its
  // default, so the comparisons below show that the checks do not alter the result.
  const auto loose = navsplice::splice(oxts, egi, SpliceParameters{1.5, 2.0});
  const auto strict = navsplice::splice(oxts, egi, strictParameters());
  EXPECT_EQ(loose.merged.flags, strict.merged.flags);
  EXPECT_EQ(loose.merged.rows.time, strict.merged.rows.time);
  // A time of 0 and one just below 100 are hours.
  std::vector<double> edges{0, 1, 2, 3, 4, 5, 6, std::nextafter(100.0, 0.0), 1, 2, 3, 4, 5, 6};
  // Times 0, 0 and 50 h, inside the OXTS span. With the OXTS times above they pin the accepted
  // range as 0 <= time < 100: 0 itself passes, and so does the largest double below 100, while
  // exactly 100 is refused in the test before.
  std::vector<double> egiEdges{0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7,
                               50, 1, 2, 3, 4, 5, 6, 7};
  EXPECT_NO_THROW(navsplice::splice(edges, egiEdges, strictParameters()));
}

TEST(LibraryFailures, AHeightColumnOtherThanTheTwoIsAlwaysRefused) {
  for (bool strict : {false, true}) {
    SpliceParameters parameters = strictParameters();
    parameters.strict = strict;
    // The cast makes a value that is neither of the two columns. It must end in an Error whether
    // or not strict is set, since this is a fault of the parameters and not of a track.
    parameters.heightColumn = static_cast<navsplice::HeightColumn>(2);
    EXPECT_THROW(navsplice::splice(oxtsTrack(), egiTrack(), parameters), navsplice::Error);
  }
}

TEST(CheckTrackFiles, ReturnsEveryProblemWithFileLineAndKind) {
  ScratchDir scratch;
  const std::string oxts = scratch.writeFile(
      "12.0 1 2 3 4 5 6\n"
      "12.0001 1 2 NaN 4 5 6\n"
      "\n"
      "12,0002 1 2 3 4 5 6\n"
      "11.9 1 2 3 4 5 6\n"  // backwards from line 1: checked in a file check too
      "12.0003 1 2\n");
  const std::string egi = scratch.writeFile(
      "12.0 1 2 3 4 5 6 7\n"
      "12.00005 1 2 3 4 5 6 x\n"
      "12.00004 1 2 3 4 5 6 7\n"
      "12.00004 1 2 3 4 5 6 7\n");
  const std::vector<TrackProblem> problems = navsplice::checkTrackFiles(oxts, egi);
  struct Expected {
    std::string file;
    std::size_t line;
    Kind kind;
  };
  const std::vector<Expected> expected{
      {oxts, 2, Kind::NotFinite},     {oxts, 4, Kind::WrongCount},
      {oxts, 5, Kind::TimeBackwards}, {oxts, 6, Kind::PartialRecord},
      {egi, 2, Kind::NotANumber},
  };
  // Fatal on purpose: the loop indexes problems by the expected size and would read past the end
  // of a shorter list.
  ASSERT_EQ(expected.size(), problems.size());
  for (std::size_t k = 0; k < expected.size(); ++k) {
    EXPECT_EQ(expected[k].file, problems[k].file) << k;
    EXPECT_EQ(expected[k].line, problems[k].line) << k << ": " << problems[k].text;
    EXPECT_EQ(expected[k].kind, problems[k].kind) << k << ": " << problems[k].text;
  }
  // The third argument limits how many problems are returned: the same files with five problems
  // give one.
  EXPECT_EQ(1u, navsplice::checkTrackFiles(oxts, egi, 1).size());
}

TEST(CheckTrackFiles, SoundFilesHaveNoProblemAndMissingOnesAreUnreadable) {
  ScratchDir scratch;
  // Two things that must not be reported: CRLF line ends, and a last column going from 359.9 to
  // 0.1.
  const std::string oxts = scratch.writeFile("12.0 1 2 3 4 5 359.9\r\n12.0001 1 2 3 4 5 0.1\r\n");
  const std::string egi = scratch.writeFile("12.0 1 2 3 4 5 6 7\n12.0 1 2 3 4 5 6 7\n");
  EXPECT_TRUE(navsplice::checkTrackFiles(oxts, egi).empty());
  // The sound files in the wrong order: the first problem must name the swap itself, whatever else
  // follows it.
  const auto swapped = navsplice::checkTrackFiles(egi, oxts);
  ASSERT_FALSE(swapped.empty());
  EXPECT_EQ(Kind::FilesSwapped, swapped.front().kind);
  const auto missing = navsplice::checkTrackFiles(scratch.path() + "/none.txt", egi);
  ASSERT_EQ(1u, missing.size());
  EXPECT_EQ(Kind::Unreadable, missing.front().kind);
  EXPECT_EQ(0u, missing.front().line);
}

}  // namespace

namespace {

// A time constant so small that the filter's coefficients overflow: the
// smoothing gives the differences back unchanged, never NaN.
TEST(VanishingTimeConstant, TheSmoothedDifferencesAreTheRawOnes) {
  // 1e-310 is subnormal and its reciprocal, 1e310, is beyond the largest double (about 1.8e308).
  // 2.3e-308 is just above the smallest normal double; its reciprocal, about 4.3e307, is still
  // finite, but a small multiple of it overflows.
  for (double tau : {1e-310, 2.3e-308}) {
    SCOPED_TRACE(tau);
    std::vector<double> egi = egiTrack();
    // The second number of the fourth record. Without the change the differences would be
    // constant, and a working filter would return them unchanged too, so the test would show
    // nothing.
    egi[3 * 8 + 1] = 1.5;  // differences that a filter would change
    SpliceParameters parameters{1.5, tau};
    const navsplice::SpliceResult result = navsplice::splice(oxtsTrack(), egi, parameters);
    for (std::size_t c = 0; c < navsplice::kChannelCount; ++c) {
      const auto& raw = result.rawDifferences.channels[c];
      const auto& smoothed = result.smoothedDifferences.channels[c];
      ASSERT_EQ(raw.size(), smoothed.size());
      for (std::size_t k = 0; k < raw.size(); ++k) {
        EXPECT_TRUE(std::isfinite(smoothed[k])) << c << " " << k;
        // Exact equality is asked of 1e-310 alone; for 2.3e-308 the smoothed values need only be
        // finite.
        if (tau < 1e-309) {
          EXPECT_EQ(raw[k], smoothed[k]) << c << " " << k;
        }
      }
    }
    for (const auto& column : result.merged.rows.channels) {
      for (double v : column) EXPECT_TRUE(std::isfinite(v));
    }
  }
}

}  // namespace

namespace {

// The time constant in seconds becomes EGI samples with the median matched
// spacing: here 1, 1 and 2 s, median 1 s; 2, 2 and 4 s spacings give 2 s.
TEST(TimeConstantSeconds, IsTurnedIntoSamplesWithTheMedianEgiSpacing) {
  SpliceParameters inSeconds{1.5, 0.0};
  // Given in seconds, this takes the place of the 0.0 samples above: 3 s / 1 s median spacing = 3
  // samples, the value inSamples gives directly.
  inSeconds.timeConstantSeconds = 3.0;
  SpliceParameters inSamples{1.5, 3.0};
  std::vector<double> egi = egiTrack();
  egi[2 * 8 + 1] = 1.25;  // a difference the smoothing changes
  const auto a = navsplice::splice(oxtsTrack(), egi, inSeconds);
  const auto b = navsplice::splice(oxtsTrack(), egi, inSamples);
  // The median of spacings taken from hours is 1 s within rounding.
  for (std::size_t c = 0; c < navsplice::kChannelCount; ++c) {
    ASSERT_EQ(a.merged.rows.channels[c].size(), b.merged.rows.channels[c].size());
    for (std::size_t k = 0; k < a.merged.rows.channels[c].size(); ++k) {
      // Near 12 h neighbouring doubles are about 1.8e-15 h apart, or 6.4e-12 s, so a tolerance of
      // 1e-9 covers the rounding of the spacing.
      EXPECT_NEAR(a.merged.rows.channels[c][k], b.merged.rows.channels[c][k], 1e-9);
    }
  }
  // Guards the comparison above, which would also hold if neither run smoothed anything: the
  // unchanged value here is 1.0.
  EXPECT_NE(a.merged.rows.channels[0][3], 1.0);  // the smoothing did change it

  navsplice::SpliceOutcome outcome;
  std::vector<double> slow{12.0, 1, 2, 3, 4, 5, 6, 7};
  for (double k : {0.0, 2.0, 4.0, 8.0}) {
    slow.insert(slow.end(), {12.0 + k / 3600.0, 1, 2, 3, 4, 5, 6, 7});
  }
  std::vector<double> longOxts;
  // Nine records from 0 to 8 s, so that the OXTS track reaches the last EGI record.
  for (int k = 0; k <= 8; ++k) longOxts.insert(longOxts.end(), {12.0 + k / 3600.0, 1, 2, 3, 4, 5, 6});
  navsplice::MemoryRecordSource<navsplice::kOxtsRecordWidth> longSource(longOxts);
  navsplice::MemoryRecordSource<navsplice::kEgiRecordWidth> egiSource(slow);
  navsplice::SpliceHooks hooks;
  // The form that takes record sources reports the spacing and the constant it used: 3 s / 2 s =
  // 1.5 samples.
  outcome = navsplice::splice(longSource, egiSource, inSeconds, hooks);
  EXPECT_NEAR(2.0, outcome.medianEgiSpacing, 1e-9);
  EXPECT_NEAR(1.5, outcome.drapingTimeConstant, 1e-9);
}

}  // namespace

namespace {

using navsplice::TrackColumns;
using navsplice::TrackTimes;

struct ExpectedProblem {
  std::string file;
  std::size_t line;
  Kind kind;
};

// Compares in order, so the order of the problems is part of what is tested. ASSERT_EQ needs a
// function returning void, and its failure leaves this helper but not the calling test.
void expectProblems(const std::vector<ExpectedProblem>& expected,
                    const std::vector<TrackProblem>& problems) {
  ASSERT_EQ(expected.size(), problems.size());
  for (std::size_t k = 0; k < expected.size(); ++k) {
    EXPECT_EQ(expected[k].file, problems[k].file) << k;
    EXPECT_EQ(expected[k].line, problems[k].line) << k << ": " << problems[k].text;
    EXPECT_EQ(expected[k].kind, problems[k].kind) << k << ": " << problems[k].text;
  }
}

TEST(CheckTrackFiles, TakesTheColumnsAndTimeBasesAsTheCommandLineDoes) {
  ScratchDir scratch;
  // An INS export as CSV with its own names and ISO 8601 times (the times
  // backwards on line 5: checked in a file check), beside a receiver log in
  // Unix seconds whose times run backwards on line 3.
  const std::string oxts = scratch.writeFile(
      "t;la;lo;h;r;p;y\n"
      "2024-06-13T12:00:00Z;1;2;3;4;5;6\n"
      "2024-06-13T12:00:01Z;1;2;NaN;4;5;6\n"
      "2024-06-13T12:00:02Z;1;2;3;4;5;6\n"
      "2024-06-13T12:00:01.5Z;1;2;3;4;5;6\n");
  // 1718280000 is 2024-06-13 12:00:00 UTC, so this log starts half a second after the first CSV
  // time.
  const std::string egi = scratch.writeFile(
      "1718280000.5 1 2 3 4 5 6 7\n"
      "1718280001 1 2 3 4 5 6 7\n"
      "1718280000.9 1 2 3 4 5 6 7\n");
  const TrackColumns columns{"time=t,lat=la,lon=lo,height=h,roll=r,pitch=p,heading=y", ""};
  const TrackTimes times{"iso8601", "unix", std::nullopt};
  expectProblems({{oxts, 3, Kind::NotFinite},
                  {oxts, 5, Kind::TimeBackwards},
                  {egi, 3, Kind::TimeBackwards}},
                 navsplice::checkTrackFiles(oxts, egi, columns, times));
  // Without the columns the CSV file cannot be read; the other still is.
  expectProblems({{oxts, 1, Kind::Columns}, {egi, 3, Kind::TimeBackwards}},
                 navsplice::checkTrackFiles(oxts, egi, {}, times));
  // Times that cannot be read together are the caller's fault.
  EXPECT_THROW(navsplice::checkTrackFiles(oxts, egi, columns, {"hours", "unix", std::nullopt}),
               navsplice::Error);
  // Both refusals are thrown as an Error and not returned in the list, which holds the faults of
  // the files.
  EXPECT_THROW(navsplice::checkTrackFiles(oxts, egi, columns, {"minutes", "unix", std::nullopt}),
               navsplice::Error);
}

TEST(CheckTrackFiles, TheFormWithoutOptionsReadsCsvWithTheUsualNames) {
  ScratchDir scratch;
  const std::string oxts = scratch.writeFile(
      "time,lat,lon,height,roll,pitch,heading\n12.0,1,2,3,4,5,6\n12.0001,1,2,3,4,5,6\n");
  const std::string egi = scratch.writeFile("12.0 1 2 3 4 5 6 7\n12.00005 1 2 3 4 5 6 7\n");
  // The two files differ in form, a CSV with a header and plain numbers, and are read in one call
  // with no options.
  EXPECT_TRUE(navsplice::checkTrackFiles(oxts, egi).empty());
}

TEST(ReadTrackFile, OneFileAloneCountsFromItsOwnFirstDayOrTheDayGiven) {
  ScratchDir scratch;
  const std::string egi = scratch.writeFile(
      "2024-06-13T23:59:59.5Z 1 2 3 4 5 6 7\n"
      "2024-06-14T00:00:00.25+00:00 1 2 3 4 5 6 7\n");
  navsplice::TrackFileOptions options;
  options.timeFormat = "iso8601";
  const auto alone = navsplice::readTrackFile(egi, navsplice::TrackFileKind::Egi, options);
  ASSERT_EQ(16u, alone.numbers.size());
  // Hours count from midnight of the first record's day, 1718236800, and do not wrap at the next
  // midnight: 0.25 s into the second day is 86400.25 / 3600, a little over 24.
  EXPECT_EQ(86399.5 / 3600.0, alone.numbers[0]);
  EXPECT_EQ(86400.25 / 3600.0, alone.numbers[8]);
  EXPECT_EQ(7.0, alone.numbers[15]);
  EXPECT_EQ(1718236800.0, alone.dayStartUnix);
  EXPECT_EQ("plain numbers", alone.readAs);
  options.dayStartUnix = 1718236800 + 86400;  // the OXTS file's day, say
  const auto onDay = navsplice::readTrackFile(egi, navsplice::TrackFileKind::Egi, options);
  // Counted from the following midnight, the first record lies half a second before it, and its
  // time comes back negative.
  EXPECT_EQ(-0.5 / 3600.0, onDay.numbers[0]);
  EXPECT_EQ(1718323200.0, onDay.dayStartUnix);
  // One hour past midnight does not start a day, so it is refused.
  options.dayStartUnix = 1718236800 + 3600;
  EXPECT_THROW(navsplice::readTrackFile(egi, navsplice::TrackFileKind::Egi, options),
               navsplice::Error);
  // The day start is a midnight again, but times given as seconds of the day do not take one.
  options.timeFormat = "seconds-of-day";
  options.dayStartUnix = 1718236800;
  EXPECT_THROW(navsplice::readTrackFile(egi, navsplice::TrackFileKind::Egi, options),
               navsplice::Error);
}

TEST(ReadTrackFile, TheStrictReadingRaisesWhatTheLenientOneLetsThrough) {
  ScratchDir scratch;
  const std::string csv = scratch.writeFile(
      "timestamp,lat,lon,alt,roll,pitch,yaw\n"
      "12.0,1,2,NaN,4,5,6\n"
      "11.9,1,2,3,4,5,6\n");
  navsplice::TrackFileOptions options;
  options.reading = navsplice::TrackReading::Lenient;
  const auto lenient = navsplice::readTrackFile(csv, navsplice::TrackFileKind::Oxts, options);
  EXPECT_EQ(14u, lenient.numbers.size());
  // The NaN and the time running backwards both come through: two records of seven numbers, with
  // the height of the first at index 3.
  EXPECT_TRUE(std::isnan(lenient.numbers[3]));
  // A position of 0 means that the description begins with this text; what follows it is left
  // open.
  EXPECT_EQ(0u, lenient.readAs.find("CSV with a header (',' separated): time=timestamp"));
  // A plain file of OXTS times that run backwards: the strict reading of a
  // file alone checks their order too.
  const std::string backwards = scratch.writeFile("12 1 2 3 4 5 6\n11.9 1 2 3 4 5 6\n");
  // Called without options, the reading is lenient and returns both records.
  EXPECT_EQ(14u, navsplice::readTrackFile(backwards, navsplice::TrackFileKind::Oxts).numbers.size());
  options.reading = navsplice::TrackReading::Strict;
  for (const auto& [path, kind] : {std::pair{csv, Kind::NotFinite},
                                   std::pair{backwards, Kind::TimeBackwards}}) {
    try {
      navsplice::readTrackFile(path, navsplice::TrackFileKind::Oxts, options);
      ADD_FAILURE() << "no problem raised";
    } catch (const TrackProblemError& error) {
      EXPECT_EQ(2u, error.problem().line);
      EXPECT_EQ(kind, error.problem().kind);
    }
  }
}

}  // namespace
