/*
 * Turns raw track times into seconds on one scale, then into hours from a day start that both
 * tracks share and the first time needing one sets. TimeLineSource pulls a record, replaces its
 * first field with those hours, and passes it on or reports it. Day start and rollovers are
 * running state, so OXTS times must be converted before EGI times, and each track in record order.
 * timeBasesProblem keeps no state and judges a pair of bases by name alone.
 */
#include "formats/time_bases.hpp"

#include <cmath>
#include <tuple>
#include <utility>

namespace navsplice::formats {
namespace {

constexpr double kDay = 86400.0;
constexpr double kWeek = 604800.0;

}  // namespace

// Names match exactly, case included; timeBasesProblem turns an empty result into its message,
// which lists timeBaseNames().
std::optional<TimeBase> timeBaseNamed(std::string_view name) {
  if (name == "hours") return TimeBase::Hours;
  if (name == "seconds-of-day") return TimeBase::SecondsOfDay;
  if (name == "gps-week-seconds") return TimeBase::GpsWeekSeconds;
  if (name == "unix") return TimeBase::Unix;
  if (name == "iso8601") return TimeBase::Iso8601;
  return std::nullopt;
}

const char* timeBaseName(TimeBase base) {
  switch (base) {
    case TimeBase::Hours: return "hours";
    case TimeBase::SecondsOfDay: return "seconds-of-day";
    case TimeBase::GpsWeekSeconds: return "gps-week-seconds";
    case TimeBase::Unix: return "unix";
    case TimeBase::Iso8601: return "iso8601";
  }
  return "hours";
}

const char* timeBaseNames() { return "hours, seconds-of-day, gps-week-seconds, unix, iso8601"; }

namespace {

// Week seconds alone only place a time within some week, so they count as dated only with the
// week.
bool isDated(TimeBase base, bool weekKnown) {
  return base == TimeBase::Unix || base == TimeBase::Iso8601 ||
         (base == TimeBase::GpsWeekSeconds && weekKnown);
}

// Expects Unix or Iso8601, the two bases its caller lets through; every other base would read as
// ISO 8601.
const char* describedBase(TimeBase base) {
  return base == TimeBase::Unix ? "Unix times" : "ISO 8601 times";
}

}  // namespace

TimeLine::TimeLine(TimeBase oxts, TimeBase egi, std::optional<long> gpsWeek)
    : oxts_{oxts}, egi_{egi}, gpsWeek_(gpsWeek) {}

// Seconds on one UTC scale: Unix seconds where the date is known, else
// seconds from a day 0 that the OXTS track's first record falls in.
double TimeLine::utcSeconds(Track& track, double raw) {
  // A drop of more than half a period is a rollover: the count goes on.
  const double period = track.base == TimeBase::SecondsOfDay     ? kDay
                        : track.base == TimeBase::GpsWeekSeconds ? kWeek
                                                                 : 0.0;
  // Seconds of day 86399.5 followed by 0.25 drop by more than 43200, so 0.25 counts as 86400.25. A
  // smaller drop adds nothing and stays a step backwards.
  if (period > 0.0 && track.havePrevious && raw < track.previous - period / 2) {
    track.rollovers += period;
  }
  track.havePrevious = true;
  // The raw value is kept, not the counted one: against 86400.25, a next raw 1.0 would look like
  // another rollover.
  track.previous = raw;
  const double counted = raw + track.rollovers;
  switch (track.base) {
    case TimeBase::Unix:
    case TimeBase::Hours:
    case TimeBase::Iso8601:
      return counted;
    case TimeBase::SecondsOfDay:
      // hours() takes dayStart_ off again, so EGI seconds of day beside dated OXTS times land on
      // the OXTS day.
      return dayStart_ + counted;
    case TimeBase::GpsWeekSeconds: {
      if (gpsWeek_) {
        // The week is that of the track's first record; later weeks come in through the rollovers
        // within counted.
        const double gps = static_cast<double>(*gpsWeek_) * kWeek + counted;
        return kGpsEpochUnix + gps - gpsMinusUtcAtGps(gps);
      }
      // This can be negative: with GPS-UTC at 18, week second 10 gives -8, which falls in the day
      // starting at -86400.
      return counted - latestGpsMinusUtc();
    }
  }
  return counted;
}

double TimeLine::hours(TrackKind kind, double raw) {
  Track& track = kind == TrackKind::Oxts ? oxts_ : egi_;
  if (track.base == TimeBase::Hours || track.base == TimeBase::Iso8601) return raw;
  const double seconds = utcSeconds(track, raw);
  if (!haveDay_) {
    // Seconds of the day count from the day they are read on.
    haveDay_ = true;
    // floor, not truncation, keeps the first time at or after its day start even when seconds is
    // negative: -8 gives -86400 and 23.998 h.
    dayStart_ = track.base == TimeBase::SecondsOfDay ? 0.0 : std::floor(seconds / kDay) * kDay;
    if (track.base == TimeBase::SecondsOfDay) return seconds / 3600.0;
  }
  return (seconds - dayStart_) / 3600.0;
}

double TimeLine::hours(const IsoTime& time) {
  if (!haveDay_) {
    haveDay_ = true;
    dayStart_ = static_cast<double>(dayStartOf(time.unixSeconds));
  }
  // dayStart_ is a whole count of days: exact.
  const auto fromDayStart = time.unixSeconds - static_cast<std::int64_t>(dayStart_);
  return secondsWithFraction(fromDayStart, time.fraction) / 3600.0;
}

// Hours already returned keep their old start, so this belongs before the first conversion. With
// haveDay_ set, no record picks the day afterwards.
void TimeLine::countFrom(std::int64_t unixSeconds) {
  haveDay_ = true;
  dayFixed_ = true;
  dayStart_ = static_cast<double>(unixSeconds);
}

// Only the OXTS base decides, because its first record sets the day; before that, dayStart_ is
// just its initial 0.
std::optional<double> TimeLine::dayStartUnix() const {
  const bool dated = dayFixed_ || isDated(oxts_.base, gpsWeek_.has_value());
  if (!haveDay_ || !dated) return std::nullopt;
  return dayStart_;
}

// First week second 100000 with GPS-UTC 18 gives 99982, so dayStart_ is 86400 and the result
// 86418.
std::optional<double> TimeLine::dayStartInGpsWeek() const {
  if (!haveDay_ || dayFixed_ || oxts_.base != TimeBase::GpsWeekSeconds || gpsWeek_) {
    return std::nullopt;
  }
  // dayStart_ counts in the seconds utcSeconds gives: week seconds less
  // GPS-UTC.
  return dayStart_ + latestGpsMinusUtc();
}

template <std::size_t Width>
bool TimeLineSource<Width>::next(Record& record, EndOfRecords atEnd) {
  const TrackKind kind = Width == kOxtsRecordWidth ? TrackKind::Oxts : TrackKind::Egi;
  while (source_.next(record, atEnd)) {
    // Counts skipped records too, so that lineOf_ gets the record's place in the source.
    const std::size_t k = count_++;
    record[0] = line_.hours(kind, record[0]);
    if (timesInOrder_ && havePrevious_ && record[0] < previous_) [[unlikely]] {
      // The sink's answer decides: true drops this record and reads on, false ends the track.
      // Equal times pass.
      if (sink_({path_, lineOf_(k), TrackProblem::Kind::TimeBackwards,
                 "the time runs backwards, to " + drape::numberText(record[0]) + " h from " +
                     drape::numberText(previous_) + " h on the time line (" +
                     drape::trackName(kind) + " times must not decrease)"})) {
        // previous_ stays at the last record passed on: after 10.0 and a dropped 9.9, a 9.95 is
        // reported as well.
        continue;
      }
      return false;
    }
    havePrevious_ = true;
    previous_ = record[0];
    return true;
  }
  return false;
}

// next() is defined in this source file, so both widths must be instantiated here for other files
// to link.
template class TimeLineSource<kOxtsRecordWidth>;
template class TimeLineSource<kEgiRecordWidth>;

}  // namespace navsplice::formats

namespace navsplice {

std::optional<std::string> timeBasesProblem(const TrackTimes& times) {
  const std::optional<formats::TimeBase> oxts = formats::timeBaseNamed(times.oxts);
  const std::optional<formats::TimeBase> egi = formats::timeBaseNamed(times.egi);
  for (const auto& [base, name, track] :
       {std::tuple{oxts, &times.oxts, "OXTS"}, std::tuple{egi, &times.egi, "EGI"}}) {
    if (!base) {
      return "unknown time format '" + *name + "' of the " + track + " times (known: " +
             formats::timeBaseNames() + ")";
    }
  }
  const bool week = times.gpsWeek.has_value();
  // Tries both orders, since either track may be the one in week seconds; the loop above has
  // ensured both bases are set.
  for (const auto& [gps, other] : {std::pair{*oxts, *egi}, std::pair{*egi, *oxts}}) {
    if (gps == formats::TimeBase::GpsWeekSeconds && !week &&
        (other == formats::TimeBase::Unix || other == formats::TimeBase::Iso8601)) {
      return std::string("GPS week seconds beside ") + formats::describedBase(other) +
             " need the week: give --gps-week N";
    }
  }
  // EGI hours count from 00:00 of the first OXTS record's day; OXTS hours
  // give no day for the EGI times to count from, and OXTS times without a
  // date no date for EGI times that have one.
  if (*oxts == formats::TimeBase::Hours && *egi != formats::TimeBase::Hours) {
    return "OXTS times in hours give no day for EGI times in " + times.egi +
           " to count from: give --oxts-time-format too";
  }
  if (*oxts == formats::TimeBase::SecondsOfDay && *egi != formats::TimeBase::Hours &&
      *egi != formats::TimeBase::SecondsOfDay) {
    return "OXTS times in seconds-of-day give no date for EGI times in " + times.egi +
           " to count from: give the OXTS times with their date (--oxts-time-format)";
  }
  return std::nullopt;
}

}  // namespace navsplice
