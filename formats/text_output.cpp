#include "formats/text_output.hpp"

#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>

namespace navsplice::formats {

namespace {

// The text of a value that is a decimal of at most nine decimals (most
// values read from track files are), without the cost of the shortest
// search; false when it is not one. Clinger's fast-path argument (1990):
// m and 10^9 are exact doubles and the division is correctly rounded, so
// m / 10^9 == value means the decimal m * 10^-9 reads back as value. Below
// 2^21, 10^-9 is more than two units in the last place, so no other
// decimal of nine decimals reads back as value and the shortest text has
// these digits; from 0.001 up a non-integer is shorter in plain form than
// with an exponent, which std::to_chars would choose too.
bool appendShortDecimal(std::string& out, double value) {
  const double magnitude = std::fabs(value);
  if (!(magnitude >= 1e-3 && magnitude < 2097152.0)) return false;
  const double scaled = std::nearbyint(magnitude * 1e9);
  if (scaled / 1e9 != magnitude) return false;
  const auto m = static_cast<std::uint64_t>(scaled);
  std::uint64_t fraction = m % 1000000000u;
  if (fraction == 0) return false;  // integers: to_chars may choose an exponent
  if (value < 0) out += '-';
  appendInteger(out, m / 1000000000u);
  char digits[10];
  digits[0] = '.';
  int last = 9;
  for (int i = 9; i >= 1; --i) {
    digits[i] = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
  }
  while (digits[last] == '0') --last;
  out.append(digits, static_cast<std::size_t>(last + 1));
  return true;
}

}  // namespace

void appendNumber(std::string& out, double value) {
  if (appendShortDecimal(out, value)) return;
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

struct UtcClock::Civil {
  std::chrono::year_month_day date;
  std::int64_t milliseconds;  // of the day
};

std::optional<UtcClock::Civil> UtcClock::civil(double hours) const {
  const std::optional<std::int64_t> ms = exactMilliseconds(hours);
  if (!ms) return std::nullopt;
  // Floor division: a negative time falls into the days before.
  std::int64_t days = *ms / kMillisecondsPerDay;
  std::int64_t inDay = *ms % kMillisecondsPerDay;
  if (inDay < 0) {
    inDay += kMillisecondsPerDay;
    --days;
  }
  using namespace std::chrono;
  const year_month_day date{sys_days{std::chrono::days{day_ + days}}};
  const int y = static_cast<int>(date.year());
  if (y < 1 || y > 9999) return std::nullopt;
  return Civil{date, inDay};
}

bool UtcClock::hasTime(double hours) const { return civil(hours).has_value(); }

bool UtcClock::appendUtc(std::string& out, double hours) const {
  const std::optional<Civil> time = civil(hours);
  if (!time) return false;
  const std::int64_t inDay = time->milliseconds;
  appendDigits(out, static_cast<int>(time->date.year()), 4);
  out += '-';
  appendDigits(out, static_cast<unsigned>(time->date.month()), 2);
  out += '-';
  appendDigits(out, static_cast<unsigned>(time->date.day()), 2);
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

RowsAndRuns rowsAndRuns(const MergedRows& rows, std::span<const Gap> gaps) {
  RowsAndRuns result;
  result.rows.reserve(rows.size());
  rows.forEach([&](MergedRows::Row row) { result.rows.push_back(row); });
  std::size_t nextGap = 0;
  for (std::size_t i = 0; i < result.rows.size(); ++i) {
    const RowFlag flag = result.rows[i].flag;
    if (result.runs.empty() || result.runs.back().flag != flag) {
      Run run{flag, i, i, std::nullopt};
      if (flag == RowFlag::Draped) {
        while (nextGap < gaps.size() && gaps[nextGap].drapedSamples == 0) ++nextGap;
        if (nextGap < gaps.size()) run.gap = ++nextGap;
      }
      result.runs.push_back(run);
    }
    result.runs.back().end = i + 1;
  }
  return result;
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
