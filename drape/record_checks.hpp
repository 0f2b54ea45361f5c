// The checks of a track's record values that the strict reading makes:
// every value finite, times that hours can be, and, where asked, times that
// never decrease.
#pragma once
#include <cstddef>
#include <optional>
#include <string>

#include "navsplice/splice.hpp"

namespace navsplice::drape {

// Which track a record belongs to.
enum class TrackKind { Oxts, Egi };

const char* trackName(TrackKind kind);  // "OXTS" or "EGI"

// What the times of a track file count: hours (the designed base), UTC
// seconds of the day, GPS seconds of the week, Unix seconds (UTC), or ISO
// 8601 texts (read straight onto the time line as hours: only their
// finiteness is left to check).
enum class TimeBase { Hours, SecondsOfDay, GpsWeekSeconds, Unix, Iso8601 };

// The shortest text that gives `v` back (at least 6 significant digits).
std::string numberText(double v);

// The checks of one track's record values, in track order.
class RecordValueChecks {
 public:
  // timesInOrder: a time smaller than the one before is a fault.
  // The range of the time is the base's.
  RecordValueChecks(TrackKind kind, std::string file, bool timesInOrder,
                    TimeBase base = TimeBase::Hours)
      : kind_(kind), file_(std::move(file)), timesInOrder_(timesInOrder), base_(base) {}
  // The problem of `values` on `line`, if any; the values of a record that
  // passes become the previous record's.
  std::optional<TrackProblem> check(const double* values, std::size_t width, std::size_t line) {
    // The common case inline: every value finite (v * 0 is NaN only for a
    // NaN or an infinity), an hour from 0 to below 100, in order.
    double zero = 0.0;
    for (std::size_t c = 0; c < width; ++c) zero += values[c] * 0.0;
    const double time = values[0];
    if (zero == 0.0 && base_ == TimeBase::Hours && time >= 0.0 && time < 100.0 &&
        !(timesInOrder_ && havePrevious_ && time < previousTime_)) [[likely]] {
      havePrevious_ = true;
      previousTime_ = time;
      previousLine_ = line;
      return std::nullopt;
    }
    return checkSlowly(values, width, line);
  }

 private:
  std::optional<TrackProblem> checkSlowly(const double* values, std::size_t width,
                                          std::size_t line);

  TrackKind kind_;
  std::string file_;
  bool timesInOrder_;
  TimeBase base_;
  bool havePrevious_ = false;
  double previousTime_ = 0.0;
  std::size_t previousLine_ = 0;
};

}  // namespace navsplice::drape
