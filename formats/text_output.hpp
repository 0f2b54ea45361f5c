// What the text output formats share: number and time texts, XML escaping,
// the runs of equal flag, and buffers handed to a sink in large blocks.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "navsplice/formats.hpp"
#include "textio/interruption.hpp"

namespace navsplice::formats {

// Appends the shortest text that reads back as exactly `value`: the text
// of std::to_chars without a precision ("0.1", "1e+22", "-0"); non-finite
// values as "nan", "inf" and "-inf", what pandas, GDAL and strtod read
// (writeShortest).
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

// Calendar times: 00:00 UTC of a day plus the hours, past 24 into the next
// days (and before 0 into the days before).
class UtcClock {
 public:
  // The length of a calendar time's text.
  static constexpr std::size_t kTextLength = 24;
  // Raises Error for a day that does not exist.
  explicit UtcClock(CalendarDate date);
  // The clock of the day that starts `dayStartUnix` seconds after
  // 1970-01-01T00:00:00Z (a whole number of days).
  static UtcClock startingAt(std::int64_t dayStartUnix);
  // Appends "YYYY-MM-DDTHH:MM:SS.sssZ"; false (nothing appended) when the
  // time has none: non-finite, or outside the years 0001 to 9999.
  bool appendUtc(std::string& out, double hours) const;
  // Whether the time has a calendar time.
  bool hasTime(double hours) const;

  // The text of the last day written, kept by each thread that writes.
  struct LastDay {
    std::int64_t day = std::numeric_limits<std::int64_t>::min();
    char text[16] = {};  // "YYYY-MM-DDT"
  };
  // Writes the calendar time's text at `out` (kTextLength bytes, with room
  // for 8 more) and returns its end; nullptr when the time has none.
  char* writeUtc(char* out, double hours, LastDay& lastDay) const;

 private:
  UtcClock() = default;
  std::int64_t day_ = 0;  // days since 1970-01-01
};

// Appends XML character data or an attribute value with &, <, >, " and '
// written as references.
void appendXmlEscaped(std::string& out, std::string_view text);

// Text written through a pointer: room(n) gives a place with n bytes of
// room at the end of the text, commit(end) takes what was written up to
// end. Grows without clearing what it gets.
class TextBuffer {
 public:
  TextBuffer() = default;
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;
  char* room(std::size_t bytes) {
    if (capacity_ - size_ < bytes) grow(bytes);
    return data_.get() + size_;
  }
  void commit(const char* end) { size_ = static_cast<std::size_t>(end - data_.get()); }
  // Makes room for this many bytes at once, so that pointers into the text
  // stay valid while no more is written.
  void reserve(std::size_t bytes) {
    if (capacity_ < bytes) grow(bytes - size_);
  }
  void clear() { size_ = 0; }
  std::size_t size() const { return size_; }
  const char* data() const { return data_.get(); }
  std::string_view view() const { return {data_.get(), size_}; }

 private:
  void grow(std::size_t bytes);
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Text handed to the file in blocks of about kBlockBytes: small pieces
// gathered in `text`, large ones handed over as they are; the file is
// begun at the first block. A signal that asks the run to end stops the
// writing after a block, as it does for "coo".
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
  // Appends a piece; one of 64 KiB or more goes to the file without a copy.
  void append(std::string_view piece) {
    if (piece.size() < kLargePiece) {
      text += piece;
      flushIfFull();
      return;
    }
    flush();
    sink_.write(piece);
    textio::throwIfInterrupted();
  }
  // Hands over what is left (and begins an empty file).
  void finish() { flush(); }

 private:
  static constexpr std::size_t kLargePiece = std::size_t{1} << 16;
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

// Which of the two halves of parallel::inTwoHalves a call is: the second
// ends at the count (with a count of one, the first is empty).
inline int halfOf(std::size_t to, std::size_t count) { return to == count ? 1 : 0; }

// A run of rows of equal flag: rows [first, end) of the merged track in
// output order. Its rows are EGI records, or the OXTS samples draped into
// one gap: row first + k is record or sample firstIndex + k.
struct Run {
  RowFlag flag = RowFlag::Egi;
  std::size_t first = 0;
  std::size_t end = 0;
  std::size_t firstIndex = 0;
  std::optional<std::size_t> gap;  // draped runs: the gap's number from 1, when known

  std::size_t size() const { return end - first; }
  MergedRows::Row row(std::size_t i) const { return {flag, firstIndex + (i - first)}; }
};

// The runs of a merged track. A draped run is the gap's number in the
// order of the gaps that drape something (a gap into which nothing was
// draped has no run).
std::vector<Run> runsOf(const MergedRows& rows, std::span<const Gap> gaps);

inline double channel(const ChannelValues& values, Channel c) {
  return values[static_cast<std::size_t>(c)];
}

}  // namespace navsplice::formats
