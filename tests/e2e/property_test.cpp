// Properties of whole runs on generated track pairs: the program runs as a
// process in a scratch folder with the control input on standard input, and
// its files and console report are checked against what the pair implies
// (tests/support/track_pair_model.hpp):
//   - with OXTS = EGI + constant offsets, every draped line is OXTS minus the
//     offsets, whatever the time constant, and every difference line holds
//     the offsets;
//   - EGI records are carried to navsplice.coo unchanged and in order, with
//     the OXTS samples strictly inside every long gap between them;
//   - every navsplice.coo line is 73 columns, every navsplice.dif line 70,
//     each ended by CR LF; flags are 0 or 1; times never decrease;
//   - the console report and the summary counts match the files; nothing on
//     standard error, status 0, no spool file left behind.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "../support/program_run.hpp"
#include "../support/scratch_folder.hpp"
#include "../support/track_pair_model.hpp"

namespace {

namespace fs = std::filesystem;
using namespace navsplice_trackpair;
using navsplice::testsupport::Ending;
using navsplice::testsupport::ProgramSetup;
using navsplice::testsupport::runToEnd;
using navsplice::testsupport::StreamFiles;

// The scratch folder of one pair.
struct PairFolder : navsplice::testsupport::ScratchFolder {
  PairFolder() : ScratchFolder("navsplice-property") {}
};

// ---------------------------------------------------------------------------
// Running the program.

std::string slurp(const fs::path& path) {
  // Binary mode keeps the CR LF pairs that the checks look for. A file that cannot be opened reads
  // as an empty string, so an output the program never wrote reaches checkRun as empty text, not
  // as an exception.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Binary mode passes the generated line ends and junk bytes through untouched. The stream closes
// on return, so the bytes are in the file before the program starts.
void spill(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Writes the pair into `dir`, runs the program there (TMP = dir/tmp) and
// collects what it left.
RunResult runPair(const TrackPair& p, const fs::path& dir) {
  spill(dir / "egi.txt", p.egiText);
  spill(dir / "oxts.txt", p.oxtsText);
  spill(dir / "control.txt", p.controlText);
  // The folder has to exist for the listing below, since directory_iterator throws on a missing
  // path. Keeping it apart from the input and output files leaves it to temporary files alone.
  fs::create_directories(dir / "tmp");
  ProgramSetup setup;
  setup.program = NAVSPLICE_BINARY;
  setup.workDir = dir;
  setup.environment = {"TMP=" + (dir / "tmp").string()};

  RunResult r;
  const Ending ending = runToEnd(setup, StreamFiles{dir / "control.txt", dir / "stdout", dir / "stderr"},
                                 std::chrono::minutes(5));
  // A run that did not exit by itself, for example one ended by a signal, gets -1, which no real
  // exit status can equal.
  r.exitStatus = ending.exited ? ending.code : -1;
  r.out = slurp(dir / "stdout");
  r.err = slurp(dir / "stderr");
  r.coo = slurp(dir / "navsplice.coo");
  r.dif = slurp(dir / "navsplice.dif");
  for (const auto& entry : fs::directory_iterator(dir / "tmp")) {
    const std::string name = entry.path().filename().string();
    // rfind with position 0 can match only at the start, so this is a prefix test; files with
    // other names in the folder are not reported.
    if (name.rfind("tF030", 0) == 0) r.leftInTmp.push_back(name);
  }
  return r;
}

// Puts each line on an indented line of its own, starting with a line break so the list can follow
// other text in a failure message. An empty list gives an empty string.
std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += "\n  " + l;
  return s;
}

// ---------------------------------------------------------------------------
// Pairs.

// A plain pair: blank-separated LF files, numbers as written by hand, a
// constant offset, EGI gaps long enough to be filled.
PairPlan plainPlan() {
  // The starting point that scenarios and long pairs then adjust. 4000 ticks are 1.44 s, so a tick
  // is 0.36 ms: 278 ticks are about 0.1 s and 1389 about 0.5 s. The 500 samples span some 139000
  // ticks, hence the 100 or so EGI records. The threshold must stay between the normal spacing and
  // the shortest outage: 1389 is below 4000, while 4 spacings, 5556 ticks, are above it.
  PairPlan s;
  s.oxtsCount = 500;
  s.oxtsSpacing = 278;      // about 10 Hz
  s.egiSpacing = 1389;      // about 2 Hz: some 100 EGI records
  s.egiStride = 5;          // the same on OXTS times
  s.egiOutages = 3;         // each 4 to 12 spacings long
  s.thresholdTicks = 4000;  // 1.44 s
  // In tenths, so 30 is a time constant of 3.0.
  s.tauTenths = 30;
  return s;
}

struct Scenario {
  const char* name;
  // Receives a fresh plainPlan() and changes only what the scenario is about; every other field
  // keeps its plain value.
  std::function<void(PairPlan&)> adjust;
  std::function<void(const TrackPair&)> premise;  // what the pair must show to be worth running
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Scenario. Without it a failing case would be shown as raw bytes instead of by its name.
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

// Premises return void because a failing ASSERT_ macro leaves its function with a plain return.
void hasDrapedLines(const TrackPair& p) { ASSERT_GT(p.draped, 0) << "no gap to fill"; }

// Headings are in thousandths of a degree. The pair qualifies only if some loaded OXTS heading is
// above 170 degrees and another is below -170, and if there is also a gap to fill.
void crossesTheSeam(const TrackPair& p) {
  bool high = false;
  bool low = false;
  for (const OxtsSample& o : p.oxts) {
    const std::int64_t h = o.loaded()[kHeading];
    high = high || h > 170000;
    low = low || h < -170000;
  }
  ASSERT_TRUE(high && low) << "the OXTS heading does not cross +-180";
  ASSERT_GT(p.draped, 0) << "no gap to fill";
}

class PairProperties : public ::testing::TestWithParam<Scenario> {};

// For each seed the test builds a pair, checks its premise, runs the program and lets checkRun
// compare the results. The seeds are fixed multiples, 7919, 15838 and so on up to 47514, so a
// failure can be repeated from the seed in its trace.
TEST_P(PairProperties, HoldOnEverySeed) {
  const Scenario& sc = GetParam();
  for (std::uint64_t seed = 1; seed <= 6; ++seed) {
    PairPlan plan = plainPlan();
    sc.adjust(plan);
    const TrackPair p = buildPair(plan, seed * 7919);
    SCOPED_TRACE("seed " + std::to_string(seed * 7919));
    // A fatal failure inside the premise returns only from the premise. This macro turns it into
    // the end of the test, so an unsuitable pair is never run and the remaining seeds are skipped.
    ASSERT_NO_FATAL_FAILURE(sc.premise(p));
    // A new folder for each seed keeps the files of one run from being read as the results of the
    // next.
    PairFolder dir;
    const RunResult r = runPair(p, dir.path());
    const std::vector<std::string> failures = checkRun(p, r);
    // A non-fatal check, so the remaining seeds still run after a failure.
    EXPECT_TRUE(failures.empty()) << joined(failures) << "\nstandard output:\n" << r.out;
  }
}

// Time constants 0, 0.5, 3 and 100 are each tried with EGI times that coincide with OXTS times and
// with EGI times between them on a straight track. With a constant offset the draped lines must
// come out the same for all four.
INSTANTIATE_TEST_SUITE_P(
    ConstantOffset, PairProperties,
    ::testing::Values(
        Scenario{"EgiOnOxtsTimesTau0", [](PairPlan& s) { s.egiOnOxtsTimes = true; s.tauTenths = 0; },
                 hasDrapedLines},
        Scenario{"EgiOnOxtsTimesTau0p5", [](PairPlan& s) { s.egiOnOxtsTimes = true; s.tauTenths = 5; },
                 hasDrapedLines},
        Scenario{"EgiOnOxtsTimesTau3", [](PairPlan& s) { s.egiOnOxtsTimes = true; s.tauTenths = 30; },
                 hasDrapedLines},
        Scenario{"EgiOnOxtsTimesTau100", [](PairPlan& s) { s.egiOnOxtsTimes = true; s.tauTenths = 1000; },
                 hasDrapedLines},
        Scenario{"StraightLineEgiBetweenTau0",
                 [](PairPlan& s) { s.slopeChangePercent = 0; s.tauTenths = 0; }, hasDrapedLines},
        Scenario{"StraightLineEgiBetweenTau0p5",
                 [](PairPlan& s) { s.slopeChangePercent = 0; s.tauTenths = 5; }, hasDrapedLines},
        Scenario{"StraightLineEgiBetweenTau3",
                 [](PairPlan& s) { s.slopeChangePercent = 0; s.tauTenths = 30; }, hasDrapedLines},
        Scenario{"StraightLineEgiBetweenTau100",
                 [](PairPlan& s) { s.slopeChangePercent = 0; s.tauTenths = 1000; }, hasDrapedLines},
        Scenario{"TurningTrackEgiBetween", [](PairPlan& s) { s.slopeChangePercent = 40; },
                 hasDrapedLines},
        Scenario{"NegativeTimeConstant", [](PairPlan& s) { s.tauTenths = -50; }, hasDrapedLines},
        Scenario{"SmallTimeConstant", [](PairPlan& s) { s.tauTenths = 1; }, hasDrapedLines},
        Scenario{"HeightFromColumn8", [](PairPlan& s) { s.heightSelector = false; },
                 hasDrapedLines}));

INSTANTIATE_TEST_SUITE_P(
    Headings, PairProperties,
    ::testing::Values(
        Scenario{"CrossingUpwards",
                 [](PairPlan& s) {
                   s.headingStart = 150000;
                   s.headingRate = 1;
                   s.slopeChangePercent = 0;
                   // OXTS is EGI plus the offset, so the two headings cross the seam at different
                   // times: when OXTS reaches 180 degrees, EGI is still at 172.5. In between, they
                   // have opposite signs although they differ by only 7.5 degrees.
                   s.offset[kHeading] = 7500;
                 },
                 crossesTheSeam},
        Scenario{"CrossingDownwards",
                 [](PairPlan& s) {
                   s.headingStart = -150000;
                   s.headingRate = -1;
                   s.slopeChangePercent = 0;
                   // The mirror image of the case above: OXTS reaches -180 degrees while EGI is at
                   // -172.5.
                   s.offset[kHeading] = -7500;
                 },
                 crossesTheSeam},
        Scenario{"TurningAcrossTheSeam",
                 [](PairPlan& s) {
                   s.oxtsCount = 600;
                   // Starts 2 degrees from the seam. The premise asks only for draped lines, so a
                   // seed whose track turns away from the seam is accepted too.
                   s.headingStart = 178000;
                   s.maxSlope[kHeading] = 2;
                   s.slopeChangePercent = 5;
                   s.offset[kHeading] = -15000;
                 },
                 hasDrapedLines},
        Scenario{"ZeroToThreeSixtyHeadingsInBothFiles",
                 [](PairPlan& s) {
                   s.headingStart = 160000;
                   s.headingRate = 1;
                   s.slopeChangePercent = 0;
                   // Both files write headings from 0 to 360, but the premise looks at loaded
                   // values, where a written 185 has to count as -175.
                   s.oxtsHeading360 = true;
                   s.egiHeading360 = true;
                   s.offset[kHeading] = 12000;
                 },
                 crossesTheSeam},
        Scenario{"OffsetOfAlmostHalfATurn",
                 [](PairPlan& s) {
                   s.headingStart = 160000;
                   s.headingRate = 1;
                   s.slopeChangePercent = 0;
                   // Five degrees short of a half turn, where a difference taken without wrapping
                   // goes wrong. With OXTS at 179, EGI is at 354, that is -6; the plain difference
                   // is 185, which must be wrapped to -175.
                   s.offset[kHeading] = -175000;
                 },
                 crossesTheSeam},
        Scenario{"DriftingDifferencesWithoutSmoothing",
                 [](PairPlan& s) {
                   s.headingStart = 160000;
                   s.headingRate = 1;
                   s.slopeChangePercent = 0;
                   s.constantOffset = false;
                   s.offset[kHeading] = -160000;
                   s.offsetDrift = {40, 40, 30, 40, 40, 300};
                   // Replaces the plain 3.0 by 0. The next scenario keeps 3.0, so drifting
                   // differences are covered both without and with smoothing.
                   s.tauTenths = 0;
                 },
                 crossesTheSeam},
        Scenario{"DriftingDifferencesAcrossTheSeam",
                 [](PairPlan& s) {
                   s.headingStart = 160000;
                   s.headingRate = 1;
                   s.slopeChangePercent = 0;
                   s.constantOffset = false;
                   // The heading difference starts 10 degrees short of a half turn, so drift can
                   // carry the difference itself over the seam. The premise checks only the OXTS
                   // heading, not this difference.
                   s.offset[kHeading] = 170000;
                   s.offsetDrift = {20, 20, 10, 20, 20, 200};
                 },
                 crossesTheSeam}));

INSTANTIATE_TEST_SUITE_P(
    Gaps, PairProperties,
    ::testing::Values(
        Scenario{"NoGapLongEnough", [](PairPlan& s) { s.thresholdTicks = 1000000000; },
                 [](const TrackPair& p) { ASSERT_EQ(p.draped, 0); }},
        Scenario{"EverySpacingIsAGap", [](PairPlan& s) { s.thresholdTicks = 0; }, hasDrapedLines},
        Scenario{"EveryEgiTimeIsAnOxtsTime",
                 [](PairPlan& s) {
                   // EGI takes every third OXTS time and every spacing exceeds a threshold of 0,
                   // so two OXTS samples lie inside each normal gap. The samples at the ends of a
                   // gap share an EGI time and must not be draped, because only times strictly
                   // inside count.
                   s.egiOnOxtsTimes = true;
                   s.egiStride = 3;
                   s.thresholdTicks = 0;
                   s.egiFromOxtsStart = true;
                   s.egiToOxtsEnd = true;
                 },
                 hasDrapedLines},
        Scenario{"NegativeThresholdAndRepeatedTimes",
                 [](PairPlan& s) {
                   // Below zero, so even the zero spacing between repeated EGI times exceeds it.
                   // No sample can lie strictly inside such a gap, so it must add no line.
                   s.thresholdTicks = -1;
                   s.egiDuplicatePercent = 20;
                   s.oxtsDuplicatePercent = 10;
                   s.egiToOxtsEnd = true;
                 },
                 hasDrapedLines},
        Scenario{"MergeEndsAtTheOxtsEnd",
                 [](PairPlan& s) {
                   s.thresholdTicks = -1;
                   s.egiToOxtsEnd = true;
                   s.egiEndRepeated = true;
                   s.egiTail = 2;
                 },
                 [](const TrackPair& p) {
                   // The pair is worth running only if the expected output stops before the last
                   // matched EGI record. The cast keeps the comparison between signed values.
                   ASSERT_LT(p.writtenEgi, static_cast<int>(p.matched.size()));
                 }},
        Scenario{"OxtsOutagesAndJitter",
                 [](PairPlan& s) {
                   // The premise of this scenario is empty: the pair runs whether or not an OXTS
                   // sample is left inside a gap.
                   s.oxtsOutages = 3;
                   s.oxtsJitter = 40;
                   s.egiJitter = 300;
                 },
                 [](const TrackPair&) {}},
        Scenario{"FirstEgiRecordInsideTheOxtsSpan", [](PairPlan& s) { s.egiLeadIn = 0; },
                 hasDrapedLines},
        Scenario{"EgiBeyondTheOxtsEndFollowedByJunk",
                 [](PairPlan& s) {
                   // The junk comes after EGI records that already lie past the OXTS end, and it
                   // must change neither the status nor the output.
                   s.egiTail = 3;
                   s.junkAfterEnd = true;
                 },
                 hasDrapedLines}));

INSTANTIATE_TEST_SUITE_P(
    Text, PairProperties,
    ::testing::Values(
        Scenario{"CrLfFilesAndControl",
                 [](PairPlan& s) {
                   // All three inputs end their lines in CR LF, which relies on spill writing in
                   // binary mode.
                   s.oxtsCrlf = true;
                   s.egiCrlf = true;
                   s.controlCrlf = true;
                 },
                 hasDrapedLines},
        Scenario{"CommasAndNullValues",
                 [](PairPlan& s) {
                   s.separator = 3;
                   s.nullPercent = 50;
                   // A bit mask: 0x18 sets bits 3 and 4, while 0x10 in the next scenario sets bit
                   // 4 alone.
                   s.zeroChannels = 0x18;
                   s.maxSlope[2] = 0;
                 },
                 hasDrapedLines},
        Scenario{"SlashesRepeatsAndSplitRecords",
                 [](PairPlan& s) {
                   // In Fortran list-directed input a slash ends the values of a read, and 2*5
                   // stands for two fives. Here both are mixed with null values and split records
                   // in the same files.
                   s.separator = 5;
                   s.slashPercent = 50;
                   s.repeatPercent = 60;
                   s.splitPercent = 10;
                   s.nullPercent = 30;
                   s.zeroChannels = 0x10;
                 },
                 hasDrapedLines},
        Scenario{"ExtraColumnsTabsAndSpelledNumbers",
                 [](PairPlan& s) {
                   s.separator = 2;
                   // The surplus columns must leave no trace: the output lines keep their fixed
                   // widths of 73 and 70 columns.
                   s.oxtsExtraColumns = 3;
                   s.egiExtraColumns = 2;
                   s.variantPercent = 60;
                   s.controlSpread = true;
                 },
                 hasDrapedLines},
        Scenario{"BlankLinesJunkAfterCrAndNoFinalLineEnd",
                 [](PairPlan& s) {
                   s.blankLinePercent = 5;
                   s.crJunkPercent = 5;
                   s.lastLineWithoutLf = true;
                   // With no EGI records past the OXTS end, the line that lacks its line feed is
                   // not just a surplus one, so losing it would show.
                   s.egiTail = 0;
                 },
                 hasDrapedLines},
        Scenario{"TrailingEmptyLines",
                 [](PairPlan& s) {
                   s.trailingEmptyLines = 2;
                   // No surplus records stand between the last EGI record inside the OXTS span and
                   // the empty lines.
                   s.egiTail = 0;
                   s.oxtsCrlf = true;
                 },
                 hasDrapedLines}));

// Long pairs whose record counts fall on either side of powers of two, where
// reading and writing in blocks would show an off-by-one.
struct LongPair {
  int oxtsCount;
  int egiStride;  // EGI on every egiStride-th OXTS time
  std::int64_t thresholdTicks;
  int leadIn;
  int tail;
};

void PrintTo(const LongPair& l, std::ostream* os) {
  *os << l.oxtsCount << " OXTS samples, EGI every " << l.egiStride << ", threshold "
      << l.thresholdTicks << ", lead-in " << l.leadIn << ", tail " << l.tail;
}

class LongPairs : public ::testing::TestWithParam<LongPair> {};

// Runs one pair per parameter, seeded with its sample count, so each case is the same on every
// run.
TEST_P(LongPairs, KeepEveryProperty) {
  const LongPair& l = GetParam();
  PairPlan s = plainPlan();
  s.oxtsCount = l.oxtsCount;
  s.oxtsSpacing = 56;
  s.egiOnOxtsTimes = true;
  s.egiStride = l.egiStride;
  s.egiFromOxtsStart = true;
  // No outages, so no EGI records are dropped and the counts stay at the chosen block edges.
  s.egiOutages = 0;
  // Has to stay above the largest count below, 16385 records plus lead-in and tail, or the EGI
  // file would end early.
  s.egiMaxRecords = 100000;
  // With 1000000 nothing is draped: even the whole track of 16385 samples spans only about 917560
  // ticks. With 0 every EGI spacing is a gap, so at stride 2 one sample is draped between
  // neighbours and the merged count comes close to the OXTS count.
  s.thresholdTicks = l.thresholdTicks;
  s.egiLeadIn = l.leadIn;
  s.egiTail = l.tail;
  s.egiCrlf = true;
  const TrackPair p = buildPair(s, static_cast<std::uint64_t>(l.oxtsCount));
  PairFolder dir;
  const RunResult r = runPair(p, dir.path());
  const std::vector<std::string> failures = checkRun(p, r);
  EXPECT_TRUE(failures.empty()) << joined(failures);
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, LongPairs,
    ::testing::Values(
        // Matched counts (every OXTS time): 4095 .. 16385.
        LongPair{4095, 1, 1000000, 1, 1}, LongPair{4096, 1, 1000000, 1, 0},
        LongPair{4097, 1, 1000000, 0, 1}, LongPair{8191, 1, 1000000, 1, 1},
        LongPair{8192, 1, 1000000, 1, 0}, LongPair{8193, 1, 1000000, 0, 0},
        LongPair{16385, 1, 1000000, 1, 1},
        // Every other OXTS sample draped between the EGI records: merged
        // line counts around 8192 and 16384.
        LongPair{8191, 2, 0, 1, 1}, LongPair{8192, 2, 0, 1, 0}, LongPair{8193, 2, 0, 1, 1},
        LongPair{8194, 2, 0, 1, 1}, LongPair{16384, 2, 0, 1, 1}, LongPair{16387, 3, 0, 1, 1}));

// Many random pairs of every kind, as the soak run makes them.
TEST(RandomPairs, KeepEveryProperty) {
#ifdef NAVSPLICE_SANITIZE_BUILD
  // Fewer pairs, because sanitizer instrumentation slows each run. They are the first 15 of the 60
  // that a normal build tries.
  const std::uint64_t pairs = 15;
#else
  const std::uint64_t pairs = 60;
#endif
  for (std::uint64_t seed = 900001; seed < 900001 + pairs; ++seed) {
    Rng rng(seed);
    // One seed drives both the random plan and the pair built from it, so the seed in the failure
    // message is enough to rebuild the case. There is no premise here; pairs without a gap to fill
    // are run as well.
    const TrackPair p = buildPair(randomPlan(rng), seed);
    PairFolder dir;
    const RunResult r = runPair(p, dir.path());
    const std::vector<std::string> failures = checkRun(p, r);
    EXPECT_TRUE(failures.empty()) << "seed " << seed << joined(failures);
  }
}

}  // namespace
