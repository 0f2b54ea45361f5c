// Tests of the library's strict checks: the opt-in strict splice of tracks
// in memory, the check of track files that returns every problem, and the
// failures that are always refused.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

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
  std::vector<double> numbers;
  for (int k = 0; k < 5; ++k) {
    numbers.insert(numbers.end(), {12.0 + k / 3600.0, 1, 2, 3, 4, 5, 6});
  }
  return numbers;
}
std::vector<double> egiTrack() {
  std::vector<double> numbers;
  for (double k : {0.0, 0.0, 1.0, 2.0, 4.0}) {
    numbers.insert(numbers.end(), {12.0 + k / 3600.0, 1, 2, 3, 4, 5, 6, 7});
  }
  return numbers;
}

SpliceParameters strictParameters() {
  SpliceParameters parameters;
  parameters.gapThreshold = 1.5;
  parameters.drapingTimeConstant = 2.0;
  parameters.strict = true;
  return parameters;
}

struct MemoryCase {
  const char* name;
  std::size_t track;  // 0: OXTS, 1: EGI
  std::size_t index;  // of the number changed; past the end: appended
  double value;
  const char* file;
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
    std::vector<double> tracks[2] = {oxtsTrack(), egiTrack()};
    std::vector<double>& changed = tracks[c.track];
    if (c.index < changed.size()) {
      changed[c.index] = c.value;
    } else {
      changed.push_back(c.value);
    }
    try {
      navsplice::splice(tracks[0], tracks[1], strictParameters());
      ADD_FAILURE() << "no problem raised";
    } catch (const TrackProblemError& error) {
      EXPECT_EQ(c.file, error.problem().file);
      EXPECT_EQ(c.line, error.problem().line);
      EXPECT_EQ(c.kind, error.problem().kind) << error.what();
    }
    // Not strict: the designed results, whatever they are (a time of 100
    // first is a time inversion there).
    SpliceParameters designed = strictParameters();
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
  const auto loose = navsplice::splice(oxts, egi, SpliceParameters{1.5, 2.0});
  const auto strict = navsplice::splice(oxts, egi, strictParameters());
  EXPECT_EQ(loose.merged.flags, strict.merged.flags);
  EXPECT_EQ(loose.merged.rows.time, strict.merged.rows.time);
  // A time of 0 and one just below 100 are hours.
  std::vector<double> edges{0, 1, 2, 3, 4, 5, 6, std::nextafter(100.0, 0.0), 1, 2, 3, 4, 5, 6};
  std::vector<double> egiEdges{0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7,
                               50, 1, 2, 3, 4, 5, 6, 7};
  EXPECT_NO_THROW(navsplice::splice(edges, egiEdges, strictParameters()));
}

TEST(LibraryFailures, AHeightColumnOtherThanTheTwoIsAlwaysRefused) {
  for (bool strict : {false, true}) {
    SpliceParameters parameters = strictParameters();
    parameters.strict = strict;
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
  ASSERT_EQ(expected.size(), problems.size());
  for (std::size_t k = 0; k < expected.size(); ++k) {
    EXPECT_EQ(expected[k].file, problems[k].file) << k;
    EXPECT_EQ(expected[k].line, problems[k].line) << k << ": " << problems[k].text;
    EXPECT_EQ(expected[k].kind, problems[k].kind) << k << ": " << problems[k].text;
  }
  EXPECT_EQ(1u, navsplice::checkTrackFiles(oxts, egi, 1).size());
}

TEST(CheckTrackFiles, SoundFilesHaveNoProblemAndMissingOnesAreUnreadable) {
  ScratchDir scratch;
  const std::string oxts = scratch.writeFile("12.0 1 2 3 4 5 359.9\r\n12.0001 1 2 3 4 5 0.1\r\n");
  const std::string egi = scratch.writeFile("12.0 1 2 3 4 5 6 7\n12.0 1 2 3 4 5 6 7\n");
  EXPECT_TRUE(navsplice::checkTrackFiles(oxts, egi).empty());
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
  for (double tau : {1e-310, 2.3e-308}) {
    SCOPED_TRACE(tau);
    std::vector<double> egi = egiTrack();
    egi[3 * 8 + 1] = 1.5;  // differences that a filter would change
    SpliceParameters parameters{1.5, tau};
    const navsplice::SpliceResult result = navsplice::splice(oxtsTrack(), egi, parameters);
    for (std::size_t c = 0; c < navsplice::kChannelCount; ++c) {
      const auto& raw = result.rawDifferences.channels[c];
      const auto& smoothed = result.smoothedDifferences.channels[c];
      ASSERT_EQ(raw.size(), smoothed.size());
      for (std::size_t k = 0; k < raw.size(); ++k) {
        EXPECT_TRUE(std::isfinite(smoothed[k])) << c << " " << k;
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
      EXPECT_NEAR(a.merged.rows.channels[c][k], b.merged.rows.channels[c][k], 1e-9);
    }
  }
  EXPECT_NE(a.merged.rows.channels[0][3], 1.0);  // the smoothing did change it

  navsplice::SpliceOutcome outcome;
  std::vector<double> slow{12.0, 1, 2, 3, 4, 5, 6, 7};
  for (double k : {0.0, 2.0, 4.0, 8.0}) {
    slow.insert(slow.end(), {12.0 + k / 3600.0, 1, 2, 3, 4, 5, 6, 7});
  }
  std::vector<double> longOxts;
  for (int k = 0; k <= 8; ++k) longOxts.insert(longOxts.end(), {12.0 + k / 3600.0, 1, 2, 3, 4, 5, 6});
  navsplice::MemoryRecordSource<navsplice::kOxtsRecordWidth> longSource(longOxts);
  navsplice::MemoryRecordSource<navsplice::kEgiRecordWidth> egiSource(slow);
  navsplice::SpliceHooks hooks;
  outcome = navsplice::splice(longSource, egiSource, inSeconds, hooks);
  EXPECT_NEAR(2.0, outcome.medianEgiSpacing, 1e-9);
  EXPECT_NEAR(1.5, outcome.drapingTimeConstant, 1e-9);
}

}  // namespace
