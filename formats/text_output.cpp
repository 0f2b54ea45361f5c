#include "formats/text_output.hpp"

#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>

#include "formats/number_text.hpp"

namespace navsplice::formats {

void appendNumber(std::string& out, double value) {
  char text[kNumberTextRoom];
  out.append(text, writeShortest(text, value));
}

void appendInteger(std::string& out, std::uint64_t value) {
  char text[kNumberTextRoom];
  out.append(text, writeInteger(text, value));
}

double headingIn0To360(double degrees) {
  if (degrees < 0.0) return degrees + 360.0;
  return degrees == 0.0 ? 0.0 : degrees;  // -0 is not below 0: it becomes 0 here
}

std::optional<std::int64_t> exactMilliseconds(double hours) {
  if (!(std::fabs(hours) < 1e8)) return std::nullopt;  // NaN too
  if (hours == 0.0) return 0;
  // Quickly: the product in doubles, rounded to the nearest whole number
  // by adding and taking off 2^52. Below 2^52 every half (k + 1/2) is a
  // double, so rounding the exact product never carries it across one: the
  // rounded product lies on the same side of each half as the exact one,
  // or on it, and then (only then) the exact product decides.
  const double roundedProduct = std::fabs(hours) * 3600000.0;
  const double nearest = (roundedProduct + 0x1p52) - 0x1p52;
  if (std::fabs(roundedProduct - nearest) < 0.5) {
    const auto magnitude = static_cast<std::int64_t>(nearest);
    return hours < 0 ? -magnitude : magnitude;
  }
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

UtcClock UtcClock::startingAt(std::int64_t dayStartUnix) {
  UtcClock clock;
  clock.day_ = dayStartUnix / 86400;
  return clock;
}

namespace {

// A time as its day (from 1970-01-01) and the millisecond of that day.
struct DayAndTime {
  std::int64_t day;
  std::int64_t milliseconds;
};

// The days from 1970-01-01 to 0001-01-01 and to 10000-01-01.
constexpr std::int64_t kFirstDay =
    std::chrono::sys_days{std::chrono::year{1} / 1 / 1}.time_since_epoch().count();
constexpr std::int64_t kEndDay =
    std::chrono::sys_days{std::chrono::year{10000} / 1 / 1}.time_since_epoch().count();

// The hours after 00:00 of startDay, to the millisecond (floor division: a
// negative time falls into the days before); nothing outside the years
// 0001 to 9999.
std::optional<DayAndTime> dayAndTime(std::int64_t startDay, double hours) {
  const std::optional<std::int64_t> ms = exactMilliseconds(hours);
  if (!ms) return std::nullopt;
  std::int64_t days = *ms / kMillisecondsPerDay;
  std::int64_t inDay = *ms % kMillisecondsPerDay;
  if (inDay < 0) {
    inDay += kMillisecondsPerDay;
    --days;
  }
  const std::int64_t day = startDay + days;
  if (day < kFirstDay || day >= kEndDay) return std::nullopt;
  return DayAndTime{day, inDay};
}

// "YYYY-MM-DDT" of a day.
void writeDate(char* out, std::int64_t day) {
  using namespace std::chrono;
  const year_month_day date{sys_days{std::chrono::days{day}}};
  std::string text;
  appendDigits(text, static_cast<int>(date.year()), 4);
  text += '-';
  appendDigits(text, static_cast<unsigned>(date.month()), 2);
  text += '-';
  appendDigits(text, static_cast<unsigned>(date.day()), 2);
  text += 'T';
  std::memcpy(out, text.data(), text.size());
}

constexpr char kTwoDigits[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

void writeTwoDigits(char* out, std::int64_t value) {
  std::memcpy(out, kTwoDigits + 2 * value, 2);
}

}  // namespace

bool UtcClock::hasTime(double hours) const { return dayAndTime(day_, hours).has_value(); }

char* UtcClock::writeUtc(char* out, double hours, LastDay& lastDay) const {
  const std::optional<DayAndTime> time = dayAndTime(day_, hours);
  if (!time) return nullptr;
  if (time->day != lastDay.day) {
    writeDate(lastDay.text, time->day);
    lastDay.day = time->day;
  }
  std::memcpy(out, lastDay.text, 16);  // the 11 characters of the date, then room
  const std::int64_t inDay = time->milliseconds;
  const std::int64_t seconds = inDay / 1000;
  const std::int64_t minutes = seconds / 60;
  const std::int64_t ms = inDay - seconds * 1000;
  writeTwoDigits(out + 11, minutes / 60);
  out[13] = ':';
  writeTwoDigits(out + 14, minutes % 60);
  out[16] = ':';
  writeTwoDigits(out + 17, seconds - minutes * 60);
  out[19] = '.';
  out[20] = static_cast<char>('0' + ms / 100);
  writeTwoDigits(out + 21, ms % 100);
  out[23] = 'Z';
  return out + kTextLength;
}

bool UtcClock::appendUtc(std::string& out, double hours) const {
  char text[kTextLength + 8];
  LastDay lastDay;
  const char* end = writeUtc(text, hours, lastDay);
  if (end == nullptr) return false;
  out.append(text, static_cast<std::size_t>(end - text));
  return true;
}

void TextBuffer::grow(std::size_t bytes) {
  const std::size_t capacity = std::max(size_ + bytes, 2 * capacity_ + 4096);
  auto data = std::make_unique_for_overwrite<char[]>(capacity);
  if (size_ > 0) std::memcpy(data.get(), data_.get(), size_);
  data_ = std::move(data);
  capacity_ = capacity;
}

std::vector<Run> runsOf(const MergedRows& rows, std::span<const Gap> gaps) {
  std::vector<Run> runs;
  std::size_t nextGap = 0;
  std::size_t i = 0;
  rows.forEach([&](MergedRows::Row row) {
    if (runs.empty() || runs.back().flag != row.flag) {
      Run run{row.flag, i, i, row.index, std::nullopt};
      if (row.flag == RowFlag::Draped) {
        while (nextGap < gaps.size() && gaps[nextGap].drapedSamples == 0) ++nextGap;
        if (nextGap < gaps.size()) run.gap = ++nextGap;
      }
      runs.push_back(run);
    }
    runs.back().end = ++i;
  });
  return runs;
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
