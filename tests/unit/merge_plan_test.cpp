// Tests of the merge loop as a pure function: which spacings are gaps, which
// OXTS samples each gap drapes, the early end when the OXTS samples run out,
// and the order of the rows.
#include "drape/merge_plan.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace {

using navsplice::drape::MergePlan;
using navsplice::drape::planMerge;

// 2^-13 h: spacings that are multiples of it are exact multiples of
// 0.439453125 s, so a threshold can equal a spacing bit for bit.
constexpr double kTick = 1.0 / 8192.0;
constexpr double kTickSeconds = 0.439453125;

std::vector<double> ticks(std::initializer_list<double> counts) {
  std::vector<double> times;
  for (double c : counts) times.push_back(10.0 + c * kTick);
  return times;
}

// The rows of a plan as text: "E0" for EGI record 0, "D3" for OXTS sample 3.
std::string rowsOf(const MergePlan& plan) {
  std::string rows;
  const navsplice::MergedRows merged({}, {}, {}, plan.gaps, plan.egiRows);
  merged.forEach([&](navsplice::MergedRows::Row row) {
    if (!rows.empty()) rows += ' ';
    rows += row.flag == navsplice::RowFlag::Egi ? 'E' : 'D';
    rows += std::to_string(row.index);
  });
  return rows;
}

struct PlanCase {
  const char* name;
  std::vector<double> oxts;  // times
  std::vector<double> egi;   // matched times
  double threshold;
  const char* rows;
  std::size_t egiRows;
  std::size_t drapedRows;
  double gapSeconds;
};

void PrintTo(const PlanCase& c, std::ostream* out) { *out << c.name; }

class PlanCases : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanCases, GiveTheRowsAndFigures) {
  const PlanCase& c = GetParam();
  const MergePlan plan = planMerge(c.oxts, c.egi, c.threshold);
  EXPECT_EQ(rowsOf(plan), c.rows);
  EXPECT_EQ(plan.egiRows, c.egiRows);
  EXPECT_EQ(plan.drapedRows, c.drapedRows);
  EXPECT_EQ(plan.gapSeconds, c.gapSeconds);
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kBelowTick = std::nextafter(kTickSeconds, 0.0);

INSTANTIATE_TEST_SUITE_P(
    Merge, PlanCases,
    ::testing::Values(
        // A spacing equal to the threshold is not a gap; one ulp below, it is.
        PlanCase{"spacing_equal_to_threshold", ticks({0, 0.5, 1, 1.5, 2}), ticks({0, 1, 2}),
                 kTickSeconds, "E0 E1 E2", 3, 0, 0.0},
        PlanCase{"spacing_above_threshold", ticks({0, 0.5, 1, 1.5, 2}), ticks({0, 1, 2}),
                 kBelowTick, "E0 D1 E1 D3 E2", 3, 2, 2 * kTickSeconds},
        // Samples at either EGI time are not draped: only those strictly between.
        PlanCase{"samples_at_egi_times_not_draped", ticks({0, 1, 2, 3, 4, 4, 5, 6}),
                 ticks({1, 4, 6}), kTickSeconds, "E0 D2 D3 E1 D6 E2", 3, 3, 5 * kTickSeconds},
        // A NaN threshold is never exceeded.
        PlanCase{"nan_threshold", ticks({0, 1, 2, 3}), ticks({0, 3}), kNaN, "E0 E1", 2, 0, 0.0},
        // A negative threshold makes every spacing a gap, a zero one too.
        PlanCase{"negative_threshold_zero_spacing", ticks({0, 1, 2, 3}), ticks({0, 0, 3}), -1.0,
                 "E0 E1 D1 D2 E2", 3, 2, 3 * kTickSeconds},
        // The cursor runs out while draping: the EGI record after the gap and
        // every later one are not written; the gap still counts.
        PlanCase{"samples_run_out_while_draping", ticks({0, 1, 2}), ticks({0, 3, 4}), 0.0,
                 "E0 D1 D2", 1, 2, 3 * kTickSeconds},
        // The cursor runs out while skipping the samples before the gap.
        PlanCase{"samples_run_out_while_skipping", ticks({0, 1}), ticks({0, 1, 2, 3}), 0.0,
                 "E0 E1", 2, 0, 2 * kTickSeconds},
        // The cursor only moves forward: sample 2, passed once, is not draped
        // again in the later gap from 1 to 4.
        PlanCase{"cursor_only_moves_forward", ticks({0, 1, 2, 3, 4}), ticks({0, 3, 1, 4}),
                 0.0, "E0 D1 D2 E1 E2 D3 E3", 4, 3, 6 * kTickSeconds},
        PlanCase{"one_egi_record", ticks({0, 1}), ticks({0}), 0.0, "E0", 1, 0, 0.0},
        PlanCase{"no_egi_record", ticks({0, 1}), {}, 0.0, "", 0, 0, 0.0},
        PlanCase{"no_oxts_sample", {}, ticks({0, 1, 2}), 0.0, "E0", 1, 0, kTickSeconds}),
    [](const ::testing::TestParamInfo<PlanCase>& param) { return std::string(param.param.name); });

TEST(MergePlan, GapsKeepTheirPlaceLengthAndDrapedSamples) {
  const std::vector<double> oxts = ticks({0, 1, 2, 3, 4, 5, 6, 7, 8});
  const std::vector<double> egi = ticks({0, 4, 5, 8});
  const MergePlan plan = planMerge(oxts, egi, 0.5);
  ASSERT_EQ(plan.gaps.size(), 2u);
  EXPECT_EQ(plan.gaps[0].egiBefore, 0u);
  EXPECT_EQ(plan.gaps[0].seconds, 4 * kTickSeconds);
  EXPECT_EQ(plan.gaps[0].firstDraped, 1u);
  EXPECT_EQ(plan.gaps[0].drapedSamples, 3u);
  EXPECT_EQ(plan.gaps[1].egiBefore, 2u);
  EXPECT_EQ(plan.gaps[1].firstDraped, 6u);
  EXPECT_EQ(plan.gaps[1].drapedSamples, 2u);

  const auto& gaps = plan.gaps;
  EXPECT_EQ(gaps[1].start, egi[2]);
  EXPECT_EQ(gaps[1].end, egi[3]);
  EXPECT_EQ(gaps[1].seconds, 3 * kTickSeconds);
  EXPECT_EQ(gaps[1].drapedSamples, 2u);
}

TEST(MergePlan, GapSecondsAreAddedInOrder) {
  // Three gaps whose sum depends on the order of the additions.
  const std::vector<double> egi{0.0, 1e-9, 1.0, 1.0 + 1e-9};
  const std::vector<double> oxts{0.0, 2.0};
  const MergePlan plan = planMerge(oxts, egi, -1.0);
  double expected = 0.0;
  for (std::size_t k = 1; k < egi.size(); ++k) expected += (egi[k] - egi[k - 1]) * 3600.0;
  EXPECT_EQ(plan.gapSeconds, expected);
}

// A draped row from forEach knows its gap and is interpolated without a
// search; it must give the bits the search gives, whatever the times: in
// order or not, with ties, NaNs and fewer than four EGI records.
TEST(MergedRows, DrapedRowsOfAGapGiveWhatTheSearchGives) {
  std::mt19937_64 random(18);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  int drapedSeen = 0;
  for (int trial = 0; trial < 400; ++trial) {
    const int egiCount = 1 + trial % 40;
    std::vector<double> egiTime;
    double t = 10.0;
    for (int k = 0; k < egiCount; ++k) {
      t += unit(random) < 0.2 ? 0.0 : unit(random) * 0.01;  // ties now and then
      egiTime.push_back(t);
    }
    if (trial % 5 == 1) std::swap(egiTime.front(), egiTime.back());  // out of order
    if (trial % 7 == 2) egiTime[egiTime.size() / 2] = nan;
    std::vector<double> oxtsTime;
    for (double o = 9.999; o < t + 0.001; o += 0.0007) oxtsTime.push_back(o);
    std::vector<std::vector<double>> columns(2 * navsplice::kChannelCount + 1);
    for (auto& column : columns) {
      for (std::size_t i = 0; i < std::max(oxtsTime.size(), egiTime.size()); ++i) {
        column.push_back(unit(random) * 360.0 - 180.0);
      }
    }
    auto view = [&](const std::vector<double>& time, std::size_t first) {
      std::array<std::span<const double>, navsplice::kChannelCount> channels;
      for (std::size_t c = 0; c < navsplice::kChannelCount; ++c) {
        channels[c] = std::span<const double>(columns[first + c]).first(time.size());
      }
      return navsplice::TrackView(time, channels);
    };
    const MergePlan plan = planMerge(oxtsTime, egiTime, 0.5);
    const navsplice::TrackView oxts = view(oxtsTime, 0);
    const navsplice::TrackView egi = view(egiTime, 0);
    const navsplice::TrackView smoothed = view(egiTime, navsplice::kChannelCount);
    const navsplice::MergedRows rows =
        navsplice::drape::mergedRows(plan, oxts, egi, smoothed);
    rows.forEach([&](navsplice::MergedRows::Row row) {
      if (row.flag != navsplice::RowFlag::Draped) return;
      ++drapedSeen;
      const navsplice::ChannelValues fromGap = rows.values(row);
      const navsplice::ChannelValues searched = rows.values({row.flag, row.index});
      for (std::size_t c = 0; c < navsplice::kChannelCount; ++c) {
        ASSERT_EQ(std::bit_cast<std::uint64_t>(fromGap[c]), std::bit_cast<std::uint64_t>(searched[c]))
            << "trial " << trial << " sample " << row.index << " channel " << c;
      }
    });
  }
  EXPECT_GT(drapedSeen, 1000);
}

TEST(MergeSummary, PercentageOfTheWholeMatchedSpanEvenAfterAnEarlyEnd) {
  const std::vector<double> oxts = ticks({0, 1, 2});
  const std::vector<double> egi = ticks({0, 3, 4});
  const MergePlan plan = planMerge(oxts, egi, 0.0);
  const auto summary = navsplice::drape::mergeSummary(plan, egi);
  EXPECT_EQ(summary.egiRecordsWritten, 1);
  EXPECT_EQ(summary.drapedSamples, 2);
  EXPECT_EQ(summary.gapPercentage, 100.0 * (3 * kTickSeconds / 3600.0) / (egi[2] - egi[0]));
}

TEST(MergeSummary, PercentageIsTheGapHoursTimesAHundredOverTheSpan) {
  // Times whose spacings are not binary fractions: each other order of the
  // operations gives another double here.
  const std::vector<double> oxts{9.0, 11.0};
  const std::vector<double> egi{10.0, 10.7, 10.713, 10.813};
  const MergePlan plan = planMerge(oxts, egi, -1.0);
  const double gapSeconds = plan.gapSeconds;
  const double span = egi.back() - egi.front();
  const double expected = 100.0 * (gapSeconds / 3600.0) / span;
  for (const double otherOrder :
       {100.0 * gapSeconds / (span * 3600.0), 100.0 * gapSeconds / 3600.0 / span,
        gapSeconds / (3600.0 * span) * 100.0, 100.0 * (gapSeconds / 3600.0 / span)}) {
    ASSERT_NE(expected, otherOrder);
  }
  EXPECT_EQ(navsplice::drape::mergeSummary(plan, egi).gapPercentage, expected);
}

TEST(MergeSummary, EqualFirstAndLastTimesDivideByZero) {
  const std::vector<double> egi = ticks({1, 2, 1});
  const auto noGap = navsplice::drape::mergeSummary(planMerge(ticks({0, 3}), egi, 1.0), egi);
  EXPECT_TRUE(std::isnan(noGap.gapPercentage));
  const auto gap = navsplice::drape::mergeSummary(planMerge(ticks({0, 3}), egi, 0.0), egi);
  EXPECT_TRUE(std::isinf(gap.gapPercentage));
}

}  // namespace
