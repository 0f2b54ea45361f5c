#include "formats/time_columns.hpp"

#include <chrono>
#include <cmath>

#include "formats/number_text.hpp"
#include "formats/time_bases.hpp"

namespace navsplice {

bool timesGiveTheDay(const TrackTimes& times) {
  return times.oxts == "unix" || times.oxts == "iso8601" ||
         (times.oxts == "gps-week-seconds" && times.gpsWeek.has_value());
}

namespace formats {
namespace {

constexpr double kDay = 86400.0;
constexpr double kWeek = 604800.0;

std::int64_t unixSecondsOf(CalendarDate date) {
  using namespace std::chrono;
  const sys_days day{year{date.year} / month{static_cast<unsigned>(date.month)} /
                     static_cast<unsigned>(date.day)};
  return static_cast<std::int64_t>(day.time_since_epoch().count()) * 86400;
}

// The spacing of doubles at x (x > 0 finite).
double ulpOf(double x) { return std::ldexp(1.0, std::ilogb(x) - 52); }

// A time and how far its true value may lie from it.
struct Approximate {
  double value;
  double halfWidth;
};

// x less a whole number of periods, from 0 to below the period; exact (for
// |x| below 2^52 periods) once the count is right: the product is a whole
// number, and the difference is below the period.
double modulo(double x, double period) {
  double rest = x - period * std::floor(x / period);
  if (rest < 0) rest += period;  // x / period rounded up to a whole number
  if (rest >= period) rest -= period;
  return rest;
}

// The time in a base, from the hours on the time line (00:00 UTC of its
// day 0 is dayStart when known). The time line keeps each track's times
// to the rounding of its conversion: the half widths cover that, as the
// comments work out.
std::optional<Approximate> inBase(TimeBase base, double hours, const TimeOrigins& origins) {
  // hours * 3600 is the seconds from day 0 within about 1.5 ulps.
  const double seconds = hours * 3600.0;
  if (base == TimeBase::SecondsOfDay) {
    // The time line counts a day-of-seconds track from its own 00:00, adding
    // whole days at each rollover (rounded once more): 4 ulps of the
    // seconds cover both roundings.
    return Approximate{modulo(seconds, kDay), 4 * ulpOf(std::fmax(seconds, 1.0))};
  }
  const std::optional<std::int64_t>& dayStart = origins.dayStartUnix;
  if (!dayStart && base == TimeBase::GpsWeekSeconds && origins.dayStartInGpsWeek) {
    // Read without the week, a time went on the time line as its week
    // seconds less GPS-UTC (one exact subtraction) less day 0's start (a
    // whole number of days: exact), then in hours: back from the hours,
    // 4 ulps of the largest of the terms cover the roundings, as for
    // seconds of the day.
    const double gps = *origins.dayStartInGpsWeek + seconds;
    const double largest =
        std::fmax(std::fmax(std::fabs(*origins.dayStartInGpsWeek), std::fabs(seconds)), gps);
    return Approximate{modulo(gps, kWeek), 4 * ulpOf(std::fmax(largest, 1.0))};
  }
  if (!dayStart) return std::nullopt;
  // The seconds are far finer than an ulp of the Unix time: D + seconds
  // rounds to the Unix time the track was read as.
  const double unix = static_cast<double>(*dayStart) + seconds;
  if (base == TimeBase::Unix) return Approximate{unix, ulpOf(unix) / 2};
  if (base == TimeBase::GpsWeekSeconds) {
    // GPS time from the leap seconds at that time (taken twice: the table
    // is indexed by GPS time). Reading week seconds rounded week * 604800 +
    // seconds once, to half an ulp of the GPS time; the rest is exact.
    const double utcSinceEpoch = unix - kGpsEpochUnix;
    const int guess = gpsMinusUtcAtGps(utcSinceEpoch + latestGpsMinusUtc());
    const double gps = utcSinceEpoch + gpsMinusUtcAtGps(utcSinceEpoch + guess);
    return Approximate{modulo(gps, kWeek), ulpOf(gps)};
  }
  return std::nullopt;
}

const char* columnName(TimeBase base) {
  if (base == TimeBase::SecondsOfDay) return "seconds_of_day";
  if (base == TimeBase::GpsWeekSeconds) return "gps_week_seconds";
  if (base == TimeBase::Unix) return "unix_time";
  return nullptr;  // hours, and bases (ISO 8601) whose text is the calendar time
}

}  // namespace

std::optional<std::int64_t> dayStartUnix(const OutputSettings& settings) {
  if (settings.date) return unixSecondsOf(*settings.date);
  if (settings.records != nullptr && timesGiveTheDay(settings.times)) {
    if (const std::optional<double> start = settings.records->dayStartUnix()) {
      return static_cast<std::int64_t>(std::llround(*start));
    }
  }
  return std::nullopt;
}

TimeOrigins timeOriginsOf(const OutputSettings& settings) {
  TimeOrigins origins{dayStartUnix(settings), std::nullopt};
  if (!origins.dayStartUnix && settings.records != nullptr) {
    origins.dayStartInGpsWeek = settings.records->dayStartInGpsWeek();
  }
  return origins;
}

bool dayWillBeKnown(const OutputSettings& settings) {
  return settings.date || (settings.records != nullptr && timesGiveTheDay(settings.times));
}

TimeColumns::TimeColumns(const OutputSettings& settings, Tracks tracks)
    : TimeColumns(settings.times, timeOriginsOf(settings), tracks) {}

TimeColumns::TimeColumns(const TrackTimes& times, const TimeOrigins& origins, Tracks tracks)
    : origins_(origins) {
  if (origins_.dayStartUnix) clock_.emplace(UtcClock::startingAt(*origins_.dayStartUnix));
  std::vector<std::string> names;
  if (tracks == Tracks::OxtsAndEgi) names.push_back(times.oxts);
  names.push_back(times.egi);
  for (const std::string& name : names) {
    const std::optional<TimeBase> base = timeBaseNamed(name);
    if (!base || columnName(*base) == nullptr) continue;
    if (!inBase(*base, 0.0, origins_)) continue;  // needs the day
    bool known = false;
    for (const Base& b : bases_) known = known || b.base == *base;
    if (!known) bases_.push_back({*base, columnName(*base)});
  }
}

char* TimeColumns::writeBase(char* out, std::size_t k, double hours) const {
  if (!std::isfinite(hours)) return out;
  const std::optional<Approximate> time = inBase(bases_[k].base, hours, origins_);
  if (!time || !(time->value >= 0 && time->value < 0x1p50)) return out;
  return writePlainDecimalNear(out, time->value, std::fmax(time->halfWidth, 0x1p-49));
}

std::string TimeColumns::header(std::string_view prefix, bool withUtc) const {
  std::string text;
  for (const Base& base : bases_) {
    text += ',';
    text += prefix;
    text += base.name;
  }
  if (withUtc && clock_) {
    text += ',';
    text += prefix;
    text += "utc";
  }
  return text;
}

void TimeColumns::append(std::string& out, double hours, bool withUtc) const {
  for (std::size_t k = 0; k < bases_.size(); ++k) {
    out += ',';
    char text[kNumberTextRoom];
    out.append(text, writeBase(text, k, hours));
  }
  if (withUtc && clock_) {
    out += ',';
    clock_->appendUtc(out, hours);
  }
}

}  // namespace formats
}  // namespace navsplice
