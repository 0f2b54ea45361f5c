// The strict reading of track files: one record a line, every value a
// finite number, times inside what hours allow, EGI times in order. A fault
// is a TrackProblem naming the file and the line.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drape/record_checks.hpp"
#include "formats/track_files.hpp"
#include "navsplice/formats.hpp"

namespace navsplice::formats {

// The prefix of a file that the checks before the run read, whatever the
// length of its first line.
inline constexpr std::size_t kFirstLinePrefix = 64 * 1024;

// Where problems go: the program's reading raises the first, the library's
// check collects them. found() returns whether to go on reading.
using ProblemSink = std::function<bool(TrackProblem)>;

using drape::RecordValueChecks;
using drape::TrackKind;

class TimeLine;

// How the strict and the CSV readings take a record's values.
struct RecordRules {
  // The value checks (finite numbers, times the base allows); off in the
  // lenient reading of files that the designed reader cannot read.
  bool checkValues = true;
  // A time smaller than the one before is a problem (always for EGI files;
  // for OXTS files the merge stops there itself).
  bool timesInOrder = false;
  drape::TimeBase base = drape::TimeBase::Hours;
  // Not null: the time field is an ISO 8601 text, read onto this line.
  TimeLine* isoTimes = nullptr;
};

// The records of a track file read strictly: the plain lines read ahead
// first (one record each, from line 1 on), then the other lines one by one
// through the connection, blank lines skipped. Problems go to `sink`; a
// record with a problem is not delivered. Failures of the reading itself
// are raised as TrackFileError.
template <std::size_t Width>
class StrictFileSource final : public RecordSource<Width> {
 public:
  using Record = typename RecordSource<Width>::Record;
  StrictFileSource(textio::InputUnit& unit, PlainRecordFeed* feed, std::string path,
                   std::size_t sizeHint, const RecordRules& rules, ProblemSink sink);

  bool next(Record& record, EndOfRecords atEnd) override;
  void stopReading() override { feed_.stopReading(); }
  std::size_t sizeHint() const override { return sizeHint_; }
  std::size_t likelyRecords() const override { return feed_.likelyRecords(); }

  // The line of record `k` (from 0) delivered so far.
  std::size_t lineOf(std::size_t k) const;
  // The line being read (0 before the first).
  std::size_t line() const { return line_; }

 private:
  bool nextFromLines(Record& record);
  bool report(TrackProblem problem);

  textio::InputUnit& unit_;
  FeedCursor feed_;
  std::string path_;
  std::size_t sizeHint_;
  ProblemSink sink_;
  bool checkValues_;
  TimeLine* isoTimes_;
  RecordValueChecks checks_;
  std::size_t line_ = 0;       // lines read so far
  std::size_t delivered_ = 0;  // records delivered so far
  // Record counts at which a line was skipped (blank, or with a problem
  // that was reported and read past): line of record k = k + 1 + the
  // skips at or before k.
  std::vector<std::size_t> skips_;
  bool lineStarted_ = false;  // the connection already stands on the next line
  bool ended_ = false;
};

// The first line that holds something within the first kFirstLinePrefix
// bytes of an ordinary file, and its count of numbers (nothing when a value
// is not a number, when the line does not end inside the prefix, or for a
// file that is not an ordinary one).
struct FirstLine {
  std::size_t line = 0;
  std::optional<std::size_t> numbers;
  std::string text;  // the line's data
};
std::optional<FirstLine> firstLineOf(const TrackFile& file);

// The files given the wrong way round: the OXTS file's first line holds 8
// numbers and the EGI file's 7.
std::optional<TrackProblem> swappedFiles(const TrackFile& oxts, const TrackFile& egi);

// Whether a line's bytes are separators only (blanks, tabs, commas, CR).
bool isBlankLine(std::string_view line);

// The problem of a time field that should be an ISO 8601 time but is not.
TrackProblem isoTimeProblem(const std::string& path, std::size_t line, std::string_view text,
                            const std::string& why);

// The hint for a value text that is not a number: an ISO 8601 time given
// where the time base is a number.
std::string isoTimeHint(std::string_view text);

}  // namespace navsplice::formats
