// Tests of the time bases: the one time line across midnight and week
// rollovers (a drop of more than half a period), the leap seconds on both
// sides of a step, and the range each base allows.
#include "formats/time_bases.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using navsplice::drape::RecordValueChecks;
using navsplice::drape::TimeBase;
using navsplice::drape::TrackKind;
using navsplice::formats::TimeLine;

struct LineCase {
  const char* name;
  TimeBase base;
  std::vector<double> raw;
  std::vector<double> hours;
};

TEST(TimeLine, RolloversCountOnWhereTheTimeDropsByMoreThanHalfAPeriod) {
  const double h = 1.0 / 3600.0;
  const std::vector<LineCase> cases{
      {"midnight", TimeBase::SecondsOfDay, {86399.0, 1.0}, {86399.0 * h, 86401.0 * h}},
      {"a drop of exactly half a day is no rollover", TimeBase::SecondsOfDay, {50000.0, 6800.0},
       {50000.0 * h, 6800.0 * h}},
      {"a drop just over half a day is one", TimeBase::SecondsOfDay, {50000.5, 6800.0},
       {50000.5 * h, (86400.0 + 6800.0) * h}},
      {"GPS week rollover", TimeBase::GpsWeekSeconds, {604799.0, 1.0},
       // Without a week: the day of the week of the first time (less the
       // latest leap seconds) is day 0.
       {(604799.0 - 18.0 - 518400.0) * h, (604801.0 - 18.0 - 518400.0) * h}},
      {"a drop of exactly half a week is no rollover", TimeBase::GpsWeekSeconds,
       {302418.0, 18.0}, {(302418.0 - 18.0 - 259200.0) * h, (18.0 - 18.0 - 259200.0) * h}},
      {"Unix seconds", TimeBase::Unix, {1718236800.0 + 3600.0, 1718236800.0 + 90000.0},
       {1.0, 25.0}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    TimeLine line(c.base, c.base, std::nullopt);
    for (std::size_t k = 0; k < c.raw.size(); ++k) {
      EXPECT_NEAR(c.hours[k], line.hours(TrackKind::Oxts, c.raw[k]), 1e-9) << k;
    }
  }
}

TEST(TimeLine, GpsTimeWithAWeekGoesToUtcWithTheLeapSecondsOfItsDate) {
  // 2024-06-13 12:00 UTC, GPS week 2318 (from 2024-06-09), GPS-UTC 18 s.
  TimeLine line(TimeBase::GpsWeekSeconds, TimeBase::Unix, 2318);
  EXPECT_NEAR(12.0, line.hours(TrackKind::Oxts, 4 * 86400.0 + 43200.0 + 18.0), 1e-9);
  EXPECT_NEAR(13.0, line.hours(TrackKind::Egi, 1718236800.0 + 46800.0), 1e-9);
  EXPECT_EQ(1718236800.0, *line.dayStartUnix());
}

TEST(LeapSeconds, EachStepTakesEffectAtItsInstant) {
  using navsplice::formats::gpsMinusUtcAtGps;
  using navsplice::formats::kGpsEpochUnix;
  // 2017-01-01 00:00:00 UTC is GPS 1483228800 - epoch + 18.
  const double step2017 = 1483228800.0 - kGpsEpochUnix + 18.0;
  EXPECT_EQ(18, gpsMinusUtcAtGps(step2017));
  EXPECT_EQ(17, gpsMinusUtcAtGps(step2017 - 1.0));
  const double step1981 = 362793600.0 - kGpsEpochUnix + 1.0;
  EXPECT_EQ(1, gpsMinusUtcAtGps(step1981));
  EXPECT_EQ(0, gpsMinusUtcAtGps(step1981 - 0.5));
  EXPECT_EQ(18, navsplice::formats::latestGpsMinusUtc());
}

struct RangeCase {
  TimeBase base;
  double time;
  bool allowed;
};

TEST(TimeBaseRanges, EachBaseTakesItsOwnSpanOfTimes) {
  const std::vector<RangeCase> cases{
      {TimeBase::Hours, 0.0, true},
      {TimeBase::Hours, std::nextafter(100.0, 0.0), true},
      {TimeBase::Hours, 100.0, false},
      {TimeBase::Hours, -1e-300, false},
      {TimeBase::SecondsOfDay, 86400.999, true},  // a leap second
      {TimeBase::SecondsOfDay, 86401.0, false},
      {TimeBase::SecondsOfDay, -0.001, false},
      {TimeBase::GpsWeekSeconds, std::nextafter(604800.0, 0.0), true},
      {TimeBase::GpsWeekSeconds, 604800.0, false},
      {TimeBase::Unix, 1718236800.0, true},
      {TimeBase::Unix, -1.0, false},
  };
  for (const RangeCase& c : cases) {
    RecordValueChecks checks(TrackKind::Oxts, "oxts.txt", false, c.base);
    const double record[7] = {c.time, 1, 2, 3, 4, 5, 6};
    EXPECT_EQ(c.allowed, !checks.check(record, 7, 1).has_value())
        << static_cast<int>(c.base) << " " << c.time;
  }
}

}  // namespace
