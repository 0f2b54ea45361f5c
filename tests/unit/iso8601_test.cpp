// Tests of the ISO 8601 times: which texts are taken and which refused, the
// Unix seconds of random texts against a calendar counted day by day, and
// the seconds from a day's start (whole seconds plus a fraction of any
// length, rounded once) against an exact decimal model.
#include "formats/iso8601.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "formats/time_bases.hpp"
#include "support/exact_decimal.hpp"

namespace {

using navsplice::formats::IsoReading;
using navsplice::formats::readIsoTime;
using navsplice::formats::secondsWithFraction;

// The fraction is the digits after the point as text, so leading zeros count: "014" and "14" are
// different fractions. It is empty when the seconds have no point.
struct TakenCase {
  const char* text;
  std::int64_t unixSeconds;
  const char* fraction;
};

// Rows with march1 + 59400 name one instant, 16:30 UTC (16 * 3600 + 30 * 60): 17:30 at +01:00 and
// 11:00 at -05:30 both come back to it. Second 60 gets the Unix second of the midnight that
// follows.
TEST(IsoTime, TakesTheDocumentedForms) {
  const std::int64_t march1 = 1709251200;  // 2024-03-01T00:00:00Z
  const std::vector<TakenCase> cases{
      {"2024-03-01T16:30:00.014Z", march1 + 59400, "014"},
      {"2024-03-01 16:30:00.014Z", march1 + 59400, "014"},
      {"2024-03-01T16:30:00Z", march1 + 59400, ""},
      {"2024-03-01T17:30:00.5+01:00", march1 + 59400, "5"},
      {"2024-03-01T11:00:00-05:30", march1 + 59400, ""},
      {"2024-03-01T00:30:00+01:00", march1 - 1800, ""},  // the day before in UTC
      {"2024-03-01T16:30:00.000000000000000000000000000001Z", march1 + 59400,
       "000000000000000000000000000001"},
      {"2024-02-29T00:00:00Z", march1 - 86400, ""},   // a leap day
      {"1970-01-01T00:00:00Z", 0, ""},
      {"1970-01-01T01:00:00+01:00", 0, ""},
      {"9999-12-31T23:59:59Z", 253402300799, ""},
      {"2016-12-31T23:59:60.5Z", 1483228800, "5"},      // a leap second: Unix time repeats
      {"2017-01-01T00:59:60+01:00", 1483228800, ""},    // the same, east of UTC
      {"2024-03-01T16:30:00-00:00", march1 + 59400, ""},
  };
  for (const TakenCase& c : cases) {
    SCOPED_TRACE(c.text);
    const IsoReading reading = readIsoTime(c.text);
    // ASSERT rather than EXPECT: the next lines dereference the optional, which must hold a time
    // by then.
    ASSERT_TRUE(reading.time.has_value()) << reading.problem;
    EXPECT_EQ(c.unixSeconds, reading.time->unixSeconds);
    EXPECT_EQ(c.fraction, reading.time->fraction);
  }
}

// The whole text of the reason is compared, so rewording a message in the reader means changing it
// here too.
struct RefusedCase {
  const char* text;
  const char* problem;
};

// Range checks that depend on the zone are made in UTC. 23:59:60+01:00 is 22:59:60 UTC and so no
// leap second, and 00:30+01:00 on the first day of 1970 falls half an hour before the epoch.
TEST(IsoTime, RefusesEveryOtherFormWithTheReason) {
  const char* form = "expected YYYY-MM-DDThh:mm:ss[.f]Z or an offset +hh:mm";
  const std::vector<RefusedCase> cases{
      {"2024-03-01T16:30:00", "no time zone (Z or an offset +hh:mm after the time; local "
                              "times are not taken)"},
      {"2024-03-01T16:30:00.25", "no time zone (Z or an offset +hh:mm after the time; local "
                                 "times are not taken)"},
      {"2024-03-01", form},
      {"2024-03-01T16:30Z", form},
      {"20240301T163000Z", form},
      {"2024-03-01t16:30:00Z", form},
      {"2024-03-01T16:30:00z", form},
      {"2024-03-01T16:30:00+0100", form},
      {"2024-03-01T16:30:00+01", form},
      {"2024-03-01T16:30:00Z ", form},
      {"2024-03-01T16:30:00,5Z", "a decimal comma (the fraction of the seconds takes a point)"},
      {"2024-03-01T16:30:00.Z", "a point without digits after the seconds"},
      {"24-03-01T16:30:00Z", form},
      {"2024-W09-5T16:30:00Z", form},
      {"+2024-03-01T16:30:00Z", form},
      {"2024-13-01T16:30:00Z", "not a day of the calendar"},
      {"2023-02-29T16:30:00Z", "not a day of the calendar"},
      {"2024-04-31T16:30:00Z", "not a day of the calendar"},
      {"2024-03-00T16:30:00Z", "not a day of the calendar"},
      {"2024-03-01T24:00:00Z", "not a time of day"},
      {"2024-03-01T16:60:00Z", "not a time of day"},
      {"2024-03-01T16:30:61Z", "not a time of day"},
      {"2024-03-01T16:30:60Z", "second 60 (a leap second) is only 23:59:60 UTC"},
      {"2016-12-31T23:59:60+01:00", "second 60 (a leap second) is only 23:59:60 UTC"},
      {"2024-03-01T16:30:00+24:00", "the offset is not one of -23:59 to +23:59"},
      {"2024-03-01T16:30:00+01:60", "the offset is not one of -23:59 to +23:59"},
      {"1969-12-31T23:59:59Z", "before 1970-01-01T00:00:00Z"},
      {"1970-01-01T00:30:00+01:00", "before 1970-01-01T00:00:00Z"},
      {"12.5", form},
      {"", form},
  };
  // 20 characters up to the point, 234 digits and the Z make exactly 255, the longest text taken.
  // One space more gives 256, and the length is then the reason reported, although a trailing
  // space is a fault of form as well.
  const std::string longest = "2024-03-01T16:30:00." + std::string(234, '1') + "Z";
  ASSERT_EQ(255u, longest.size());
  EXPECT_TRUE(readIsoTime(longest).time.has_value());
  EXPECT_EQ("longer than 255 characters", readIsoTime(longest + " ").problem);
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.text);
    const IsoReading reading = readIsoTime(c.text);
    EXPECT_FALSE(reading.time.has_value());
    EXPECT_EQ(c.problem, reading.problem);
  }
}

// The slow calendar: whole days counted from 1970 one year and one month
// at a time.
std::int64_t daysByCounting(int year, int month, int day) {
  // Century years are leap years only when divisible by 400; 2100, within the range drawn below,
  // is not one.
  const auto leap = [](int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  std::int64_t days = 0;
  for (int y = 1970; y < year; ++y) days += leap(y) ? 366 : 365;
  for (int m = 1; m < month; ++m) days += kDays[m - 1] + (m == 2 && leap(year) ? 1 : 0);
  // The first of a month adds nothing, so 1970-01-01 is day 0. For 2024-03-01 the years give 19723
  // days and January and February 60: 19783 days, times 86400 is 1709251200.
  return days + day - 1;
}

TEST(IsoTime, RandomTextsGiveTheUnixSecondsOfACalendarCountedDayByDay) {
  std::mt19937_64 rng(8601);
  const auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(rng);
  };
  for (int round = 0; round < 20000; ++round) {
    // Starting at 1971 keeps times with a large eastern offset from falling before 1970, where the
    // reader refuses them.
    const int year = pick(1971, 2200);
    const int month = pick(1, 12);
    // Up to 28 in February and 30 elsewhere, so that each day drawn exists; February 29 and the
    // 31sts are never drawn here.
    const int day = pick(1, 28 + (month == 2 ? 0 : 2));
    const int hour = pick(0, 23), minute = pick(0, 59), second = pick(0, 59);
    const int offset = pick(-23 * 60 - 59, 23 * 60 + 59);  // minutes east
    char text[64];
    // The sign is printed apart from the size, because division truncates toward zero: -90 would
    // give -1 and -30, while 90 gives the 1 and 30 of "-01:30".
    const int offsetMinutes = offset < 0 ? -offset : offset;
    if (offset == 0 && round % 2 == 0) {
      std::snprintf(text, sizeof text, "%04d-%02d-%02d%c%02d:%02d:%02dZ", year, month, day,
                    round % 3 == 0 ? ' ' : 'T', hour, minute, second);
    } else {
      // The round number serves as the fraction, which must leave the whole Unix seconds as they
      // are, also for times before UTC midnight.
      std::snprintf(text, sizeof text, "%04d-%02d-%02d%c%02d:%02d:%02d.%d%c%02d:%02d", year,
                    month, day, round % 3 == 0 ? ' ' : 'T', hour, minute, second, round,
                    offset < 0 ? '-' : '+', offsetMinutes / 60, offsetMinutes % 60);
    }
    SCOPED_TRACE(text);
    const IsoReading reading = readIsoTime(text);
    ASSERT_TRUE(reading.time.has_value()) << reading.problem;
    // Local time east of UTC is ahead of it, so the offset is taken off: 17:30 at +60 minutes is
    // 16:30 UTC.
    const std::int64_t expected = daysByCounting(year, month, day) * 86400 + hour * 3600 +
                                  minute * 60 + second - std::int64_t{offset} * 60;
    EXPECT_EQ(expected, reading.time->unixSeconds);
  }
}

// The digits of a - b for digit strings a >= b of the same length.
std::string differenceOfDigits(std::string a, const std::string& b) {
  // Subtraction from the last digit to the first. "100" - "025" goes 5, 7, 0 with two borrows and
  // gives "075". With a >= b no borrow is left at the end.
  int borrow = 0;
  for (std::size_t i = a.size(); i-- > 0;) {
    int d = (a[i] - '0') - (b[i] - '0') - borrow;
    borrow = d < 0 ? 1 : 0;
    a[i] = static_cast<char>('0' + d + 10 * borrow);
  }
  return a;
}

// The nearest double of whole + 0.fraction, from the exact decimal model:
// |whole * 10^d + fraction| as a digit string, times 10^-d.
double modelSeconds(std::int64_t whole, const std::string& fraction) {
  const std::string d(fraction.size(), '0');
  const std::string wholeDigits = std::to_string(whole < 0 ? -whole : whole);
  std::string magnitude;
  if (whole >= 0) {
    magnitude = wholeDigits + fraction;
  } else {
    // The fraction is added to a negative whole, not appended to it: -1 and "25" mean -0.75. So
    // |whole| is scaled to "100", the fraction padded to "025", and the difference "075" times
    // 10^-2 is the magnitude.
    const std::string scaled = wholeDigits + d;
    const std::string padded = std::string(scaled.size() - fraction.size(), '0') + fraction;
    magnitude = differenceOfDigits(scaled, padded);
  }
  // Only a zero whole with an empty or all-zero fraction gets here; a negative whole leaves a
  // magnitude above zero, since the fraction is below 1.
  if (magnitude.find_first_not_of('0') == std::string::npos) return 0.0;
  const auto nearest = navsplice::testsupport::nearestDouble(
      magnitude, -static_cast<int>(fraction.size()));
  return whole < 0 ? -nearest.value : nearest.value;
}

TEST(IsoTime, SecondsWithAFractionOfAnyLengthAreRoundedOnce) {
  std::mt19937_64 rng(3600);
  const std::vector<std::int64_t> wholeSpans{1, 100, 86400, 10 * 86400, 9007199254,
                                             900719925474099};
  // The span repeats every 6 rounds, the long fractions every 7 and the final 5 every 11. These
  // periods share no factor, so all their combinations come up within 462 rounds.
  for (int round = 0; round < 30000; ++round) {
    const std::int64_t span = wholeSpans[static_cast<std::size_t>(round) % wholeSpans.size()];
    const std::int64_t whole = std::uniform_int_distribution<std::int64_t>(-span, span)(rng);
    const std::size_t length = std::uniform_int_distribution<std::size_t>(0, round % 7 == 0 ? 60 : 18)(rng);
    std::string fraction;
    for (std::size_t k = 0; k < length; ++k) {
      fraction += static_cast<char>('0' + std::uniform_int_distribution<int>(0, 9)(rng));
    }
    if (round % 11 == 0 && !fraction.empty()) fraction.back() = '5';  // near halves
    SCOPED_TRACE(std::to_string(whole) + " + 0." + fraction);
    const double seconds = secondsWithFraction(whole, fraction);
    // Exact equality, without a tolerance: a second rounding that moves the result by one last bit
    // fails.
    EXPECT_EQ(modelSeconds(whole, fraction), seconds);
  }
}

// From 2^52 to 2^53 doubles are 1 apart, so 4503599627370496.5 and 4503599627370497.5 are ties and
// go to the even neighbours, ...496 and ...498.
TEST(IsoTime, NamedHardCasesOfTheRounding) {
  struct Case {
    std::int64_t whole;
    const char* fraction;
  };
  // Ties and near-ties of the one division, the text path past 15 digits
  // or 2^53, negative times with a fraction (before the day's start).
  const std::vector<Case> cases{
      {0, ""},          {0, "5"},          {-1, "25"},         {-1, "0000000000000001"},
      {4503599627370496, "5"},             {4503599627370497, "5"},
      {9007199254740991, "9"},             {-9007199254740993, "5"},
      {59400, "014"},   {59400, "0140000000000000000000"},    {86399, "999999999999999999"},
      {-86400, "999999999999999999999999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.whole) + " + 0." + c.fraction);
    EXPECT_EQ(modelSeconds(c.whole, c.fraction), secondsWithFraction(c.whole, c.fraction));
  }
}

TEST(IsoTimeLine, HoursCountFromTheFirstRecordsDayAcrossMidnight) {
  using navsplice::drape::TimeBase;
  navsplice::formats::TimeLine line(TimeBase::Iso8601, TimeBase::Iso8601, std::nullopt);
  // Dereferences without a check, so only texts that the reader takes may be passed.
  const auto hours = [&](const char* text) { return line.hours(*readIsoTime(text).time); };
  // This call must come first: with no day given, the line takes its start from the first time it
  // converts, and the expectations below count from that midnight.
  EXPECT_EQ(59400.014 / 3600.0, hours("2024-03-01T16:30:00.014Z"));
  EXPECT_EQ(1709251200.0, *line.dayStartUnix());
  EXPECT_EQ(86400.5 / 3600.0, hours("2024-03-02T00:00:00.5Z"));     // counts on past 24 h
  EXPECT_EQ(-0.75 / 3600.0, hours("2024-02-29T23:59:59.25Z"));      // before the day's start
  EXPECT_EQ(59400.0 / 3600.0, hours("2024-03-01T17:30:00+01:00"));
}

TEST(IsoTimeLine, OtherBasesShareTheLineAndAGivenDayIsKept) {
  using navsplice::drape::TimeBase;
  using navsplice::drape::TrackKind;
  navsplice::formats::TimeLine line(TimeBase::Unix, TimeBase::Iso8601, std::nullopt);
  // The day starts at midnight, not at the first time itself: 01:00 gives 1 hour, not 0. The ISO
  // time after it counts from the same midnight.
  EXPECT_EQ(1.0, line.hours(TrackKind::Oxts, 1709251200.0 + 3600.0));
  EXPECT_EQ(2.0, line.hours(*readIsoTime("2024-03-01T02:00:00Z").time));
  navsplice::formats::TimeLine fixed(TimeBase::Iso8601, TimeBase::Iso8601, std::nullopt);
  // Set before any time is converted. The day before March 1 makes 02:00 come out as 24 + 2 hours;
  // a start taken from the first time would give 2.
  fixed.countFrom(1709251200 - 86400);
  EXPECT_EQ(26.0, fixed.hours(*readIsoTime("2024-03-01T02:00:00Z").time));
  EXPECT_EQ(1709251200.0 - 86400.0, *fixed.dayStartUnix());
}

}  // namespace
