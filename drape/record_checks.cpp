/*
 * Decides what is wrong with a record that the inline check in the header could not pass at once,
 * and words the problem. checkSlowly starts over from the first value and tests finiteness, then
 * the range of the time, then its order, so the first fault in that sequence is the one reported.
 * The previous time and line are shared with the inline path and change only when a record timed
 * in hours passes.
 */
#include "drape/record_checks.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace navsplice::drape {
namespace {

const char* columnName(TrackKind kind, std::size_t column) {
  static constexpr const char* kOxts[] = {"time", "lat", "lon", "height", "att1", "att2",
                                          "heading"};
  static constexpr const char* kEgi[] = {"time", "lat",  "lon",     "height A",
                                         "att1", "att2", "heading", "height B"};
  return kind == TrackKind::Oxts ? kOxts[column] : kEgi[column];
}

}  // namespace

const char* trackName(TrackKind kind) { return kind == TrackKind::Oxts ? "OXTS" : "EGI"; }

// Tries 6 to 16 digits and keeps the first text that reads back as the same double: 0.1 gives
// "0.1" at once, 1.0 / 3.0 needs 16 digits. Seventeen digits are enough for any finite double, so
// they are the fallback; a NaN equals nothing and ends there too.
std::string numberText(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  for (int digits = 6; digits < 17; ++digits) {
    char shorter[40];
    std::snprintf(shorter, sizeof shorter, "%.*g", digits, v);
    if (std::strtod(shorter, nullptr) == v) return shorter;
  }
  return text;
}

std::optional<TrackProblem> RecordValueChecks::checkSlowly(const double* values,
                                                           std::size_t width, std::size_t line) {
  for (std::size_t c = 0; c < width; ++c) {
    if (!std::isfinite(values[c])) [[unlikely]] {
      return TrackProblem{file_, line, TrackProblem::Kind::NotFinite,
                          std::string("the ") + columnName(kind_, c) + " is " +
                              (std::isnan(values[c]) ? "NaN" : "infinite")};
    }
  }
  const double time = values[0];
  if (base_ == TimeBase::Iso8601) return std::nullopt;  // the text was checked
  if (base_ != TimeBase::Hours) [[unlikely]] {
    // A rollover makes these times drop: their order is checked once they
    // are on one time line.
    const double end = base_ == TimeBase::SecondsOfDay     ? 86401.0
                       : base_ == TimeBase::GpsWeekSeconds ? 604800.0
                                                           : 1e10;
    const char* name = base_ == TimeBase::SecondsOfDay     ? "seconds of the day"
                       : base_ == TimeBase::GpsWeekSeconds ? "GPS seconds of the week"
                                                           : "Unix seconds";
    // The end is exclusive: 604800 is refused as a second of the week, being 0 of the next one.
    // For seconds of the day, 86400.5 still passes, which leaves room for a leap second.
    if (time < 0.0 || time >= end) {
      return TrackProblem{file_, line, TrackProblem::Kind::TimeOutOfRange,
                          "the time " + numberText(time) + " is not " + name + " (0 to below " +
                              numberText(end) + "; see --time-format)"};
    }
    return std::nullopt;
  }
  if (time >= 100.0 || time < 0.0) [[unlikely]] {
    return TrackProblem{
        file_, line, TrackProblem::Kind::TimeOutOfRange,
        "the time " + numberText(time) +
            (time < 0.0 ? " is negative: times are hours from 0 on"
                        : " is 100 or more, which hours cannot be (seconds instead of hours? see "
                          "--time-format)")};
  }
  // Equal times pass: after 12.5, another 12.5 is accepted and 12.4 is a fault. The refused time
  // is not stored.
  if (timesInOrder_ && havePrevious_ && time < previousTime_) [[unlikely]] {
    return TrackProblem{file_, line, TrackProblem::Kind::TimeBackwards,
                        "the time " + numberText(time) + " runs backwards from " +
                            numberText(previousTime_) + " on line " +
                            std::to_string(previousLine_) + " (" + trackName(kind_) +
                            " times must not decrease)"};
  }
  havePrevious_ = true;
  previousTime_ = time;
  previousLine_ = line;
  return std::nullopt;
}

}  // namespace navsplice::drape
