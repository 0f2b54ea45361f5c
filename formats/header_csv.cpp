/*
 * Recognises a delimited text file by its header line, settles which column feeds each field, and
 * delivers the rows as numeric records. csvLayoutOf fills the layout's columns, first from the
 * user's FIELD=COLUMN items, then from the usual names, and CsvFileSource applies that layout to
 * the rows. Both split lines with splitCsvRow, so header and rows obey the same quoting rules.
 * Index f means the same field in the name tables, in the layout's columns and in the record. A
 * layout that cannot be settled is thrown as TrackProblemError; a bad row goes to the sink, whose
 * answer decides whether reading goes on.
 */
#include "formats/header_csv.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "formats/iso8601.hpp"
#include "formats/time_bases.hpp"
#include "textio/diagnostics.hpp"
#include "textio/real_text.hpp"

namespace navsplice::formats {
namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// Longest CSV row taken; a longer one is a problem of its own.
constexpr std::size_t kLongestRow = 64 * 1024;

// In record order: the position here is the field's index in aliases(), in the layout's columns
// and in the record, so a new field has to go into all of them at the same place.
constexpr const char* kOxtsFields[] = {"time", "lat", "lon", "height", "roll", "pitch",
                                       "heading"};
constexpr const char* kEgiFields[] = {"time", "lat",   "lon",     "height",
                                      "roll", "pitch", "heading", "height2"};

// The usual names of each field (lower case), the option name first.
const std::vector<std::vector<std::string_view>>& aliases(TrackKind kind) {
  // Compared with names already in lower case, so an entry with a capital letter would match
  // nothing. The first name of each field is also the one the error messages print.
  static const std::vector<std::vector<std::string_view>> kCommon{
      {"time", "gps_time", "utc", "timestamp"},
      {"lat", "latitude"},
      {"lon", "lng", "long", "longitude"},
      {"height", "alt", "altitude", "ele"},
      {"roll", "att1"},
      {"pitch", "att2"},
      {"heading", "yaw", "azimuth", "course", "att3"},
  };
  static const std::vector<std::vector<std::string_view>> kEgi = [] {
    // A copy, so that height2 becomes field 7 for EGI files while OXTS files keep their seven
    // fields.
    auto egi = kCommon;
    egi.push_back({"height2", "height_b", "ellipsoidal_height"});
    return egi;
  }();
  return kind == TrackKind::Oxts ? kCommon : kEgi;
}

// Fields 4 to 6 are roll, pitch and heading for both kinds of track. They alone may be left
// without a column.
bool isAttitude(std::size_t field) { return field >= 4 && field <= 6; }

std::string lowerCase(std::string_view text) {
  std::string lower(text);
  // std::tolower is undefined for negative values, which bytes above 127 are where char is signed;
  // hence the cast.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// A tab that separates fields is not a blank. Skipping it as one would swallow empty fields: in a
// tab-separated row, 1, tab, tab, 2 would lose its middle field.
bool isBlank(char c, char separator) { return (c == ' ' || c == '\t') && c != separator; }

// A field without the blanks around it (and a CR at the line's end).
std::string_view trimmed(std::string_view field) {
  while (!field.empty() && (field.front() == ' ' || field.front() == '\t')) field.remove_prefix(1);
  while (!field.empty() &&
         (field.back() == ' ' || field.back() == '\t' || field.back() == '\r')) {
    field.remove_suffix(1);
  }
  return field;
}

// An item of --oxts-columns: its blanks and quotes dropped.
std::string_view unquoted(std::string_view item) {
  item = trimmed(item);
  // The length test keeps a lone quote character from being taken as both the opening and the
  // closing one.
  if (item.size() >= 2 && item.front() == '"' && item.back() == '"') {
    item = item.substr(1, item.size() - 2);
  }
  return item;
}

// The fields of a row split at every separator, quotes left as they are:
// only to tell whether a line that cannot be read as CSV meant to be a
// header.
std::vector<std::string_view> naiveFields(std::string_view row, char separator) {
  std::vector<std::string_view> fields;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = row.find(separator, from);
    // For the last field `at` is npos, which substr takes as "up to the end".
    fields.push_back(unquoted(row.substr(from, at == std::string_view::npos ? at : at - from)));
    if (at == std::string_view::npos) return fields;
    from = at + 1;
  }
}

// The separator of a header line: the most frequent of tab, semicolon and
// comma outside double quotes (in that order on a tie); none when the line
// holds none of them.
std::optional<char> separatorOf(std::string_view line) {
  std::array<std::ptrdiff_t, 3> counts{};
  constexpr std::array<char, 3> kSeparators{'\t', ';', ','};
  bool quoted = false;
  for (char c : line) {
    if (c == '"') quoted = !quoted;  // a doubled quote goes in and out again
    if (quoted) continue;
    for (std::size_t k = 0; k < kSeparators.size(); ++k) counts[k] += c == kSeparators[k];
  }
  std::optional<char> best;
  std::ptrdiff_t most = 0;
  for (std::size_t k = 0; k < kSeparators.size(); ++k) {
    // Strictly greater, so the earlier separator wins a tie: "a;b,c" counts one semicolon and one
    // comma and gives the semicolon. A count of zero does not beat the initial `most`.
    if (counts[k] > most) {
      most = counts[k];
      best = kSeparators[k];
    }
  }
  return best;
}

bool isNumber(std::string_view text) {
  double value = 0.0;
  // Empty text is ruled out first, so the answer for it does not depend on what convertReal makes
  // of it.
  return !text.empty() && textio::convertReal(text, value).status == textio::Conversion::Status::Ok;
}

// Whether the fields of a line are field names: one begins with a letter
// and is not a number (NaN and Infinity are numbers).
bool areNames(const std::vector<std::string_view>& fields) {
  // One name is enough: "1,2,abc" counts as names, while "NaN,1,2" and a row of times beginning
  // with digits do not. Empty fields decide nothing.
  for (std::string_view field : fields) {
    if (!field.empty() && std::isalpha(static_cast<unsigned char>(field.front())) &&
        !isNumber(field)) {
      return true;
    }
  }
  return false;
}

std::string listed(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

TrackProblem layoutProblem(const TrackFile& file, std::size_t line, std::string text) {
  return {file.path(), line, TrackProblem::Kind::Columns, std::move(text)};
}

// "1 and 8", "1, 8 and 9": column numbers from 1.
std::string columnNumbers(const std::vector<std::size_t>& columns) {
  std::string text;
  for (std::size_t k = 0; k < columns.size(); ++k) {
    if (k > 0) text += k + 1 == columns.size() ? " and " : ", ";
    text += std::to_string(columns[k] + 1);
  }
  return text;
}

// The columns whose name is `name`, whatever the case.
std::vector<std::size_t> columnsNamed(const std::vector<std::string>& header,
                                      std::string_view name) {
  std::vector<std::size_t> columns;
  const std::string lower = lowerCase(name);
  for (std::size_t c = 0; c < header.size(); ++c) {
    if (lowerCase(header[c]) == lower) columns.push_back(c);
  }
  return columns;
}

// A name that stands in more than one column cannot say which to read.
void refuseRepeatedName(const TrackFile& file, const CsvLayout& layout,
                        const std::vector<std::size_t>& columns, const std::string& option,
                        std::string_view field) {
  if (columns.size() < 2) return;
  throw TrackProblemError(layoutProblem(
      file, layout.headerLine,
      "the column name '" + layout.header[columns.front()] + "' stands in columns " +
          columnNumbers(columns) + " (columns found: " + listed(layout.header) + "); give " +
          option + " " + std::string(field) + "=NUMBER"));
}

}  // namespace

// Splits one row into fields and returns nothing on success, or the text of the problem. Quoted
// fields are unquoted inside `row` itself, so the row is changed, and the views in `fields` point
// into it: they hold only while the row lives and is not altered. A row that ends with a separator
// has an empty last field ("a,b," gives three), and an empty row gives one empty field.
std::optional<std::string> splitCsvRow(std::string& row, char separator,
                                       std::vector<std::string_view>& fields) {
  fields.clear();
  const std::size_t end = row.size();
  std::size_t at = 0;
  for (;;) {
    while (at < end && isBlank(row[at], separator)) ++at;
    if (at < end && row[at] == '"') {
      // Unquoted in place: the text moves towards the field's start, never
      // past what is still to be read.
      const std::size_t start = at;
      std::size_t written = start;
      std::size_t from = at + 1;
      // Each round moves the text up to the next quote. With "a""b" the first round writes a, the
      // doubled quote adds one quote character, the second round writes b, and the field is the
      // three characters a"b at the place where the opening quote stood.
      for (;;) {
        const std::size_t quote = row.find('"', from);
        if (quote == std::string::npos) {
          return "a quoted field that does not end on its line (a line break inside quotes "
                 "is not read)";
        }
        // Source and target may overlap. A forward copy is right here because `written` stays
        // below `from`, the opening quote having been dropped.
        std::copy(row.begin() + static_cast<std::ptrdiff_t>(from),
                  row.begin() + static_cast<std::ptrdiff_t>(quote),
                  row.begin() + static_cast<std::ptrdiff_t>(written));
        written += quote - from;
        if (quote + 1 < end && row[quote + 1] == '"') {
          row[written++] = '"';
          from = quote + 2;
          continue;
        }
        at = quote + 1;
        break;
      }
      fields.emplace_back(row.data() + start, written - start);
      while (at < end && (isBlank(row[at], separator) || row[at] == '\r')) ++at;
      if (at == end) return std::nullopt;
      // After the closing quote only blanks, a CR or the separator may follow; "12"5 is refused
      // and not joined to 125.
      if (row[at] != separator) {
        return "text after the closing quote of field " + std::to_string(fields.size());
      }
      ++at;
      continue;
    }
    // A field that does not begin with a quote runs to the next separator, and quotes inside it
    // are ordinary characters.
    const std::size_t next = row.find(separator, at);
    const std::size_t stop = next == std::string::npos ? end : next;
    fields.push_back(trimmed(std::string_view(row).substr(at, stop - at)));
    if (next == std::string::npos) return std::nullopt;
    at = next + 1;
  }
}

std::span<const char* const> fieldNames(TrackKind kind) {
  if (kind == TrackKind::Oxts) return kOxtsFields;
  return kEgiFields;
}

namespace {

// The header of a track file's first line: its separator and names, or
// nothing when the line holds no field names. A line of names that cannot
// be read as CSV (a quote that does not end) raises TrackProblemError.
std::optional<CsvLayout> headerOf(const TrackFile& file) {
  const std::optional<FirstLine> first = firstLineOf(file);
  if (!first) return std::nullopt;
  // Spreadsheets save "CSV UTF-8" with a byte order mark before the header.
  std::string_view text = first->text;
  if (text.starts_with(kUtf8ByteOrderMark)) text.remove_prefix(kUtf8ByteOrderMark.size());
  // A line without tab, semicolon or comma is no header, so a file of one column is not taken for
  // CSV.
  const std::optional<char> separator = separatorOf(text);
  if (!separator) return std::nullopt;
  // Split on a copy, because splitCsvRow changes its row and the untouched text is needed for
  // naiveFields if the split fails.
  std::string row(text);
  std::vector<std::string_view> names;
  if (const auto problem = splitCsvRow(row, *separator, names)) {
    // A stray quote in a line without names does not make it a broken header; such a file is
    // simply not CSV with a header.
    if (!areNames(naiveFields(text, *separator))) return std::nullopt;
    throw TrackProblemError(layoutProblem(file, first->line, *problem));
  }
  if (!areNames(names)) return std::nullopt;
  CsvLayout layout;
  layout.separator = *separator;
  layout.headerLine = first->line;
  // Copied into strings, since the names are views into the local `row`.
  layout.header.assign(names.begin(), names.end());
  return layout;
}

// Takes one item of the columns given, FIELD=NAME, FIELD=NUMBER (from 1) or
// FIELD=none, into the layout; returns the field, or raises
// TrackProblemError.
std::size_t takeGivenColumn(const TrackFile& file, TrackKind kind, const std::string& option,
                            std::string_view item, CsvLayout& layout) {
  const auto& names = aliases(kind);
  const std::size_t equals = item.find('=');
  // Any usual name may stand for the field, in any case: "Yaw=5" sets the heading. Without an
  // equals sign the whole item becomes the key, and the test below refuses it even if it names a
  // field.
  const std::string key = lowerCase(unquoted(item.substr(0, equals)));
  std::optional<std::size_t> field;
  for (std::size_t f = 0; f < names.size(); ++f) {
    if (std::find(names[f].begin(), names[f].end(), key) != names[f].end()) field = f;
  }
  if (equals == std::string_view::npos || !field) {
    throw TrackProblemError(layoutProblem(
        file, 0, option + ": '" + std::string(item) + "' is not FIELD=COLUMN for a field of " +
                     (kind == TrackKind::Oxts ? "time, lat, lon, height, roll, pitch, heading"
                                              : "time, lat, lon, height, roll, pitch, heading, "
                                                "height2")));
  }
  const std::string_view value = unquoted(item.substr(equals + 1));
  if (lowerCase(value) == "none") {
    // For "none" no column is set here. The caller marks the field as given, which keeps
    // findUsualColumn from looking for it, and readRow delivers 0 for a field without a column.
    if (!isAttitude(*field)) {
      throw TrackProblemError(layoutProblem(
          file, 0, option + ": only roll, pitch and heading may be none, not " + key));
    }
    return *field;
  }
  // A value of digits alone is a column number, even if a column has that name. "lat=3" stores
  // index 2 for field 1.
  if (!value.empty() &&
      std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // More than nine digits become 0, which the range test refuses just like a given 0; std::stoul
    // then gets no number it could overflow on.
    const std::size_t number = value.size() > 9 ? 0 : std::stoul(std::string(value));
    if (number < 1 || number > layout.header.size()) {
      throw TrackProblemError(layoutProblem(
          file, layout.headerLine,
          option + ": column " + std::string(value) + " is not one of the " +
              std::to_string(layout.header.size()) + " columns (" + listed(layout.header) +
              ")"));
    }
    layout.columns[*field] = number - 1;
    return *field;
  }
  const std::vector<std::size_t> named = columnsNamed(layout.header, value);
  if (named.empty()) {
    throw TrackProblemError(layoutProblem(
        file, layout.headerLine,
        option + ": no column named '" + std::string(value) + "' (columns found: " +
            listed(layout.header) + ")"));
  }
  refuseRepeatedName(file, layout, named, option, names[*field].front());
  layout.columns[*field] = named.front();
  return *field;
}

// Finds a field by its usual names: the first column that bears one of
// them, or raises TrackProblemError.
void findUsualColumn(const TrackFile& file, const std::string& option, std::size_t field,
                     const std::vector<std::string_view>& usualNames, CsvLayout& layout) {
  // The order of the columns decides, not the order of the usual names: with the header
  // "alt,height" the height is read from alt. Only the same name standing twice is refused, not
  // two different usual names.
  for (std::size_t c = 0; c < layout.header.size(); ++c) {
    const std::string name = lowerCase(layout.header[c]);
    if (std::find(usualNames.begin(), usualNames.end(), name) == usualNames.end()) continue;
    refuseRepeatedName(file, layout, columnsNamed(layout.header, name), option,
                       usualNames.front());
    layout.columns[field] = c;
    return;
  }
  throw TrackProblemError(layoutProblem(
      file, layout.headerLine,
      "no column for the " + std::string(usualNames.front()) + " (columns found: " +
          listed(layout.header) + "); give " + option + " " + std::string(usualNames.front()) +
          "=NAME" + (isAttitude(field) ? " or =none" : "")));
}

}  // namespace

// Returns nothing when the file has no header line, and then the given columns are not looked at.
// Otherwise the fields in the result have their column, or none for an attitude the user switched
// off.
std::optional<CsvLayout> csvLayoutOf(const TrackFile& file, TrackKind kind,
                                     std::string_view columns) {
  std::optional<CsvLayout> layout = headerOf(file);
  if (!layout) return std::nullopt;
  const auto& names = aliases(kind);
  const std::string option = kind == TrackKind::Oxts ? "--oxts-columns" : "--egi-columns";
  // Sized before the items are taken, because takeGivenColumn writes into it by field index.
  layout->columns.assign(names.size(), std::nullopt);
  std::vector<bool> given(names.size(), false);
  std::size_t from = 0;
  // The items are cut at every comma, quoted or not, so a column whose name holds a comma has to
  // be given by number. A comma at the very end is accepted; an empty item between two commas is
  // refused.
  while (from < columns.size()) {
    std::size_t comma = columns.find(',', from);
    if (comma == std::string_view::npos) comma = columns.size();
    given[takeGivenColumn(file, kind, option, columns.substr(from, comma - from), *layout)] = true;
    from = comma + 1;
  }
  for (std::size_t f = 0; f < names.size(); ++f) {
    if (!given[f]) findUsualColumn(file, option, f, names[f], *layout);
  }
  return layout;
}

// Gives text such as "time=gps_time lat=Latitude roll=none", with the names spelled as in the
// header.
std::string describeColumns(const CsvLayout& layout, TrackKind kind) {
  std::string text;
  const auto names = fieldNames(kind);
  for (std::size_t f = 0; f < layout.columns.size(); ++f) {
    if (f > 0) text += ' ';
    text += names[f];
    text += '=';
    text += layout.columns[f] ? layout.header[*layout.columns[f]] : std::string("none");
  }
  return text;
}

// Width alone tells the kind of track. The header is not skipped here but by the first call of
// next().
template <std::size_t Width>
CsvFileSource<Width>::CsvFileSource(textio::InputUnit& unit, std::string path, CsvLayout layout,
                                    const RecordRules& rules, ProblemSink sink)
    : unit_(unit),
      path_(path),
      layout_(std::move(layout)),
      checkValues_(rules.checkValues),
      isoTimes_(rules.isoTimes),
      sink_(std::move(sink)),
      checks_(Width == kOxtsRecordWidth ? TrackKind::Oxts : TrackKind::Egi, std::move(path),
              rules.timesInOrder, rules.base) {}

// The record of a row that is not blank, or its problem.
template <std::size_t Width>
std::optional<TrackProblem> CsvFileSource<Width>::readRow(std::string& row, Record& record) {
  // A member is used so that its storage serves row after row. Its views point into the caller's
  // row and are stale once that is cleared.
  std::vector<std::string_view>& fields = fields_;
  if (auto problem = splitCsvRow(row, layout_.separator, fields)) {
    return TrackProblem{path_, line_, TrackProblem::Kind::WrongCount, std::move(*problem)};
  }
  const auto names = fieldNames(Width == kOxtsRecordWidth ? TrackKind::Oxts : TrackKind::Egi);
  IsoReading iso;
  for (std::size_t f = 0; f < Width; ++f) {
    record[f] = 0.0;
    if (!layout_.columns[f]) continue;
    const std::size_t column = *layout_.columns[f];
    // Only the columns that are read must be there: a row with more or fewer fields than the
    // header passes as long as these exist.
    if (column >= fields.size()) {
      return TrackProblem{path_, line_, TrackProblem::Kind::WrongCount,
                          std::to_string(fields.size()) + " fields where the header has " +
                              std::to_string(layout_.header.size())};
    }
    const std::string_view field = fields[column];
    if (f == 0 && isoTimes_ != nullptr) {
      iso = readIsoTime(field);
      if (!iso.time) return isoTimeProblem(path_, line_, field, iso.problem);
      continue;  // checked as 0, put on the time line once the record passes
    }
    // An empty field is a problem and not a zero; only a field without a column is delivered as 0.
    if (textio::convertReal(field, record[f]).status != textio::Conversion::Status::Ok ||
        field.empty()) {
      std::string text(1, '\'');
      // Cut to 40 characters to keep the message short when a field is very long.
      text += field.substr(0, 40);
      text += "' in column ";
      text += layout_.header[column];
      text += " (the ";
      text += names[f];
      text += ") where a number is expected";
      // With semicolons or tabs as separators a number such as 47,5 arrives here whole, and the
      // comma is the likely reason it was refused.
      if (field.find(',') != std::string_view::npos) text += " (decimal commas?)";
      if (f == 0) text += isoTimeHint(field);
      return TrackProblem{path_, line_, TrackProblem::Kind::NotANumber, std::move(text)};
    }
  }
  if (checkValues_) {
    if (auto problem = checks_.check(record.data(), Width, line_)) return problem;
  }
  if (iso.time) record[0] = isoTimes_->hours(*iso.time);
  return std::nullopt;
}

// Delivers the next row that reads well, passing over blank rows and reporting bad ones to the
// sink on the way. At the end it returns false, or throws the end-of-file diagnostic if the caller
// asked for it. A failure of the unit is rethrown as TrackFileError with the number of the last
// line begun.
template <std::size_t Width>
bool CsvFileSource<Width>::next(Record& record, EndOfRecords atEnd) {
  try {
    // The header and the blank lines before it.
    while (line_ < layout_.headerLine) {
      if (!unit_.nextRecord()) break;
      ++line_;
    }
    std::string row;
    // Once `ended_` is set, no later call reads from the unit again.
    while (!ended_ && unit_.nextRecord()) {
      ++line_;
      row.clear();
      bool tooLong = false;
      for (int c = unit_.peek(); c != textio::InputUnit::kEndOfRecord; c = unit_.peek()) {
        // Tested before the character is added, so a row of exactly 64 KiB is still taken and the
        // first character beyond it makes the row too long.
        if (row.size() == kLongestRow) {
          tooLong = true;
          break;
        }
        row += static_cast<char>(c);
        unit_.advance();
      }
      std::optional<TrackProblem> problem;
      if (tooLong) {
        problem = TrackProblem{path_, line_, TrackProblem::Kind::WrongCount,
                               "a row longer than 64 KiB"};
      } else if (isBlankLine(row)) {
        // Notes how many records came before this skipped line; lineOf needs it to count the line
        // in.
        skips_.push_back(delivered_);
        continue;
      } else {
        problem = readRow(row, record);
      }
      if (problem) {
        skips_.push_back(delivered_);
        // When the sink returns false, `ended_` makes the loop stop at its next test, and the call
        // finishes as at the end of the file.
        if (!sink_(std::move(*problem))) ended_ = true;
        continue;
      }
      // Counted only for a record handed out, so the entries of skips_ do not decrease and can be
      // searched by bisection.
      ++delivered_;
      return true;
    }
  } catch (const textio::RunFailure& failure) {
    throw TrackFileError(failure.diagnostic.lines, static_cast<int>(failure.diagnostic.level),
                         line_);
  }
  ended_ = true;
  if (atEnd == EndOfRecords::Diagnosed) {
    const textio::Diagnostic end = textio::endOfFileDiagnostic(unit_.unitNumber());
    throw TrackFileError(end.lines, static_cast<int>(end.level));
  }
  return false;
}

template <std::size_t Width>
std::size_t CsvFileSource<Width>::lineOf(std::size_t k) const {
  const auto skipped = std::upper_bound(skips_.begin(), skips_.end(), k) - skips_.begin();
  return layout_.headerLine + k + 1 + static_cast<std::size_t>(skipped);
}

// The member templates are defined in this source file, so other sources can link only the widths
// instantiated here.
template class CsvFileSource<kOxtsRecordWidth>;
template class CsvFileSource<kEgiRecordWidth>;

}  // namespace navsplice::formats
