// Tests of the library entry points: reading track files with the program's
// rules, the errors a caller can catch, and a splice whose every figure is
// known.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "navsplice/splice.hpp"
#include "support/scratch_files.hpp"

namespace {

using navsplice::SpliceParameters;
using navsplice::SpliceStop;
using navsplice::TrackFileError;
using navsplice::testsupport::ScratchDir;

// Commas, slashes and short lines follow list-directed reading: two commas in a row skip a value,
// and a slash ends the record with its remaining values unset. A skipped value shows what the
// buffer held before the read.
TEST(LibraryReading, OxtsRecordsStartAtZeroEgiRecordsKeepThePreviousValues) {
  ScratchDir scratch;
  // The second record sets only its first and third numbers, so the others come out as 0 and not
  // as the 2, 4, 5, 6 and 190 of the record before. The last line has three of seven numbers and
  // the data ends there, so it adds nothing to the result.
  const std::string oxts = scratch.writeFile("1 2 3 4 5 6 190\r\n7,,9 / \r\n1 2 3\r\n");
  EXPECT_EQ(navsplice::readOxtsFile(oxts),
            (std::vector<double>{1, 2, 3, 4, 5, 6, 190, 7, 0, 9, 0, 0, 0, 0}));
  // Of the first record only the two heights stay in the buffer.
  const std::string egi =
      scratch.writeFile("1 2 3 4 5 6 7 8\n9 /\n10,,11 /\n12 13 14 15 16 17 18 19\n");
  EXPECT_EQ(navsplice::readEgiFile(egi),
            (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8,         //
                                 9, 0, 0, 4, 0, 0, 0, 8,         //
                                 10, 0, 11, 4, 0, 0, 0, 8,       //
                                 12, 13, 14, 15, 16, 17, 18, 19}));
}

TEST(LibraryReading, FailuresCarryTheProgramsDiagnosticAndStatus) {
  ScratchDir scratch;
  try {
    navsplice::readOxtsFile(scratch.path() + "/missing.txt");
    FAIL() << "no error";
  } catch (const TrackFileError& error) {
    EXPECT_STREQ(error.what(),
                 "The value of the STATUS specifier in an OPEN statement does not match the file "
                 "status (unit=10).");
    EXPECT_EQ(error.status(), 8);
  }
  // The OXTS failure above names unit 10 and the EGI one unit 11, so the text also tells which
  // track failed.
  try {
    navsplice::readEgiFile(scratch.writeFile("1 2 x\n"));
    FAIL() << "no error";
  } catch (const TrackFileError& error) {
    // This must be an ASSERT, since the next check indexes the first line. The other three lines
    // are only counted.
    ASSERT_EQ(error.lines().size(), 4u);
    EXPECT_EQ(error.lines()[0], "Invalid decimal character x was detected (unit=11).");
    EXPECT_EQ(error.status(), 4);
  }
}

// OXTS: five samples 1 s apart; EGI: a first record, then three matched
// records at samples 0, 1 and 4, each 0.5 below the OXTS values.
std::vector<double> oxtsTrack() {
  std::vector<double> numbers;
  for (int k = 0; k < 5; ++k) {
    const double t = 10.0 + k / 3600.0;
    const double v = 10.0 * k;
    numbers.insert(numbers.end(), {t, v, v, v, v, v, v});
  }
  return numbers;
}

std::vector<double> egiTrack() {
  std::vector<double> numbers{9.0, 0, 0, 0, 0, 0, 0, 0};
  // The samples are those of oxtsTrack, and the time uses the same expression, so matched times
  // are bit-for-bit equal.
  for (int k : {0, 1, 4}) {
    const double t = 10.0 + k / 3600.0;
    const double v = 10.0 * k - 0.5;
    // The eighth number is far from the other values on purpose: if it were taken as the height,
    // the draped height checked below would not be 19.50.
    numbers.insert(numbers.end(), {t, v, v, v, v, v, v, 99.0});
  }
  return numbers;
}

TEST(LibrarySplice, ReturnsTheMergeWithItsGapsReportsAndDifferences) {
  SpliceParameters parameters;
  // The matched EGI records are 1 s and 3 s apart, so a threshold of 1.5 makes a gap of the second
  // spacing only.
  parameters.gapThreshold = 1.5;
  parameters.drapingTimeConstant = 0.0;
  const navsplice::SpliceResult result = navsplice::splice(oxtsTrack(), egiTrack(), parameters);

  EXPECT_EQ(result.oxtsReport.count, 5);
  // The record at 9.0 is not counted, which leaves three of the four.
  EXPECT_EQ(result.egiReport.count, 3);
  ASSERT_EQ(result.rawDifferences.size(), 3u);
  for (double d : result.rawDifferences.channels[0]) EXPECT_NEAR(d, 0.5, 1e-9);
  EXPECT_EQ(result.smoothedDifferences.channels, result.rawDifferences.channels);

  const auto& flags = result.merged.flags;
  ASSERT_EQ(flags.size(), 5u);
  EXPECT_EQ(flags, (std::vector<navsplice::RowFlag>{
                       navsplice::RowFlag::Egi, navsplice::RowFlag::Egi, navsplice::RowFlag::Draped,
                       navsplice::RowFlag::Draped, navsplice::RowFlag::Egi}));
  // Draped: OXTS minus the interpolated difference of 0.5.
  EXPECT_NEAR(result.merged.rows.channels[0][2], 19.5, 1e-9);
  // Compared exactly: a draped row carries the OXTS time unchanged.
  EXPECT_EQ(result.merged.rows.time[3], oxtsTrack()[3 * 7]);

  ASSERT_EQ(result.gaps.size(), 1u);
  // Record 0 is the unmatched first one, so records 2 and 3 are samples 1 and 4, with samples 2
  // and 3 draped between them.
  EXPECT_EQ(result.gaps[0].start, egiTrack()[2 * 8]);
  EXPECT_EQ(result.gaps[0].end, egiTrack()[3 * 8]);
  EXPECT_EQ(result.gaps[0].drapedSamples, 2u);
  EXPECT_EQ(result.summary.egiRecordsWritten, 3);
  EXPECT_EQ(result.summary.drapedSamples, 2);
  // The gap covers 3 s of the 4 s between the first and last matched records.
  EXPECT_NEAR(result.summary.gapPercentage, 75.0, 1e-6);

  EXPECT_EQ(navsplice::mergedLine(result.merged.rows.time[2], result.merged.rows.valuesAt(2),
                                  navsplice::RowFlag::Draped),
            " 10.0005556  19.5000000   19.5000000    19.50  19.500  19.500   19.500  1\r\n");
}

TEST(LibrarySplice, StopsAndMissingRecordsAreErrorsTheCallerCatches) {
  const SpliceParameters parameters;
  const std::vector<double> oneSample{10.0, 0, 0, 0, 0, 0, 0};
  try {
    navsplice::splice(oneSample, egiTrack(), parameters);
    FAIL() << "no stop";
  } catch (const SpliceStop& stop) {
    EXPECT_STREQ(stop.what(), "*** too few oxts pts");
  }
  // The reported inversion time is that of the later record, 9.0, not the 10.0 before it.
  const std::vector<double> backwards{10.0, 0, 0, 0, 0, 0, 0, 9.0, 0, 0, 0, 0, 0, 0};
  try {
    navsplice::splice(backwards, egiTrack(), parameters);
    FAIL() << "no stop";
  } catch (const SpliceStop& stop) {
    EXPECT_STREQ(stop.what(), " *** time inversion");
    EXPECT_EQ(stop.inversionTime(), 9.0);
  }
  // Kept in a variable because both iterators below must come from the same vector.
  const std::vector<double> egi = egiTrack();
  const std::vector<double> firstRecordOnly(egi.begin(), egi.begin() + 8);
  EXPECT_THROW(navsplice::splice(oxtsTrack(), firstRecordOnly, parameters), SpliceStop);
  EXPECT_THROW(navsplice::splice(oxtsTrack(), {}, parameters), navsplice::Error);
}

}  // namespace
