// ISO 8601 times as receivers, INS exports and spreadsheets write them:
// a calendar date, a time of day and the time zone, read to whole Unix
// seconds and the digits of the fraction, so that the seconds from a day's
// start can be rounded once.
//
// Taken: YYYY-MM-DDThh:mm:ss[.f...]Z, with a numeric offset +hh:mm or
// -hh:mm instead of Z, and a space instead of T. The year 1970 to 9999, a
// day of the (proleptic Gregorian) calendar, hh 00-23, mm 00-59, ss 00-59,
// or 60 where the time is 23:59:60 UTC (a leap second); the fraction any
// count of digits after a point; an offset of hh 00-23 and mm 00-59; at
// most 255 characters in all.
// Everything else is refused: no time zone (local times), lower-case t or
// z, a decimal comma, 24:00:00, the basic form (20240301T163000Z), week or
// ordinal dates, an offset without its colon or minutes.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace navsplice::formats {

inline constexpr std::int64_t kSecondsPerDay = 86400;
// The longest time text taken, as the longest value text of a number.
inline constexpr std::size_t kLongestIsoTime = 255;

// A UTC instant of an ISO 8601 text. Leap seconds are not counted, as in
// Unix time: 23:59:60.f is the same second as 00:00:00.f of the next day.
struct IsoTime {
  std::int64_t unixSeconds = 0;  // whole seconds, the offset taken off
  std::string_view fraction;     // the digits after the point, in the text read
};

// The time of `text`, or what is wrong with it (a clause for a message).
struct IsoReading {
  std::optional<IsoTime> time;
  std::string problem;
};
IsoReading readIsoTime(std::string_view text);

// Days from 1970-01-01 to a day of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(int year, int month, int day);

// The double nearest to the exact decimal value wholeSeconds + 0.fraction
// (fraction: decimal digits, possibly none): the whole seconds and the
// fraction are joined before the one rounding.
double secondsWithFraction(std::int64_t wholeSeconds, std::string_view fraction);

// The start of the day (Unix seconds) that a Unix second falls in.
inline std::int64_t dayStartOf(std::int64_t unixSeconds) {
  const std::int64_t day = unixSeconds / kSecondsPerDay -
                           (unixSeconds % kSecondsPerDay < 0 ? 1 : 0);
  return day * kSecondsPerDay;
}

}  // namespace navsplice::formats
