// Tests of the texts the output formats share: shortest round-trip numbers
// against a slow search with printf and strtod, the heading range, calendar
// times against an exact decimal model and a day-by-day calendar, XML
// escaping.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "formats/text_output.hpp"
#include "support/exact_decimal.hpp"

namespace {

using navsplice::CalendarDate;
using navsplice::formats::appendNumber;
using navsplice::formats::exactMilliseconds;
using navsplice::formats::headingIn0To360;
using navsplice::formats::UtcClock;

std::string numberText(double v) {
  std::string text;
  appendNumber(text, v);
  return text;
}

// The length of the shortest text that reads back as v, found slowly:
// printf's correctly rounded texts in exponent form ("%.*e") and in plain
// form ("%.*f", where that can be shorter) with ever more digits.
std::size_t shortestTextLength(double v) {
  char text[2048];
  std::size_t shortest = std::string::npos;
  // Seventeen significant digits identify every finite double, so this loop finds a text for any
  // finite v. The first hit ends it, because more digits only lengthen the text.
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*e", digits - 1, v);
    if (std::strtod(text, nullptr) == v) {
      shortest = std::string(text).size();
      break;
    }
  }
  // Outside this range the plain form cannot win: at 1e30 it needs 31 digits, while the exponent
  // form needs at most 22 characters and a sign. Zero is left out too, so its bound is the looser
  // "0e+00".
  if (std::fabs(v) > 1e-7 && std::fabs(v) < 1e30) {
    for (int decimals = 0; decimals <= 30; ++decimals) {
      std::snprintf(text, sizeof text, "%.*f", decimals, v);
      if (std::strtod(text, nullptr) == v) {
        shortest = std::min(shortest, std::string(text).size());
        break;
      }
    }
  }
  return shortest;
}

// A failed ASSERT leaves only this function, so a calling loop goes on with its next value.
void expectShortestRoundTrip(double v) {
  const std::string text = numberText(v);
  char* end = nullptr;
  const double back = std::strtod(text.c_str(), &end);
  // strtod stops at the first character it cannot use, so end must be at the terminator for the
  // whole text to count as the number.
  ASSERT_EQ(*end, '\0') << text;
  // Comparing bits tells -0.0 from 0.0, which == would take as equal.
  ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(v))
      << text << " does not read back as " << std::hexfloat << v;
  ASSERT_LE(text.size(), shortestTextLength(v)) << text << " is longer than needed";
}

TEST(NumberText, EveryDoubleIsItsShortestTextThatReadsBack) {
  std::mt19937_64 random(15);
  std::uniform_real_distribution<double> hours(0.0, 48.0);
  std::uniform_int_distribution<int> decimals(0, 9);
  for (int i = 0; i < 40000; ++i) {
    // Any bit pattern, and the values a track holds: short decimals.
    const double anyBits = std::bit_cast<double>(random());
    // Patterns with all exponent bits set are infinities or NaNs, which have a test of their own.
    if (std::isfinite(anyBits)) expectShortestRoundTrip(anyBits);
    const double scale = std::pow(10.0, decimals(random));
    // With 2 decimals the scale is 100, so 16.5037 becomes 1650 / 100 = 16.5.
    expectShortestRoundTrip(std::round(hours(random) * scale) / scale);
    expectShortestRoundTrip(hours(random) - 24.0);
  }
  for (double v : {0.0, -0.0, 0.1, 1e22, 1e23, 5e-324, std::numeric_limits<double>::max(),
                   std::numeric_limits<double>::min(), 9007199254740993.0, 16.50003806}) {
    expectShortestRoundTrip(v);
  }
}

// The quick way for short decimals gives std::to_chars's text exactly.
TEST(NumberText, ShortDecimalsAreTheTextOfToChars) {
  std::mt19937_64 random(7);
  std::uniform_int_distribution<std::int64_t> digits(-9007199254740991, 9007199254740991);
  std::uniform_int_distribution<int> decimals(0, 17);
  char expected[64];
  for (int i = 0; i < 300000; ++i) {
    // The integers fit in 53 bits and convert exactly. The shift varies their size: at i % 40 = 39
    // at most 14 bits are left, at 0 up to 16 decimal digits. Divided by up to 10^17, they give
    // both short decimals and values with long digit strings.
    const double v = static_cast<double>(digits(random) >> (i % 40)) /
                     std::pow(10.0, decimals(random));
    const std::string text = numberText(v);
    const auto end = std::to_chars(expected, expected + sizeof expected, v).ptr;
    ASSERT_EQ(text, std::string(expected, end)) << std::hexfloat << v;
  }
  for (double v : {0.001, -0.001, 0.0009999999999999998, 2097151.999999999, 2097152.5,
                   1000000.0, 0.1, 0.3, 47.449971492, -122.30000693, 1.000000001,
                   std::nextafter(0.001, 0.0), std::nextafter(47.449971492, 48.0)}) {
    const auto end = std::to_chars(expected, expected + sizeof expected, v).ptr;
    EXPECT_EQ(numberText(v), std::string(expected, end)) << std::hexfloat << v;
    expectShortestRoundTrip(v);
  }
}

TEST(NumberText, NonFiniteValuesAreTheWordsConsumersRead) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(numberText(nan), "nan");
  // A NaN loses its sign in the text, while infinity and zero keep theirs.
  EXPECT_EQ(numberText(-nan), "nan");
  EXPECT_EQ(numberText(inf), "inf");
  EXPECT_EQ(numberText(-inf), "-inf");
  EXPECT_EQ(numberText(-0.0), "-0");
  EXPECT_EQ(numberText(179.87), "179.87");
}

TEST(HeadingRange, NegativeHeadingsComeIntoZeroTo360) {
  struct Case {
    double heading;
    const char* text;
  };
  const Case cases[] = {
      {-0.0, "0"},     {0.0, "0"},         {-1.0, "359"},   {-180.0, "180"}, {180.0, "180"},
      {360.0, "360"},  {359.5, "359.5"},   {-179.5, "180.5"}, {1e-300, "1e-300"},
      {-1e-300, "360"},  // below a half unit of 360: the sum is 360
  };
  for (const Case& c : cases) {
    // Comparing texts rather than doubles also catches a result of -0.0, which equals 0.0 but
    // would be written "-0". A heading of 360 stays 360, so both ends of the range can occur.
    EXPECT_EQ(numberText(headingIn0To360(c.heading)), c.text) << c.heading;
  }
  EXPECT_TRUE(std::isnan(headingIn0To360(std::nan(""))));
}

// ---------------------------------------------------------------------------
// Calendar times, modelled slowly: the exact decimal of the hours times
// 3,600,000 rounded half to even on digit strings, and a calendar walked a
// day at a time.

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int daysInMonth(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

// At most one of the two loops runs, and zero days gives the date back unchanged. Forward,
// 2024-02-28 plus 2 days goes to the 29th, then to day 30, which exceeds 29 and becomes 03-01.
CalendarDate walkDays(CalendarDate d, long long days) {
  for (; days > 0; --days) {
    if (++d.day > daysInMonth(d.year, d.month)) {
      d.day = 1;
      if (++d.month > 12) {
        d.month = 1;
        ++d.year;
      }
    }
  }
  for (; days < 0; ++days) {
    if (--d.day < 1) {
      if (--d.month < 1) {
        d.month = 12;
        --d.year;
      }
      // The month and year have to be stepped back first, since the day becomes the last one of
      // the new month: 2024-03-01 goes back to 2024-02-29.
      d.day = daysInMonth(d.year, d.month);
    }
  }
  return d;
}

// |hours| * 3,600,000 rounded half to even, from the exact decimal digits.
long long modelMilliseconds(double hours) {
  using navsplice::testsupport::exactDecimal;
  const navsplice::testsupport::Decimal d = exactDecimal(std::fabs(hours));
  // Zero has no digits. The sign is dropped before the conversion and put back at the return, so
  // both signs round alike.
  if (d.digits.empty()) return 0;
  // value = 0.digits * 10^(exponent10 + 1); times 36 * 10^5.
  navsplice::testsupport::BigNat n = navsplice::testsupport::BigNat::fromDigits(d.digits);
  // Only the 36 needs big-number arithmetic; the 10^5 just moves the decimal point. For 1/256 h
  // the digits 390625 become 14062500 and the shift is -3, which splits them into 14062 and 500.
  n.multiplySmall(36);
  std::string digits = n.toDigits();
  // digits * 10^(exponent10 + 1 - d.digits.size() + 5) is the product.
  const long long pointShift =
      static_cast<long long>(d.exponent10) + 1 - static_cast<long long>(d.digits.size()) + 5;
  std::string whole;
  std::string fraction;
  if (pointShift >= 0) {
    whole = digits + std::string(static_cast<std::size_t>(pointShift), '0');
  } else {
    const auto fractionDigits = static_cast<std::size_t>(-pointShift);
    // Leading zeros keep the fraction's places: "18" with four fraction digits becomes "0018".
    // Without them the first digit would look like tenths, and the size subtraction below would
    // wrap around.
    if (digits.size() < fractionDigits) digits.insert(0, fractionDigits - digits.size(), '0');
    whole = digits.substr(0, digits.size() - fractionDigits);
    fraction = digits.substr(digits.size() - fractionDigits);
  }
  // std::stoll throws on an empty string, which is what whole is when the product is below 1.
  long long ms = whole.empty() ? 0 : std::stoll(whole);
  if (!fraction.empty()) {
    const bool aboveHalf = fraction[0] > '5' ||
                           (fraction[0] == '5' && fraction.find_first_not_of('0', 1) != std::string::npos);
    const bool half = fraction[0] == '5' && fraction.find_first_not_of('0', 1) == std::string::npos;
    // An exact half goes up only from an odd number: 14062.5 stays 14062, while 42187.5 becomes
    // 42188.
    if (aboveHalf || (half && ms % 2 == 1)) ++ms;
  }
  return hours < 0 ? -ms : ms;
}

std::string modelUtc(CalendarDate date, double hours) {
  const long long ms = modelMilliseconds(hours);
  long long days = ms / 86400000;
  long long inDay = ms % 86400000;
  // Division truncates towards zero, so negative times leave a negative remainder. For -0.5 h,
  // days is 0 and inDay -1,800,000; the correction gives 84,600,000 ms, which is 23:30, on the day
  // before.
  if (inDay < 0) {
    inDay += 86400000;
    --days;
  }
  const CalendarDate day = walkDays(date, days);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02lld:%02lld:%02lld.%03lldZ", day.year,
                day.month, day.day, inDay / 3600000, inDay / 60000 % 60, inDay / 1000 % 60,
                inDay % 1000);
  return text;
}

// Gives "none" where appendUtc returns false, so that refused times fit in the same table as the
// texts.
std::string utcText(CalendarDate date, double hours) {
  std::string text;
  if (!UtcClock(date).appendUtc(text, hours)) return "none";
  return text;
}

TEST(CalendarTime, MillisecondsAreTheExactHoursRoundedHalfToEven) {
  // 1/256 h is 14,062.5 ms exactly, 3/256 h 42,187.5 ms: halves go to even.
  EXPECT_EQ(exactMilliseconds(1.0 / 256), 14062);
  EXPECT_EQ(exactMilliseconds(3.0 / 256), 42188);
  EXPECT_EQ(exactMilliseconds(-1.0 / 256), -14062);
  EXPECT_EQ(exactMilliseconds(-3.0 / 256), -42188);
  // 16.50003806 h lies a little below 59,400,137.016 ms.
  EXPECT_EQ(exactMilliseconds(16.50003806), 59400137);
  EXPECT_EQ(exactMilliseconds(5e-324), 0);
  EXPECT_EQ(exactMilliseconds(-0.0), 0);
  // NaN, infinity and 10^8 h itself give no value; the largest double below 10^8 still does.
  EXPECT_FALSE(exactMilliseconds(std::nan("")));
  EXPECT_FALSE(exactMilliseconds(std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(exactMilliseconds(1e8));
  EXPECT_EQ(exactMilliseconds(std::nextafter(1e8, 0.0)), 360000000000000);  // 0.05 ms below

  std::mt19937_64 random(1);
  // Times of a track, and times up to 10^8 h; each also right next to a
  // half of a millisecond.
  std::uniform_real_distribution<double> hours(-100.0, 1000.0);
  std::uniform_real_distribution<double> large(-1e8, 1e8);
  for (int i = 0; i < 120000; ++i) {
    const double h = i % 6 == 5 ? large(random) : hours(random);
    ASSERT_EQ(exactMilliseconds(h), modelMilliseconds(h)) << std::hexfloat << h;
    // Dividing rounds, so nearHalf usually lies a hair to one side of the half millisecond. A
    // product computed in plain doubles could land on the wrong side there, which the exact model
    // shows.
    const double nearHalf = (std::floor(h * 3600000.0) + 0.5) / 3600000.0;
    ASSERT_EQ(exactMilliseconds(nearHalf), modelMilliseconds(nearHalf)) << std::hexfloat << nearHalf;
  }
}

TEST(CalendarTime, HoursPastTheDayRollIntoTheNextDays) {
  struct Case {
    CalendarDate date;
    double hours;
    const char* text;
  };
  // The calendar ends with year 9999 and starts with year 1, so a time that rolls past either end
  // gives no text, just like NaN and infinity.
  const Case cases[] = {
      {{2024, 3, 1}, 16.50003806, "2024-03-01T16:30:00.137Z"},
      {{2024, 3, 1}, 0.0, "2024-03-01T00:00:00.000Z"},
      {{2024, 3, 1}, 24.0, "2024-03-02T00:00:00.000Z"},
      // 0.04 ms before midnight rounds up into the next day.
      {{2024, 3, 1}, 23.99999999999, "2024-03-02T00:00:00.000Z"},
      {{2024, 2, 28}, 24.5, "2024-02-29T00:30:00.000Z"},
      {{2023, 2, 28}, 24.5, "2023-03-01T00:30:00.000Z"},
      {{1999, 12, 31}, 48.0 + 1.0 / 256, "2000-01-02T00:00:14.062Z"},
      {{2024, 3, 1}, -0.5, "2024-02-29T23:30:00.000Z"},
      {{2000, 1, 1}, -1.0 / 256, "1999-12-31T23:59:45.938Z"},
      {{9999, 12, 31}, 23.9, "9999-12-31T23:54:00.000Z"},
      {{9999, 12, 31}, 24.0, "none"},
      {{1, 1, 1}, -1.0, "none"},
      {{2024, 3, 1}, std::nan(""), "none"},
      {{2024, 3, 1}, -std::numeric_limits<double>::infinity(), "none"},
  };
  for (const Case& c : cases) EXPECT_EQ(utcText(c.date, c.hours), c.text) << c.hours;

  std::mt19937_64 random(2);
  std::uniform_real_distribution<double> hours(-60.0, 2000.0);
  // Days stop at 28 so that each drawn date exists in every month; the hours, from -2.5 to about
  // 83 days, carry it across month and year ends.
  std::uniform_int_distribution<int> years(1901, 2099), months(1, 12), days(1, 28);
  for (int i = 0; i < 20000; ++i) {
    const CalendarDate date{years(random), months(random), days(random)};
    const double h = hours(random);
    ASSERT_EQ(utcText(date, h), modelUtc(date, h)) << std::hexfloat << h;
  }
}

// The constructor itself throws, so a clock cannot be made for 29 February of a common year,
// months 0 and 13, 31 April, or years 0 and 10000.
TEST(CalendarTime, ADayThatDoesNotExistIsRefused) {
  for (CalendarDate date : {CalendarDate{2023, 2, 29}, CalendarDate{2024, 13, 1},
                            CalendarDate{2024, 4, 31}, CalendarDate{2024, 0, 10},
                            CalendarDate{0, 1, 1}, CalendarDate{10000, 1, 1}}) {
    EXPECT_THROW(UtcClock{date}, navsplice::Error) << date.year << "-" << date.month;
  }
  EXPECT_NO_THROW(UtcClock(CalendarDate{2024, 2, 29}));
}

TEST(XmlText, MarkupCharactersBecomeReferences) {
  std::string text;
  navsplice::formats::appendXmlEscaped(text, "a<b>&\"c\"'d' gap 3");
  // The ampersands that start the references are not escaped again, and spaces, letters and digits
  // pass through unchanged.
  EXPECT_EQ(text, "a&lt;b&gt;&amp;&quot;c&quot;&apos;d&apos; gap 3");
}

}  // namespace
