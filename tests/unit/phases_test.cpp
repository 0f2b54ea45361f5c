// Tests of the phases before the merge, in-process through their values:
// loading the OXTS track, its spacing report, matching the EGI records and
// their spacing report, and the smoothing.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "drape/capacity.hpp"
#include "drape/egi_matching.hpp"
#include "drape/oxts_loading.hpp"
#include "drape/rc.hpp"
#include "drape/rlin.hpp"
#include "drape/smoothing.hpp"

namespace {

using navsplice::Channel;
using navsplice::ChannelValues;
using navsplice::HeightColumn;
using navsplice::SpliceStop;
using navsplice::drape::StoredTrack;
using navsplice::EgiRecord;
using navsplice::drape::Matching;
using navsplice::MemoryRecordSource;
using navsplice::OxtsRecord;
using navsplice::RecordSource;
using navsplice::EndOfRecords;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Lays the records end to end, seven numbers each, the form in which MemoryRecordSource<7> takes
// them.
std::vector<double> flatten(const std::vector<OxtsRecord>& records) {
  std::vector<double> numbers;
  for (const OxtsRecord& r : records) numbers.insert(numbers.end(), r.begin(), r.end());
  return numbers;
}

std::vector<double> flatten(const std::vector<EgiRecord>& records) {
  std::vector<double> numbers;
  for (const EgiRecord& r : records) numbers.insert(numbers.end(), r.begin(), r.end());
  return numbers;
}

// Runs the real loader on records given in code, so headings are folded as on any loaded track. An
// empty list gives a track without samples.
StoredTrack load(const std::vector<OxtsRecord>& records) {
  const std::vector<double> numbers = flatten(records);
  MemoryRecordSource<7> source(numbers);
  return navsplice::drape::loadOxtsTrack(source);
}

// A std::span has no operator==, so the columns are copied into vectors before EXPECT_EQ compares
// them.
std::vector<double> copied(std::span<const double> column) {
  return std::vector<double>(column.begin(), column.end());
}

// A straight OXTS track: sample k at time 10 + k/1000 h, channels k, 2k, ...
StoredTrack rampTrack(int samples) {
  // The headings grow by only 0.5 a sample, so the short tracks used here stay far below 180 and
  // loading does not change them.
  std::vector<OxtsRecord> records;
  for (int k = 0; k < samples; ++k) {
    const double v = k;
    records.push_back({10.0 + v / 1000.0, v, 2 * v, 3 * v, 4 * v, 5 * v, 0.5 * v});
  }
  return load(records);
}

// An EGI record at time t with every channel 0 and the two heights given.
EgiRecord egiAt(double t, double heightA = 0.0, double heightB = 0.0) {
  // The two heights are the fourth and the eighth number of the record, the ones HeightColumn
  // chooses between.
  return {t, 0.0, 0.0, heightA, 0.0, 0.0, 0.0, heightB};
}

// Delivers the records given, then raises a failure instead of the end of
// the data, so that a test sees whether the matching read past a record.
class FailingAfterSource final : public RecordSource<8> {
 public:
  explicit FailingAfterSource(std::vector<EgiRecord> records) : records_(std::move(records)) {}
  bool next(EgiRecord& record, EndOfRecords) override {
    // Thrown on the call after the last record, in place of returning false. A matching that stops
    // by itself in time never gets here.
    if (next_ == records_.size()) throw std::runtime_error("read past the records given");
    record = records_[next_++];
    return true;
  }
  // The number of records handed out so far; the call that throws is not counted.
  std::size_t read() const { return next_; }

 private:
  std::vector<EgiRecord> records_;
  std::size_t next_ = 0;
};

TEST(OxtsLoading, FoldsHeadingsAboveHalfATurnOnce) {
  const StoredTrack track = load({{1, 0, 0, 0, 0, 0, 181.0},
                                  {2, 0, 0, 0, 0, 0, 180.0},
                                  {3, 0, 0, 0, 0, 0, -181.0},
                                  {4, 0, 0, 0, 0, 0, 541.0}});
  // Only values above 180 change, and by a single turn: 181 becomes -179 and 541 becomes 181,
  // still above half a turn. Exactly 180 stays, and so does -181, since nothing is folded from
  // below.
  EXPECT_EQ(copied(track[Channel::Heading]), (std::vector<double>{-179.0, 180.0, -181.0, 181.0}));
  EXPECT_EQ(copied(track.time()), (std::vector<double>{1, 2, 3, 4}));
}

TEST(OxtsLoading, StopsAtARecordBeyondTheCapacity) {
  const auto capacity = static_cast<std::size_t>(navsplice::drape::maxn);
  // Seven numbers a record, enough for exactly the capacity, which must still load. All times are
  // equal, so this also shows that loading does not check their order.
  std::vector<double> numbers(capacity * 7, 1.0);
  MemoryRecordSource<7> full(numbers);
  EXPECT_EQ(navsplice::drape::loadOxtsTrack(full).size(), capacity);
  // Adds the numbers of one more record, the first that no longer fits.
  numbers.resize((capacity + 1) * 7, 1.0);
  MemoryRecordSource<7> over(numbers);
  try {
    navsplice::drape::loadOxtsTrack(over);
    // Reached only when the call above returns without throwing.
    FAIL() << "no stop";
  } catch (const SpliceStop& stop) {
    EXPECT_STREQ(stop.what(), "*** too many pts in oxts file, increase maxn");
  }
}

TEST(OxtsSpacing, ReportsCountSpanAverageOverSamplesAndEarliestLargest) {
  const double t0 = 10.0;
  // Half a second in hours, the unit of the track's times.
  const double half = 0.5 / 3600.0;
  // The second and third samples share a time. A spacing of zero is accepted and is not taken for
  // an inversion.
  const StoredTrack track = load({{t0, 0, 0, 0, 0, 0, 0},
                                  {t0 + half, 0, 0, 0, 0, 0, 0},
                                  {t0 + half, 0, 0, 0, 0, 0, 0},
                                  {t0 + 2 * half, 0, 0, 0, 0, 0, 0}});
  const auto report = navsplice::drape::oxtsSpacing(track.view());
  EXPECT_EQ(report.count, 4);
  EXPECT_EQ(report.firstTime, t0);
  EXPECT_EQ(report.lastTime, t0 + 2 * half);
  const double first = (t0 + half - t0) * 3600.0;
  const double last = (t0 + 2 * half - (t0 + half)) * 3600.0;
  // The sum of the three spacings is divided by the four samples: about 1 s / 4 = 0.25 s, not a
  // third of a second. The expected value repeats the same operations in the same order, so it can
  // be compared exactly.
  EXPECT_EQ(report.averageSpacing, (first + 0.0 + last) / 4.0);
  // On equal spacings the earliest wins.
  EXPECT_EQ(report.largestSpacing, std::max(first, last));
  EXPECT_EQ(report.timeAtLargest, first >= last ? t0 + half : t0 + 2 * half);
}

TEST(OxtsSpacing, ATimeThatRunsBackwardsStopsWithThatTime) {
  // Two inversions follow each other. The stop has to carry the time of the first, 12.0, and not
  // the later 11.0.
  const StoredTrack track = load({{10.0, 0, 0, 0, 0, 0, 0},
                                  {12.5, 0, 0, 0, 0, 0, 0},
                                  {12.0, 0, 0, 0, 0, 0, 0},
                                  {11.0, 0, 0, 0, 0, 0, 0}});
  try {
    navsplice::drape::oxtsSpacing(track.view());
    FAIL() << "no stop";
  } catch (const SpliceStop& stop) {
    EXPECT_STREQ(stop.what(), " *** time inversion");
    EXPECT_EQ(stop.inversionTime(), 12.0);
  }
}

TEST(OxtsSpacing, FewerThanTwoSamplesStopAfterTheReport) {
  const auto one = navsplice::drape::oxtsSpacing(load({{10.0, 0, 0, 0, 0, 0, 0}}).view());
  // The report itself accepts a single sample; the stop comes from the separate check, so a caller
  // can show the report first.
  EXPECT_EQ(one.count, 1);
  EXPECT_THROW(navsplice::drape::requireTwoOxtsSamples(one), SpliceStop);
  const auto none = navsplice::drape::oxtsSpacing(load({}).view());
  EXPECT_EQ(none.count, 0);
  // With no samples the average is zero divided by zero.
  EXPECT_TRUE(std::isnan(none.averageSpacing));
  EXPECT_NO_THROW(navsplice::drape::requireTwoOxtsSamples(
      navsplice::drape::oxtsSpacing(load({{1, 0, 0, 0, 0, 0, 0}, {2, 0, 0, 0, 0, 0, 0}}).view())));
}

Matching match(const StoredTrack& oxts, const std::vector<EgiRecord>& records,
               HeightColumn height = HeightColumn::Fourth) {
  const std::vector<double> numbers = flatten(records);
  MemoryRecordSource<8> source(numbers);
  return navsplice::drape::matchEgiRecords(source, oxts.view(), height);
}

TEST(EgiMatching, TheFirstRecordOnlyGivesTheStartingTime) {
  const StoredTrack oxts = rampTrack(10);
  // All three records lie inside the OXTS span, so the first is missing from the matches because
  // of its position in the file, not because of its time.
  const Matching m = match(oxts, {egiAt(10.001), egiAt(10.002), egiAt(10.003)});
  EXPECT_EQ(m.startTime, 10.001);
  EXPECT_EQ(copied(m.egi.time()), (std::vector<double>{10.002, 10.003}));
  EXPECT_FALSE(m.interruption);
}

TEST(EgiMatching, KeepsRecordsInsideTheOxtsSpanBoundsIncludedAndNaNTimes) {
  const StoredTrack oxts = rampTrack(10);  // 10.000 .. 10.009
  // After the starting record, 9.0 and 9.5 lie before the span and are skipped without ending the
  // reading. The NaN time is kept, as it compares neither below the start nor above the end.
  // 10.0091 lies past the end and stops the reading, so 10.005 is not matched although it is
  // inside the span.
  const Matching m = match(oxts, {egiAt(5.0), egiAt(9.0), egiAt(10.0), egiAt(9.5), egiAt(kNaN),
                                  egiAt(10.009), egiAt(10.0091), egiAt(10.005)});
  ASSERT_EQ(m.egi.size(), 3u);
  EXPECT_EQ(m.egi.time()[0], 10.0);
  EXPECT_TRUE(std::isnan(m.egi.time()[1]));
  EXPECT_EQ(m.egi.time()[2], 10.009);
  EXPECT_EQ(m.startTime, 5.0);  // skipped records leave it alone
}

TEST(EgiMatching, TheFirstRecordAfterTheOxtsEndEndsTheReading) {
  const StoredTrack oxts = rampTrack(10);
  FailingAfterSource source({egiAt(10.0), egiAt(10.001), egiAt(10.5)});
  const Matching m = navsplice::drape::matchEgiRecords(source, oxts.view(), HeightColumn::Fourth);
  // The third record is past the end. A fourth request would have thrown and shown up as an
  // interruption.
  EXPECT_EQ(source.read(), 3u);
  EXPECT_FALSE(m.interruption);
  EXPECT_EQ(m.egi.size(), 1u);
}

TEST(EgiMatching, AFailureOfTheSourceKeepsWhatWasMatchedBeforeIt) {
  const StoredTrack oxts = rampTrack(10);
  FailingAfterSource source({egiAt(10.0), egiAt(10.001), egiAt(10.002)});
  const Matching m = navsplice::drape::matchEgiRecords(source, oxts.view(), HeightColumn::Fourth);
  // The failure does not leave matchEgiRecords as an exception; it is stored in the result next to
  // the matches, and the caller decides when to raise it.
  ASSERT_TRUE(m.interruption);
  EXPECT_THROW(std::rethrow_exception(m.interruption), std::runtime_error);
  // Three records were read, and the first of them gave only the starting time. Each match has its
  // row of differences, also after a failure.
  EXPECT_EQ(m.egi.size(), 2u);
  EXPECT_EQ(m.differences().size(), 2u);
}

TEST(EgiMatching, StopsBeforeReadingPastTheCapacityButKeepsTheMatches) {
  const auto capacity = static_cast<std::size_t>(navsplice::drape::maxn);
  // Two samples, at 0 and 1, are enough for a span that holds every record at 0.5.
  StoredTrack oxts;
  oxts.append(0.0, {});
  oxts.append(1.0, {});
  std::vector<EgiRecord> records(capacity + 1, egiAt(0.5));
  FailingAfterSource source(records);  // exactly the capacity after the first record
  const Matching m = navsplice::drape::matchEgiRecords(source, oxts.view(), HeightColumn::Fourth);
  ASSERT_TRUE(m.interruption);
  try {
    // If the matching had asked for one more record, the stored exception would be the source's
    // runtime_error. The handler below does not catch that, so the test would fail.
    std::rethrow_exception(m.interruption);
  } catch (const SpliceStop& stop) {
    EXPECT_STREQ(stop.what(), "*** too many egi pts, increase maxn");
  }
  EXPECT_EQ(m.egi.size(), capacity);
  EXPECT_EQ(m.differences().size(), capacity);
}

TEST(EgiMatching, DifferencesAreOxtsMinusEgiWithTheSelectedHeightAndFoldedHeading) {
  StoredTrack oxts;
  // The headings 170 and -170 are 20 degrees apart across the 180 seam. A plain average would give
  // 0, the opposite direction.
  oxts.append(10.0, {1.0, 2.0, 100.0, 4.0, 5.0, 170.0});
  oxts.append(11.0, {3.0, 4.0, 200.0, 6.0, 7.0, -170.0});
  // The first record only starts the reading. The second lies midway between the samples, with 140
  // as the fourth number and 160 as the eighth, so the height difference is 150 - 140 = 10 or 150
  // - 160 = -10.
  const std::vector<EgiRecord> records{
      egiAt(9.0), {10.5, 1.5, 2.5, 140.0, 4.5, 5.5, -10.0, 160.0}};
  for (HeightColumn height : {HeightColumn::Fourth, HeightColumn::Eighth}) {
    const Matching m = match(oxts, records, height);
    ASSERT_EQ(m.differences().size(), 1u);
    const ChannelValues d = m.differences().valuesAt(0);
    const navsplice::drape::RlinPoint p = navsplice::drape::rlinLocate(10.5, oxts.time().data(), 2);
    // The expected values come from the same interpolation routine, so they can be compared
    // exactly. The heading is left out because it needs the handling of the seam.
    auto plain = [&](Channel c) {
      return navsplice::drape::rlinValue(p, oxts.time().data(), oxts[c].data(),
                                         navsplice::drape::RlinMode::Plain);
    };
    EXPECT_EQ(d[0], plain(Channel::Lat) - 1.5);
    EXPECT_EQ(d[1], plain(Channel::Lon) - 2.5);
    EXPECT_EQ(d[2], plain(Channel::Height) - (height == HeightColumn::Fourth ? 140.0 : 160.0));
    EXPECT_EQ(d[3], plain(Channel::Att1) - 4.5);
    EXPECT_EQ(d[4], plain(Channel::Att2) - 5.5);
    // 180 (the heading midway across the seam) minus -10 is 190, folded to -170.
    EXPECT_EQ(d[5], -170.0);
    // The chosen height is stored in the Height channel, whichever column it came from.
    EXPECT_EQ(m.egi[Channel::Height][0], height == HeightColumn::Fourth ? 140.0 : 160.0);
    EXPECT_EQ(m.egi[Channel::Heading][0], -10.0);  // as read
  }
}

TEST(EgiSpacing, TheFirstSpacingJoinsTheSumButNotTheLargestGap) {
  // The spacings are about 36, 3.6 and -7.2 seconds. The first, from the starting time to the
  // first match, is the largest but counts only in the average, (36 + 3.6 - 7.2) / 3 = 10.8, so
  // the largest gap reported is 3.6. The step backwards joins the sum and causes no stop, unlike
  // in the OXTS report.
  Matching m;
  m.startTime = 10.0;
  m.egi.append(10.01, {});
  m.egi.append(10.011, {});
  m.egi.append(10.009, {});
  const auto report = navsplice::drape::egiSpacing(m);
  const double s1 = (10.01 - 10.0) * 3600.0;
  const double s2 = (10.011 - 10.01) * 3600.0;
  const double s3 = (10.009 - 10.011) * 3600.0;
  EXPECT_EQ(report.count, 3);
  EXPECT_EQ(report.averageSpacing, (s1 + s2 + s3) / 3.0);
  EXPECT_EQ(report.largestSpacing, s2);
  EXPECT_EQ(report.timeAtLargest, 10.011);
  EXPECT_NO_THROW(navsplice::drape::requireTwoMatches(report));
}

TEST(EgiSpacing, NoMatchGivesANaNAverageAndTheStop) {
  const auto report = navsplice::drape::egiSpacing(Matching{});
  EXPECT_EQ(report.count, 0);
  EXPECT_TRUE(std::isnan(report.averageSpacing));
  // The sign of the NaN is part of the expected result, and isnan alone does not see it.
  EXPECT_TRUE(std::signbit(report.averageSpacing));
  try {
    navsplice::drape::requireTwoMatches(report);
    FAIL() << "no stop";
  } catch (const SpliceStop& stop) {
    EXPECT_STREQ(stop.what(), "*** too few egi pts");
  }
}

// Six difference series of n samples, column by column.
using Series = std::array<std::vector<double>, navsplice::kChannelCount>;
Series series(int n) {
  Series d;
  for (int k = 0; k < n; ++k) {
    const double v = std::sin(k * 0.37) * 10.0 + k;
    // The last channel starts at 170 and passes 180. Since the smoothing must equal plain rc on
    // these numbers, headings are smoothed as they are, without folding.
    const ChannelValues values{v, -v, 2 * v, v / 3, v * v / 100, 170.0 + v};
    for (std::size_t c = 0; c < navsplice::kChannelCount; ++c) d[c].push_back(values[c]);
  }
  return d;
}

// Takes the series by value, because smoothDifferences overwrites the columns it is given. The
// spans point into this copy, and the caller's series stays available for comparison.
Series smoothed(Series d, double tau) {
  std::array<std::span<double>, navsplice::kChannelCount> columns;
  for (std::size_t c = 0; c < navsplice::kChannelCount; ++c) columns[c] = d[c];
  navsplice::drape::smoothDifferences(columns, tau);
  return d;
}

// Smoothing in place gives what rc gives through a separate work array.
TEST(Smoothing, EachChannelForwardThenBackward) {
  // The short lengths cover an empty series, a single sample and a single step; the long one is
  // far beyond them.
  for (int n : {0, 1, 2, 5, 40000}) {
    const Series raw = series(n);
    const Series smooth = smoothed(raw, 7.5);
    for (std::size_t c = 0; c < navsplice::kChannelCount; ++c) {
      ASSERT_EQ(smooth[c].size(), raw[c].size());
      std::vector<double> work(raw[c].size());
      std::vector<double> expected(raw[c].size());
      // The last argument is the direction. The forward pass fills work, and the backward pass
      // then reads work and not the raw series, so the order of the two calls matters.
      navsplice::drape::rc(n, raw[c].data(), work.data(), 7.5, 1.0, 1, 1);
      navsplice::drape::rc(n, work.data(), expected.data(), 7.5, 1.0, 1, -1);
      EXPECT_EQ(smooth[c], expected) << "n " << n << " channel " << c;
    }
  }
}

TEST(Smoothing, ATimeConstantThatIsNotAboveZeroLeavesTheSeries) {
  const Series raw = series(50);
  // NaN belongs here because it does not compare above zero. The series must come back unchanged
  // to the last bit, not merely close.
  for (double tau : {0.0, -3.0, kNaN}) EXPECT_EQ(smoothed(raw, tau), raw) << tau;
}

}  // namespace
