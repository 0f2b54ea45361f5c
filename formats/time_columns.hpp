// The times the text formats carry besides the hours of the time line:
// the time in the base each track was read in (when it is not hours), and
// the calendar time (UTC) where the day is known.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drape/record_checks.hpp"
#include "formats/text_output.hpp"
#include "navsplice/formats.hpp"

namespace navsplice::formats {

// 00:00 UTC of the day the hours count from, in Unix seconds: the date
// given, or the day the track files' times give; nothing when neither is
// known. Asked once the OXTS track is read.
std::optional<std::int64_t> dayStartUnix(const OutputSettings& settings);

// Whether the day will be known when the files are written.
bool dayWillBeKnown(const OutputSettings& settings);

// Where the hours of the time line start, in the bases that need it to
// give a time back: 00:00 UTC of day 0 as Unix seconds (when the day is
// known), or as GPS week seconds (GPS week seconds without the week).
struct TimeOrigins {
  std::optional<std::int64_t> dayStartUnix;
  std::optional<double> dayStartInGpsWeek;
};
TimeOrigins timeOriginsOf(const OutputSettings& settings);

// The time columns of a file, worked out when it is written.
class TimeColumns {
 public:
  // Whose times a file holds: the merged track's rows are EGI records and
  // OXTS samples; the differences and the gaps are at EGI times.
  enum class Tracks { OxtsAndEgi, Egi };
  // At most this many bases.
  static constexpr std::size_t kMostBases = 2;

  TimeColumns(const OutputSettings& settings, Tracks tracks);
  TimeColumns(const TrackTimes& times, const TimeOrigins& origins, Tracks tracks);

  // The bases other than hours, in the order OXTS, EGI, each once, that the
  // origins known allow (Unix times need the day, GPS week seconds the day
  // or their own origin).
  std::size_t baseCount() const { return bases_.size(); }
  // "unix_time", "gps_week_seconds", "seconds_of_day".
  std::string_view baseName(std::size_t k) const { return bases_[k].name; }
  // Writes the time in base k: the decimal with the fewest decimals that
  // the precision of the time line allows, in plain notation (a time read
  // with up to six decimals comes back as it was read); nothing for a time
  // that is not finite. `out` needs kNumberTextRoom bytes of room.
  char* writeBase(char* out, std::size_t k, double hours) const;
  // The calendar times, when the day is known.
  const std::optional<UtcClock>& clock() const { return clock_; }

  // The names of the columns, each after a comma and `prefix`
  // (",start_unix_time,start_utc"), and the columns of a time, each after
  // a comma (empty where a time has none). withUtc: the calendar time too.
  std::string header(std::string_view prefix, bool withUtc = true) const;
  void append(std::string& out, double hours, bool withUtc = true) const;

 private:
  struct Base {
    drape::TimeBase base;
    std::string name;
  };
  std::vector<Base> bases_;
  TimeOrigins origins_;
  std::optional<UtcClock> clock_;
};

}  // namespace navsplice::formats
