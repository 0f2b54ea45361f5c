/*
 * Puts the raw times of two tracks on one scale of hours from 00:00 of a common day. A time is
 * first unrolled and turned into seconds, and the first one converted this way fixes the day that
 * later times of either track are measured from, so the OXTS track goes first and each track in
 * file order. Times already in hours pass through untouched. A wrapping record source applies this
 * to the records it hands on and reports EGI times that decrease.
 */
#include "formats/time_bases.hpp"

#include <cmath>

namespace navsplice::formats {
namespace {

constexpr double kDay = 86400.0;
constexpr double kWeek = 604800.0;

}  // namespace

std::optional<TimeBase> timeBaseNamed(std::string_view name) {
  if (name == "hours") return TimeBase::Hours;
  if (name == "seconds-of-day") return TimeBase::SecondsOfDay;
  if (name == "gps-week-seconds") return TimeBase::GpsWeekSeconds;
  if (name == "unix") return TimeBase::Unix;
  return std::nullopt;
}

const char* timeBaseName(TimeBase base) {
  switch (base) {
    case TimeBase::Hours: return "hours";
    case TimeBase::SecondsOfDay: return "seconds-of-day";
    case TimeBase::GpsWeekSeconds: return "gps-week-seconds";
    case TimeBase::Unix: return "unix";
  }
  return "hours";
}

TimeLine::TimeLine(TimeBase oxts, TimeBase egi, std::optional<long> gpsWeek)
    : oxts_{oxts}, egi_{egi}, gpsWeek_(gpsWeek) {}

// Seconds on one UTC scale: Unix seconds where the date is known, else
// seconds from a day 0 that the OXTS track's first record falls in.
double TimeLine::utcSeconds(Track& track, double raw) {
  // A drop of more than half a period is a rollover: the count goes on.
  const double period = track.base == TimeBase::SecondsOfDay     ? kDay
                        : track.base == TimeBase::GpsWeekSeconds ? kWeek
                                                                 : 0.0;
  // Seconds of day 86399 followed by 1 is a drop of more than 43200, so 86400 is added from then
  // on and 1 counts as 86401. A smaller step back is left as it is.
  if (period > 0.0 && track.havePrevious && raw < track.previous - period / 2) {
    track.rollovers += period;
  }
  track.havePrevious = true;
  track.previous = raw;
  const double counted = raw + track.rollovers;
  switch (track.base) {
    case TimeBase::Unix:
    case TimeBase::Hours:
      return counted;
    case TimeBase::SecondsOfDay:
      return dayStart_ + counted;
    case TimeBase::GpsWeekSeconds: {
      if (gpsWeek_) {
        // Rollovers are already in `counted`, so gpsWeek_ stays the week the track began in.
        const double gps = static_cast<double>(*gpsWeek_) * kWeek + counted;
        return kGpsEpochUnix + gps - gpsMinusUtcAtGps(gps);
      }
      return counted - latestGpsMinusUtc();
    }
  }
  return counted;
}

double TimeLine::hours(TrackKind kind, double raw) {
  Track& track = kind == TrackKind::Oxts ? oxts_ : egi_;
  if (track.base == TimeBase::Hours) return raw;
  const double seconds = utcSeconds(track, raw);
  if (!haveDay_) {
    // Seconds of the day count from the day they are read on.
    haveDay_ = true;
    // Unix seconds 90000 put the start of the day at 86400 and the time at 1 h. Seconds of day
    // carry no date, so their day starts at 0.
    dayStart_ = track.base == TimeBase::SecondsOfDay ? 0.0 : std::floor(seconds / kDay) * kDay;
    if (track.base == TimeBase::SecondsOfDay) return seconds / 3600.0;
  }
  return (seconds - dayStart_) / 3600.0;
}

std::optional<double> TimeLine::dayStartUnix() const {
  // Without the week, GPS seconds count from the start of an unknown week, so their day has no
  // date.
  const bool dated = oxts_.base == TimeBase::Unix ||
                     (oxts_.base == TimeBase::GpsWeekSeconds && gpsWeek_);
  if (!haveDay_ || !dated) return std::nullopt;
  return dayStart_;
}

template <std::size_t Width>
bool TimeLineSource<Width>::next(Record& record, EndOfRecords atEnd) {
  const TrackKind kind = Width == kOxtsRecordWidth ? TrackKind::Oxts : TrackKind::Egi;
  while (source_.next(record, atEnd)) {
    // Counts the records taken from the source, dropped ones too, because lineOf_ is asked with
    // that index.
    const std::size_t k = count_++;
    record[0] = line_.hours(kind, record[0]);
    if (kind == TrackKind::Egi && havePrevious_ && record[0] < previous_) [[unlikely]] {
      if (sink_({path_, lineOf_(k), TrackProblem::Kind::TimeBackwards,
                 "the time runs backwards, to " + drape::numberText(record[0]) + " h from " +
                     drape::numberText(previous_) +
                     " h on the time line (EGI times must not decrease)"})) {
        // The record is dropped and previous_ stays, so the next time is compared with the last
        // one handed on.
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

template class TimeLineSource<kOxtsRecordWidth>;
template class TimeLineSource<kEgiRecordWidth>;

}  // namespace navsplice::formats
