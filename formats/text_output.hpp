// What the text output formats share: number and time texts, XML escaping,
// the runs of equal flag and a buffer handed to a sink in large blocks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "navsplice/formats.hpp"

namespace navsplice::formats {

// Appends the shortest text that reads back as exactly `value`
// (std::to_chars without a precision: "0.1", "1e+22", "-0"). Non-finite
// values as "nan", "inf" and "-inf", what pandas, GDAL and strtod read.
void appendNumber(std::string& out, double value);
void appendInteger(std::string& out, std::uint64_t value);

// A heading in 0..360 for the formats other than "coo", whose EGI rows keep
// 0..360 and whose draped rows come folded into -180..180: a negative
// heading gets 360 added, -0 becomes 0, 360 stays 360.
double headingIn0To360(double degrees);

// The hours as a whole number of milliseconds, exactly: the double's exact
// value times 3,600,000 rounded half to even. Empty for a non-finite value
// or one of 10^8 hours or more (calendar times end long before).
std::optional<std::int64_t> exactMilliseconds(double hours);

// Calendar times: the date's 00:00 UTC plus the hours, past 24 into the
// next days (and before 0 into the days before).
class UtcClock {
 public:
  // Raises Error for a day that does not exist.
  explicit UtcClock(CalendarDate date);
  // Appends "YYYY-MM-DDTHH:MM:SS.sssZ"; false (nothing appended) when the
  // time has none: non-finite, or outside the years 0001 to 9999.
  bool appendUtc(std::string& out, double hours) const;

 private:
  std::int64_t day_ = 0;  // days since 1970-01-01
};

// Appends XML character data or an attribute value with &, <, >, " and '
// written as references.
void appendXmlEscaped(std::string& out, std::string_view text);

// Text rendered into `text` and handed to the file in blocks of about
// kBlockBytes; the file is begun at the first block.
class BlockOutput {
 public:
  static constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
  explicit BlockOutput(OutputSink& sink) : sink_(sink) { text.reserve(kBlockBytes + 4096); }
  std::string text;
  // Hands the text over once it is a block.
  void flushIfFull() {
    if (text.size() >= kBlockBytes) flush();
  }
  // Hands over what is left (and begins an empty file).
  void finish() { flush(); }

 private:
  void flush() {
    if (!begun_) {
      sink_.begin();
      begun_ = true;
    }
    if (!text.empty()) sink_.write(text);
    text.clear();
  }
  OutputSink& sink_;
  bool begun_ = false;
};

// The numbers (from 1) of the gaps in the order their draped runs come: a
// gap into which nothing was draped has no run.
class DrapedRunGaps {
 public:
  explicit DrapedRunGaps(std::span<const Gap> gaps) : gaps_(gaps) {}
  // The number of the gap of the next draped run; empty when the gaps are
  // not known.
  std::optional<std::size_t> next() {
    while (next_ < gaps_.size() && gaps_[next_].drapedSamples == 0) ++next_;
    if (next_ == gaps_.size()) return std::nullopt;
    return ++next_;
  }

 private:
  std::span<const Gap> gaps_;
  std::size_t next_ = 0;
};

// Calls start(flag) at the first row of every run of rows of equal flag,
// row(row, values) for every row and end() after the last row of every run.
template <class Start, class RowFn, class End>
void forEachRun(const MergedRows& rows, Start&& start, RowFn&& row, End&& end) {
  bool inRun = false;
  RowFlag flag = RowFlag::Egi;
  rows.forEach([&](MergedRows::Row r) {
    if (!inRun || r.flag != flag) {
      if (inRun) end();
      inRun = true;
      flag = r.flag;
      start(flag);
    }
    row(r, rows.values(r));
  });
  if (inRun) end();
}

inline double channel(const ChannelValues& values, Channel c) {
  return values[static_cast<std::size_t>(c)];
}

}  // namespace navsplice::formats
