// Track files that are CSV with a header row (inertial-unit exports,
// receiver software, spreadsheets): the separator found from the header,
// the record's columns found by name or given, each row read into a record
// of the track's width.
#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drape/record_checks.hpp"
#include "formats/track_checks.hpp"
#include "navsplice/formats.hpp"
#include "textio/input_unit.hpp"

namespace navsplice::formats {

// How a CSV track file's rows give a record: for each record field, the
// row's column (from 0) or none (an attitude channel the file lacks, read
// as 0).
struct CsvLayout {
  char separator = ',';
  std::size_t headerLine = 0;          // from 1
  std::vector<std::string> header;     // the column names as found
  std::vector<std::optional<std::size_t>> columns;  // one per record field
};

// The record fields of a track, in record order, by their option names.
std::span<const char* const> fieldNames(TrackKind kind);

// The layout of a track file whose first line (within the first 64 KiB)
// holds field names separated by commas, semicolons or tabs; nothing for
// any other file (or one that is not an ordinary file). `columns` is the
// text of --oxts-columns / --egi-columns ("time=NAME,lat=3,roll=none"),
// empty for the usual names only. A column that cannot be found, a name
// that would be read but stands in two columns (unless the field's column
// is given by its number) and a header that cannot be read as CSV raise
// TrackProblemError, listing the columns found.
std::optional<CsvLayout> csvLayoutOf(const TrackFile& file, TrackKind kind,
                                     std::string_view columns);

// Splits a row of a CSV file into its fields as RFC 4180 reads them:
// fields separated by `separator`, a field in double quotes may hold the
// separator, and "" inside it stands for one quote; the blanks around a
// field (and a CR at the row's end) are dropped. The fields are views into
// `row`, whose quoted fields are unquoted in place. Returns what makes the
// row unreadable, or nothing: a quote that does not end on the row (a line
// break inside quotes is not read), text after a closing quote.
std::optional<std::string> splitCsvRow(std::string& row, char separator,
                                       std::vector<std::string_view>& fields);

// "time=GPS_Time lat=Latitude ... roll=none": the columns a layout took.
std::string describeColumns(const CsvLayout& layout, TrackKind kind);

// The records of a CSV track file after its header, one row each, blank
// rows skipped. Every record also passes the value checks that the rules
// ask for. Problems go to `sink`.
template <std::size_t Width>
class CsvFileSource final : public RecordSource<Width> {
 public:
  using Record = typename RecordSource<Width>::Record;
  CsvFileSource(textio::InputUnit& unit, std::string path, CsvLayout layout,
                const RecordRules& rules, ProblemSink sink);
  bool next(Record& record, EndOfRecords atEnd) override;
  std::size_t lineOf(std::size_t k) const;
  // The line being read (0 before the first).
  std::size_t line() const { return line_; }

 private:
  std::optional<TrackProblem> readRow(std::string& row, Record& record);

  textio::InputUnit& unit_;
  std::string path_;
  CsvLayout layout_;
  bool checkValues_;
  TimeLine* isoTimes_;
  ProblemSink sink_;
  RecordValueChecks checks_;
  std::size_t line_ = 0;
  std::size_t delivered_ = 0;
  std::vector<std::size_t> skips_;
  std::vector<std::string_view> fields_;  // of the row being read
  bool ended_ = false;
};

}  // namespace navsplice::formats
