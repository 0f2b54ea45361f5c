/*
 * Turns the lines of a track file into records of numbers, and a line that cannot be one into a
 * TrackProblem with a hint at the likely cause. next() drains the plain lines of the feed first,
 * then goes on through the connection, where scanLine counts and converts the texts and
 * lineProblem names the fault. Both paths share line_, delivered_ and skips_, from which lineOf
 * gives a record its line back. firstLineOf and swappedFiles need no source: they put the same
 * scanner to the first bytes of a file.
 */
#include "formats/track_checks.hpp"
#include "formats/positioned_read.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>

#include "formats/iso8601.hpp"
#include "formats/time_bases.hpp"
#include "textio/diagnostics.hpp"
#include "textio/real_text.hpp"

using navsplice::drape::numberText;
using navsplice::drape::trackName;

namespace navsplice::formats {
namespace {

constexpr std::size_t kShownText = 40;  // of a value text in a message

// Commas count the same as blanks, so a run of separators makes one gap: "1,,2" holds two texts
// and no empty field between them.
bool isSeparator(int c) { return c == ' ' || c == '\t' || c == ',' || c == '\r'; }

std::size_t widthOf(TrackKind kind) {
  return kind == TrackKind::Oxts ? kOxtsRecordWidth : kEgiRecordWidth;
}

std::string shown(std::string_view text) {
  std::string quoted(1, '\'');
  quoted.append(text.substr(0, kShownText));
  if (text.size() > kShownText) quoted.append("...");
  quoted += '\'';
  return quoted;
}

// What a line held: its count of value texts (counting stops a little past
// the record's), the first text that is not a number, whether it holds a
// comma and a period.
struct LineScan {
  std::size_t count = 0;
  std::optional<std::string> notANumber;
  bool outOfRange = false;
  bool comma = false;
  bool period = false;
};

// Counting stops at countLimit texts (enough to tell what the line is).
template <class Peek, class Advance>
LineScan scanLine(Peek&& peek, Advance&& advance, double* values, std::size_t width,
                  std::size_t countLimit) {
  // peek gives the current byte, or a negative number at the end of the line, and advance steps
  // over it, so one scanner serves both the connection and a line in memory. Texts past `width`
  // are counted but not stored.
  LineScan scan;
  std::string text;
  for (;;) {
    int c = peek();
    while (c >= 0 && isSeparator(c)) {
      if (c == ',') scan.comma = true;
      advance();
      c = peek();
    }
    if (c < 0) return scan;
    text.clear();
    bool tooLong = false;
    while (c >= 0 && !isSeparator(c)) {
      if (c == '.') scan.period = true;
      // At most kMaxValueText + 1 characters are kept; the rest is read and dropped, so the scan
      // still ends at the next separator. A text that lost characters is never converted, since
      // its beginning alone could pass for a number.
      if (text.size() <= textio::kMaxValueText) {
        text += static_cast<char>(c);
      } else {
        tooLong = true;
      }
      advance();
      c = peek();
    }
    double value = 0.0;
    const textio::Conversion conversion =
        tooLong ? textio::Conversion{textio::Conversion::Status::InvalidCharacter, 0}
                : textio::convertReal(text, value);
    if (conversion.status == textio::Conversion::Status::Ok) {
      if (scan.count < width) values[scan.count] = value;
    } else if (!scan.notANumber) {
      // Only the first bad text is kept, with its own reason. Bad texts count as well, so a line
      // of words is not taken for a blank one.
      scan.notANumber = text;
      scan.outOfRange = conversion.status == textio::Conversion::Status::OutOfRange;
    }
    if (++scan.count == countLimit) return scan;
  }
}

// The time text that starts a line, into `text` (whose room is kept from
// line to line): its first field, or a date and a
// time of day separated by one space ("2024-03-01 16:30:00Z"); empty when
// the line holds nothing. A longer text than a time may be is cut one
// character past that (and then refused as too long).
template <class Peek, class Advance>
void takeTimeText(Peek&& peek, Advance&& advance, std::string& text) {
  text.clear();
  const auto takeField = [&] {
    for (int c = peek(); c >= 0 && !isSeparator(c); c = peek()) {
      if (text.size() <= kLongestIsoTime) text += static_cast<char>(c);
      advance();
    }
  };
  for (int c = peek(); c >= 0 && isSeparator(c); c = peek()) advance();
  takeField();
  // After a bare date, one space and a digit join the next field on, so "2024-03-01 16:30:00Z"
  // becomes one text of 20 characters. After a tab, a comma or two spaces the date stays alone,
  // and what follows is left for the numbers.
  const bool dateAlone = text.size() == 10 && text[4] == '-' && text[7] == '-';
  if (dateAlone && peek() == ' ') {
    advance();
    const int c = peek();
    if (c >= '0' && c <= '9') {
      text += ' ';
      takeField();
    }
  }
}

std::string countHint(TrackKind kind, std::size_t count, const LineScan& scan,
                      bool firstRecord) {
  // Decimal commas come before the swap hint because they spoil the count: "1,5 2,5" splits into
  // four texts. The swap hint is kept to the first record, as files given the wrong way round fail
  // right there.
  if (scan.comma && !scan.period) return " (decimal commas?)";
  if (firstRecord && ((kind == TrackKind::Oxts && count == kEgiRecordWidth) ||
                      (kind == TrackKind::Egi && count == kOxtsRecordWidth))) {
    return " (files swapped? --oxts takes the 7-number track, --egi the 8-number one)";
  }
  return "";
}

// The problem of a line that is not a record, or nothing.
std::optional<TrackProblem> lineProblem(TrackKind kind, const std::string& path,
                                        std::size_t line, const LineScan& scan,
                                        bool lastLine, bool firstRecord) {
  const std::size_t width = widthOf(kind);
  const std::string countText =
      scan.count >= 4 * width ? "more than " + std::to_string(4 * width - 1)
                              : std::to_string(scan.count);
  if (scan.notANumber) {
    if (scan.outOfRange) {
      return TrackProblem{path, line, TrackProblem::Kind::NotFinite,
                          shown(*scan.notANumber) + " is out of the range of a double"};
    }
    std::string hint = isoTimeHint(*scan.notANumber);
    if (line == 1 && scan.notANumber->starts_with("\xEF\xBB\xBF")) {
      hint = " (a UTF-8 byte order mark before it: save the file without one)";
    }
    if (hint.empty() && line == 1) hint = " (a header line? the track files hold numbers only)";
    return TrackProblem{path, line, TrackProblem::Kind::NotANumber,
                        shown(*scan.notANumber) + " where a number is expected" + hint};
  }
  if (scan.count == width) return std::nullopt;
  // 5 of 7 numbers on the last line make a PartialRecord, the same 5 on an earlier line a
  // WrongCount. A line that looks like decimal commas goes on to WrongCount, which carries that
  // hint.
  if (scan.count < width && lastLine && !(scan.comma && !scan.period)) {
    return TrackProblem{path, line, TrackProblem::Kind::PartialRecord,
                        "the last line holds " + countText + " of the " +
                            std::to_string(width) + " numbers of an " + trackName(kind) +
                            " record (a cut file?)"};
  }
  return TrackProblem{path, line, TrackProblem::Kind::WrongCount,
                      countText + (scan.count == 1 ? " number" : " numbers") + " where an " +
                          trackName(kind) + " record has " + std::to_string(width) +
                          countHint(kind, scan.count, scan, firstRecord)};
}

}  // namespace

template <std::size_t Width>
StrictFileSource<Width>::StrictFileSource(textio::InputUnit& unit, PlainRecordFeed* feed,
                                          std::string path, std::size_t sizeHint,
                                          const RecordRules& rules, ProblemSink sink)
    : unit_(unit),
      feed_(feed),
      path_(path),
      sizeHint_(sizeHint),
      sink_(std::move(sink)),
      checkValues_(rules.checkValues),
      isoTimes_(rules.isoTimes),
      checks_(Width == kOxtsRecordWidth ? TrackKind::Oxts : TrackKind::Egi, std::move(path),
              rules.timesInOrder, rules.base) {}

template <std::size_t Width>
bool StrictFileSource<Width>::report(TrackProblem problem) {
  // Once the sink says stop, ended_ stays set and the loop in next() is not entered again. A sink
  // may also throw instead of answering.
  if (!sink_(std::move(problem))) ended_ = true;
  return !ended_;
}

template <std::size_t Width>
bool StrictFileSource<Width>::next(Record& record, EndOfRecords atEnd) {
  while (!ended_) {
    if (feed_.take(record.data(), Width, unit_)) {
      ++line_;
      if (const auto problem = checks_.check(record.data(), Width, line_)) [[unlikely]] {
        skips_.push_back(delivered_);
        if (!report(*problem)) return false;
        continue;
      }
      ++delivered_;
      return true;
    }
    try {
      if (nextFromLines(record)) return true;
    } catch (const textio::RunFailure& failure) {
      throw TrackFileError(failure.diagnostic.lines, static_cast<int>(failure.diagnostic.level),
                           line_);
    }
    if (!ended_) break;
  }
  ended_ = true;
  if (atEnd == EndOfRecords::Diagnosed) {
    const textio::Diagnostic end = textio::endOfFileDiagnostic(unit_.unitNumber());
    throw TrackFileError(end.lines, static_cast<int>(end.level));
  }
  return false;
}

// The next record from the lines after the plain ones; false at the end of
// the file, or (ended_) when the sink said stop.
template <std::size_t Width>
bool StrictFileSource<Width>::nextFromLines(Record& record) {
  const TrackKind kind = Width == kOxtsRecordWidth ? TrackKind::Oxts : TrackKind::Egi;
  const auto peek = [&] { return unit_.peek(); };
  const auto advance = [&] { unit_.advance(); };
  // With ISO 8601 times the line's first field is the time text, the
  // numbers follow.
  const std::size_t first = isoTimes_ != nullptr ? 1 : 0;
  std::string timeText;
  for (;;) {
    // When lineStarted_ is set, the look ahead for the last line has already moved to this one; a
    // second nextRecord would pass over it unread.
    if (!lineStarted_ && !unit_.nextRecord()) return false;
    lineStarted_ = false;
    ++line_;
    if (first == 1) takeTimeText(peek, advance, timeText);
    // The time text counts as a field of the record, so the count stops
    // where it does for numbers alone.
    LineScan scan =
        scanLine(peek, advance, record.data() + first, Width - first, 4 * Width - first);
    // Brings the count back to whole fields: an OXTS line with a time and six numbers scans as 6
    // and counts as 7.
    if (first == 1 && !timeText.empty()) ++scan.count;
    if (scan.count == 0 && !scan.notANumber) {  // a blank line
      skips_.push_back(delivered_);
      continue;
    }
    IsoReading iso;
    if (first == 1) {
      iso = readIsoTime(timeText);
      if (!iso.time) [[unlikely]] {
        skips_.push_back(delivered_);
        if (!report(isoTimeProblem(path_, line_, timeText, iso.problem))) return false;
        continue;
      }
      record[0] = 0.0;  // checked below as a number; put on the time line once it passes
    }
    if (scan.count != Width || scan.notANumber) [[unlikely]] {
      // Whether it is the last line decides between a cut record and a
      // wrong count.
      lineStarted_ = unit_.nextRecord();
      // The problem holds a value here: lineProblem gives nothing only for a full count without a
      // bad text, which the test above rules out.
      const auto problem = lineProblem(kind, path_, line_, scan, !lineStarted_, delivered_ == 0);
      skips_.push_back(delivered_);
      if (!report(*problem)) return false;
      continue;
    }
    if (checkValues_) {
      if (const auto problem = checks_.check(record.data(), Width, line_)) [[unlikely]] {
        skips_.push_back(delivered_);
        if (!report(*problem)) return false;
        continue;
      }
    }
    // Only a record that passed reaches the shared time line, so a refused line leaves no trace
    // there.
    if (first == 1) record[0] = isoTimes_->hours(*iso.time);
    ++delivered_;
    return true;
  }
}

template <std::size_t Width>
std::size_t StrictFileSource<Width>::lineOf(std::size_t k) const {
  const auto skipped = std::upper_bound(skips_.begin(), skips_.end(), k) - skips_.begin();
  return k + 1 + static_cast<std::size_t>(skipped);
}

// The members are defined in this file, so both widths are instantiated here for other files to
// link; a new width needs its own line.
template class StrictFileSource<kOxtsRecordWidth>;
template class StrictFileSource<kEgiRecordWidth>;

TrackProblem isoTimeProblem(const std::string& path, std::size_t line, std::string_view text,
                            const std::string& why) {
  return {path, line, TrackProblem::Kind::NotANumber,
          shown(text) + " is not an ISO 8601 time: " + why + " (see --time-format)"};
}

std::string isoTimeHint(std::string_view text) {
  // Only the shape is tested, not whether the date exists. The cast is needed because isdigit is
  // undefined for a negative char.
  const bool dated = text.size() >= 10 && text[4] == '-' && text[7] == '-' &&
                     std::isdigit(static_cast<unsigned char>(text[0])) != 0;
  return dated ? " (an ISO 8601 time? see --time-format iso8601)" : "";
}

bool isBlankLine(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char c) { return isSeparator(c); });
}

std::optional<FirstLine> firstLineOf(const TrackFile& file) {
  const int fd = file.opened().fd;
  if (fd < 0) return std::nullopt;
  std::string prefix(kFirstLinePrefix, '\0');
  const std::size_t got = readAt(fd, prefix.data(), prefix.size(), 0);
  prefix.resize(got);
  // A read that fills the buffer counts as cut, even for a file of exactly 65536 bytes, so a line
  // there needs its line end to be used.
  const bool wholeFile = got < kFirstLinePrefix;
  std::size_t from = 0;
  for (std::size_t line = 1; from < prefix.size(); ++line) {
    std::size_t end = prefix.find('\n', from);
    if (end == std::string::npos) {
      if (!wholeFile) return std::nullopt;  // the line goes on past the prefix
      end = prefix.size();
    }
    std::string_view data(prefix.data() + from, end - from);
    data = data.substr(0, std::min(data.size(), data.find('\r')));  // a CR ends the data
    from = end + 1;
    if (isBlankLine(data)) continue;
    FirstLine first;
    first.line = line;
    first.text = std::string(data);
    std::size_t at = 0;
    double values[4 * kEgiRecordWidth];
    const LineScan scan = scanLine(
        [&] { return at < data.size() ? static_cast<unsigned char>(data[at]) : -1; },
        [&] { ++at; }, values, kEgiRecordWidth, 4 * kEgiRecordWidth);
    // The scan stops at 32 texts, so a count of 32 may be too low and is not given. The values
    // themselves are not used.
    if (!scan.notANumber && scan.count < 4 * kEgiRecordWidth) first.numbers = scan.count;
    return first;
  }
  return std::nullopt;
}

std::optional<TrackProblem> swappedFiles(const TrackFile& oxts, const TrackFile& egi) {
  const auto o = firstLineOf(oxts);
  const auto e = firstLineOf(egi);
  // Both files must show the other's width; a single wrong count is left to the reading of the
  // records. An empty `numbers` is unequal to any width, so a header or an ISO 8601 time on the
  // first line gives nothing here.
  if (!o || !e || o->numbers != kEgiRecordWidth || e->numbers != kOxtsRecordWidth) {
    return std::nullopt;
  }
  return TrackProblem{oxts.path(), o->line, TrackProblem::Kind::FilesSwapped,
                      "holds 8 numbers, as an EGI record does, while " + egi.path() + ":" +
                          std::to_string(e->line) +
                          " holds 7, as an OXTS record does: files swapped? (--oxts takes the "
                          "7-number track, --egi the 8-number one)"};
}

}  // namespace navsplice::formats
