#include "formats/iso8601.hpp"

#include <charconv>
#include <cstdlib>

namespace navsplice::formats {
namespace {

constexpr std::int64_t kExactIntegers = std::int64_t{1} << 53;  // every integer up to it is a double
constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The `count` digits of `text` at `at` as a number, or -1.
int digitsAt(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return -1;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (!isDigit(text[i])) return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

IsoReading refused(std::string problem) { return {std::nullopt, std::move(problem)}; }

constexpr const char* kForm = "expected YYYY-MM-DDThh:mm:ss[.f]Z or an offset +hh:mm";

// The offset of the zone that ends the text at `at`, in minutes east of
// UTC, or a problem.
std::optional<int> zoneOffset(std::string_view text, std::size_t at, std::string& problem) {
  if (at == text.size()) {
    problem = "no time zone (Z or an offset +hh:mm after the time; local times are not taken)";
    return std::nullopt;
  }
  if (text[at] == 'Z' && at + 1 == text.size()) return 0;
  if ((text[at] == '+' || text[at] == '-') && at + 6 == text.size() && text[at + 3] == ':') {
    const int hours = digitsAt(text, at + 1, 2);
    const int minutes = digitsAt(text, at + 4, 2);
    if (hours >= 0 && minutes >= 0) {
      if (hours > 23 || minutes > 59) {
        problem = "the offset is not one of -23:59 to +23:59";
        return std::nullopt;
      }
      return (text[at] == '-' ? -1 : 1) * (hours * 60 + minutes);
    }
  }
  problem = text[at] == ',' ? "a decimal comma (the fraction of the seconds takes a point)" : kForm;
  return std::nullopt;
}

// The digits of 10^n - fraction (fraction > 0, its last digit not 0): the
// fraction of a negative time, -(w + 1) + 0.f = -(w + (1 - 0.f)).
std::string complementOf(std::string_view fraction) {
  std::string digits(fraction);
  const std::size_t last = digits.size() - 1;
  for (std::size_t i = 0; i < last; ++i) digits[i] = static_cast<char>('9' - (digits[i] - '0'));
  digits[last] = static_cast<char>('0' + 10 - (digits[last] - '0'));
  return digits;
}

}  // namespace

// Howard Hinnant's days_from_civil ("chrono-Compatible Low-Level Date
// Algorithms"): years counted from March, in eras of 400 years.
std::int64_t daysFromCivil(int year, int month, int day) {
  const std::int64_t y = year - (month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yearOfEra = y - era * 400;
  const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

IsoReading readIsoTime(std::string_view text) {
  if (text.size() > kLongestIsoTime) return refused("longer than 255 characters");
  const int year = digitsAt(text, 0, 4);
  const int month = digitsAt(text, 5, 2);
  const int day = digitsAt(text, 8, 2);
  const int hour = digitsAt(text, 11, 2);
  const int minute = digitsAt(text, 14, 2);
  const int second = digitsAt(text, 17, 2);
  if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0 ||
      text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != ' ') ||
      text[13] != ':' || text[16] != ':') {
    return refused(kForm);
  }
  std::size_t at = 19;
  std::string_view fraction;
  if (at < text.size() && text[at] == '.') {
    const std::size_t first = ++at;
    while (at < text.size() && isDigit(text[at])) ++at;
    if (at == first) return refused("a point without digits after the seconds");
    fraction = text.substr(first, at - first);
  }
  std::string problem;
  const std::optional<int> offset = zoneOffset(text, at, problem);
  if (!offset) return refused(std::move(problem));
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) {
    return refused("not a day of the calendar");
  }
  if (hour > 23 || minute > 59 || second > 60) return refused("not a time of day");
  const int utcMinute = ((hour * 60 + minute - *offset) % 1440 + 1440) % 1440;
  if (second == 60 && utcMinute != 23 * 60 + 59) {
    return refused("second 60 (a leap second) is only 23:59:60 UTC");
  }
  IsoTime time;
  time.unixSeconds = daysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 +
                     minute * 60 + second - *offset * 60;
  time.fraction = fraction;
  if (time.unixSeconds < 0) return refused("before 1970-01-01T00:00:00Z");
  return {time, {}};
}

double secondsWithFraction(std::int64_t wholeSeconds, std::string_view fraction) {
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  if (fraction.empty()) return static_cast<double>(wholeSeconds);
  // Mostly the value is (w * 10^d + f) / 10^d with both terms exact
  // doubles: one correctly rounded division (as the plain-line reader does).
  if (fraction.size() <= 15) {
    std::int64_t scale = 1;
    std::int64_t digits = 0;
    for (char c : fraction) {
      scale *= 10;
      digits = digits * 10 + (c - '0');
    }
    // |w| * 10^d <= 2^53 - 10^d and f < 10^d: the sum is below 2^53.
    if (std::llabs(wholeSeconds) <= kExactIntegers / scale - 1) {
      const std::int64_t scaled = wholeSeconds * scale + digits;
      return static_cast<double>(scaled) / kPowersOfTen[fraction.size()];
    }
  }
  // Otherwise the decimal text of the value, rounded once by from_chars.
  const bool negative = wholeSeconds < 0;
  std::string text(negative ? "-" : "");
  text.append(std::to_string(negative ? -(wholeSeconds + 1) : wholeSeconds));
  text.push_back('.');
  text.append(negative ? complementOf(fraction) : std::string(fraction));
  double value = 0.0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

}  // namespace navsplice::formats
