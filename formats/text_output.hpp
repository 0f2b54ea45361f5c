// What the text output formats share: number and time texts, XML escaping,
// the runs of equal flag, rows rendered on two cores and a buffer handed to
// a sink in large blocks.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "navsplice/formats.hpp"
#include "parallel/halves.hpp"
#include "textio/interruption.hpp"

namespace navsplice::formats {

// Appends the shortest text that reads back as exactly `value`: the text
// of std::to_chars without a precision ("0.1", "1e+22", "-0"), with a
// quicker way to the same text for short decimals. Non-finite values as
// "nan", "inf" and "-inf", what pandas, GDAL and strtod read.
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
  // Whether the time has a calendar time.
  bool hasTime(double hours) const;

 private:
  struct Civil;
  std::optional<Civil> civil(double hours) const;
  std::int64_t day_ = 0;  // days since 1970-01-01
};

// Appends XML character data or an attribute value with &, <, >, " and '
// written as references.
void appendXmlEscaped(std::string& out, std::string_view text);

// Text rendered into `text` and handed to the file in blocks of about
// kBlockBytes; the file is begun at the first block. A signal that asks the
// run to end stops the writing after a block, as it does for "coo".
class BlockOutput {
 public:
  static constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
  explicit BlockOutput(OutputSink& sink) : sink_(sink) { text.reserve(kBlockBytes + 4096); }
  std::string text;
  // Hands the text over once it is a block.
  void flushIfFull() {
    if (text.size() < kBlockBytes) return;
    flush();
    textio::throwIfInterrupted();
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

// A run of rows of equal flag: rows [first, end) of RowsAndRuns::rows.
struct Run {
  RowFlag flag = RowFlag::Egi;
  std::size_t first = 0;
  std::size_t end = 0;
  std::optional<std::size_t> gap;  // draped runs: the gap's number from 1, when known
};

// The rows of a merged track in output order, and its runs. A draped run
// is the gap's number in the order of the gaps that drape something (a gap
// into which nothing was draped has no run).
struct RowsAndRuns {
  std::vector<MergedRows::Row> rows;
  std::vector<Run> runs;
};
RowsAndRuns rowsAndRuns(const MergedRows& rows, std::span<const Gap> gaps);

// Renders items to an output in blocks; each block in two halves on two
// cores (parallel::inTwoHalves), appended in order on this thread, so that
// the file is only ever written from here. render(i, text) appends item
// i's text and must be safe to call from two threads at once.
class HalvesRenderer {
 public:
  static constexpr std::size_t kBlockItems = 8192;

  template <class Render>
  void render(BlockOutput& out, std::size_t from, std::size_t to, std::size_t bytesPerItem,
              const Render& render) {
    for (std::size_t block = from; block < to; block += kBlockItems) {
      const std::size_t count = std::min(kBlockItems, to - block);
      parallel::inTwoHalves(count, count * bytesPerItem, [&](std::size_t begin, std::size_t end) {
        std::string& half = halves_[begin == 0 ? 0 : 1];
        for (std::size_t i = begin; i < end; ++i) render(block + i, half);
      });
      for (std::string& half : halves_) {
        out.text += half;
        half.clear();
      }
      out.flushIfFull();
    }
  }

 private:
  std::string halves_[2];
};

inline double channel(const ChannelValues& values, Channel c) {
  return values[static_cast<std::size_t>(c)];
}

}  // namespace navsplice::formats
