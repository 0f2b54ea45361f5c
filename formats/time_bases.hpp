// The time bases of track files and the one time line both tracks are put
// on: hours counted from 00:00 UTC of the first OXTS record's day, on which
// a midnight crossing or a GPS week rollover counts on.
#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "drape/record_checks.hpp"
#include "formats/iso8601.hpp"
#include "formats/track_checks.hpp"
#include "navsplice/splice.hpp"

namespace navsplice::formats {

using drape::TimeBase;

inline constexpr double kGpsEpochUnix = 315964800.0;  // 1980-01-06 00:00:00 UTC

// GPS-UTC in seconds at a GPS time (seconds since the GPS epoch), from the
// table of leap seconds; the latest value of the table.
int gpsMinusUtcAtGps(double gpsSeconds);
int latestGpsMinusUtc();

// "hours", "seconds-of-day", "gps-week-seconds", "unix", "iso8601".
std::optional<TimeBase> timeBaseNamed(std::string_view name);
const char* timeBaseName(TimeBase base);
// The names, for messages: "hours, seconds-of-day, ..., iso8601".
const char* timeBaseNames();

// The conversion of both tracks' times, OXTS first (its first record sets
// the day), each track's rollovers counted on its own.
class TimeLine {
 public:
  // gpsWeek: the week of the first GPS week seconds (none: the week is not
  // known, and GPS-UTC is taken as the table's latest value).
  TimeLine(TimeBase oxts, TimeBase egi, std::optional<long> gpsWeek);
  TimeBase base(TrackKind kind) const { return kind == TrackKind::Oxts ? oxts_.base : egi_.base; }
  // Hours on the time line of a raw time of the track (an ISO 8601 time is
  // already on it).
  double hours(TrackKind kind, double raw);
  // Hours on the time line of an ISO 8601 time: seconds = the exact
  // decimal value (whole seconds from the day's start, plus the fraction)
  // rounded once to a double, then seconds / 3600 rounded once more.
  double hours(const IsoTime& time);
  // The hours count from 00:00 UTC of the day that starts at `unixSeconds`
  // instead of the first record's day (for times with a date).
  void countFrom(std::int64_t unixSeconds);
  // The Unix time (UTC) of 00:00 of the first OXTS record's day, when the
  // date is known.
  std::optional<double> dayStartUnix() const;
  // When the OXTS times are GPS week seconds without the week (no date):
  // the GPS week seconds of 00:00 UTC of that day, GPS-UTC taken as the
  // latest leap seconds as for the times themselves.
  std::optional<double> dayStartInGpsWeek() const;

 private:
  struct Track {
    TimeBase base;
    bool havePrevious = false;
    double previous = 0.0;
    double rollovers = 0.0;  // days or weeks added
  };
  double utcSeconds(Track& track, double raw);
  Track oxts_;
  Track egi_;
  std::optional<long> gpsWeek_;
  bool haveDay_ = false;
  bool dayFixed_ = false;  // by countFrom
  double dayStart_ = 0.0;  // in the seconds utcSeconds gives
};

// A source whose records' times are put on the time line; with
// timesInOrder (EGI tracks, and OXTS tracks for a check of the files) they
// must then not run backwards (reported with the line `lineOf` gives).
template <std::size_t Width>
class TimeLineSource final : public RecordSource<Width> {
 public:
  using Record = typename RecordSource<Width>::Record;
  TimeLineSource(RecordSource<Width>& source, TimeLine& line, std::string path,
                 std::function<std::size_t(std::size_t)> lineOf, ProblemSink sink,
                 bool timesInOrder)
      : source_(source), line_(line), path_(std::move(path)), lineOf_(std::move(lineOf)),
        sink_(std::move(sink)), timesInOrder_(timesInOrder) {}
  bool next(Record& record, EndOfRecords atEnd) override;
  void stopReading() override { source_.stopReading(); }
  std::size_t sizeHint() const override { return source_.sizeHint(); }
  std::size_t likelyRecords() const override { return source_.likelyRecords(); }

 private:
  RecordSource<Width>& source_;
  TimeLine& line_;
  std::string path_;
  std::function<std::size_t(std::size_t)> lineOf_;
  ProblemSink sink_;
  bool timesInOrder_;
  std::size_t count_ = 0;
  bool havePrevious_ = false;
  double previous_ = 0.0;
};

}  // namespace navsplice::formats
