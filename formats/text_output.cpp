#include "formats/text_output.hpp"

#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>

namespace navsplice::formats {

void appendNumber(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "nan";  // to_chars may say "-nan"; the sign of a NaN means nothing here
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  char digits[32];
  const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, end.ptr);
}

void appendInteger(std::string& out, std::uint64_t value) {
  char digits[24];
  const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, end.ptr);
}

double headingIn0To360(double degrees) {
  if (degrees < 0.0) return degrees + 360.0;
  return degrees == 0.0 ? 0.0 : degrees;  // -0 is not below 0: it becomes 0 here
}

std::optional<std::int64_t> exactMilliseconds(double hours) {
  if (!(std::fabs(hours) < 1e8)) return std::nullopt;  // NaN too
  if (hours == 0.0) return 0;
  // |hours| = m / 2^s exactly, so the milliseconds are m * 3,600,000 / 2^s:
  // a product below 2^75, divided exactly in 128-bit integers.
  const auto bits = std::bit_cast<std::uint64_t>(hours);
  const auto biased = static_cast<int>((bits >> 52) & 0x7ff);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  const std::uint64_t m = biased == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
  const int s = 1075 - (biased == 0 ? 1 : biased);  // |hours| = m / 2^s, s > 0 below 2^27
  const unsigned __int128 product = static_cast<unsigned __int128>(m) * 3600000u;
  std::uint64_t ms = 0;
  if (s < 100) {  // beyond, the product is far below half a millisecond
    const unsigned __int128 quotient = product >> s;
    const unsigned __int128 rest = product - (quotient << s);
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (s - 1);
    ms = static_cast<std::uint64_t>(quotient);
    if (rest > half || (rest == half && (ms & 1) != 0)) ++ms;
  }
  const auto magnitude = static_cast<std::int64_t>(ms);
  return (bits >> 63) != 0 ? -magnitude : magnitude;
}

namespace {

constexpr std::int64_t kMillisecondsPerDay = 86400000;

void appendDigits(std::string& out, std::int64_t value, int width) {
  char digits[8];
  for (int i = width - 1; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(digits, static_cast<std::size_t>(width));
}

}  // namespace

UtcClock::UtcClock(CalendarDate date) {
  using namespace std::chrono;
  const year_month_day ymd{year{date.year}, month{static_cast<unsigned>(date.month)},
                           day{static_cast<unsigned>(date.day)}};
  if (date.year < 1 || date.year > 9999 || date.month < 1 || date.day < 1 || !ymd.ok()) {
    throw Error("no such date: " + std::to_string(date.year) + "-" + std::to_string(date.month) +
                "-" + std::to_string(date.day));
  }
  day_ = sys_days{ymd}.time_since_epoch().count();
}

bool UtcClock::appendUtc(std::string& out, double hours) const {
  const std::optional<std::int64_t> ms = exactMilliseconds(hours);
  if (!ms) return false;
  // Floor division: a negative time falls into the days before.
  std::int64_t days = *ms / kMillisecondsPerDay;
  std::int64_t inDay = *ms % kMillisecondsPerDay;
  if (inDay < 0) {
    inDay += kMillisecondsPerDay;
    --days;
  }
  using namespace std::chrono;
  const year_month_day ymd{sys_days{std::chrono::days{day_ + days}}};
  const int y = static_cast<int>(ymd.year());
  if (y < 1 || y > 9999) return false;
  appendDigits(out, y, 4);
  out += '-';
  appendDigits(out, static_cast<unsigned>(ymd.month()), 2);
  out += '-';
  appendDigits(out, static_cast<unsigned>(ymd.day()), 2);
  out += 'T';
  appendDigits(out, inDay / 3600000, 2);
  out += ':';
  appendDigits(out, inDay / 60000 % 60, 2);
  out += ':';
  appendDigits(out, inDay / 1000 % 60, 2);
  out += '.';
  appendDigits(out, inDay % 1000, 3);
  out += 'Z';
  return true;
}

void appendXmlEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
}

}  // namespace navsplice::formats
