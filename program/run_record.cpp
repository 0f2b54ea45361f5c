/*
 * Renders a finished run, with its settings, inputs, report and gaps, as JSON text in memory.
 * runRecordJson makes the calls in the order the keys appear, and small helpers add the objects
 * that repeat. The Json writer knows only its depth and whether the next item is the first, so the
 * callers have to balance each open with the matching close and give keys inside objects but not
 * inside arrays.
 */
#include "program/run_record.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace navsplice::program {
namespace {

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence that starts at `at` (a byte
// of 0x80 or more), or 0 when none does there: no overlong forms, no
// surrogates, nothing beyond U+10FFFF (the table of well-formed sequences
// of the Unicode Standard, 3.9).
std::size_t utf8SequenceAt(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t k) -> unsigned char {
    // Past the end this gives 0, which lies outside every continuation range, so a sequence cut
    // off by the end of the text fails the checks below without a length test.
    return at + k < text.size() ? static_cast<unsigned char>(text[at + k]) : 0;
  };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  // 0xC0 and 0xC1 are left out because they could only start overlong forms; a stray continuation
  // byte falls through to the 0 below.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // For E0 80 80 the low bound is 0xA0, so 0x80 is refused; E2 82 AC passes and gives 3.
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (!isContinuation(byte(k))) return 0;
  }
  return length;
}

// A small JSON writer: objects and arrays opened and closed in order, two
// blanks of indent a level.
class Json {
 public:
  // Moves the text out and leaves the writer spent, hence callable only on an rvalue.
  std::string text() && { return std::move(text_) + "\n"; }

  // The key is null for the root and for array elements. The depth grows only after item(), so the
  // bracket sits at the parent's indent and the contents one level deeper.
  Json& open(const char* key, char bracket) {
    item(key);
    text_ += bracket;
    first_ = true;
    ++depth_;
    return *this;
  }
  Json& close(char bracket) {
    --depth_;
    // With nothing inside, first_ is still true and the brackets stay together as "[]".
    if (!first_) newLine();
    text_ += bracket;
    // The closed container is itself an item of its parent, so the next sibling needs a comma.
    // That is why one flag is enough and no stack is kept.
    first_ = false;
    return *this;
  }
  Json& string(const char* key, const std::string& value) {
    item(key);
    quoted(value);
    return *this;
  }
  Json& number(const char* key, double value) {
    item(key);
    // JSON has no NaN or infinity.
    if (!std::isfinite(value)) {
      text_ += "null";
      return *this;
    }
    char digits[32];
    // Without a format or precision, to_chars gives the shortest text that reads back as the same
    // double, whatever the locale: 0.1 stays "0.1". No double needs more than 24 characters this
    // way.
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    text_.append(digits, end);
    return *this;
  }
  Json& integer(const char* key, long long value) {
    item(key);
    text_ += std::to_string(value);
    return *this;
  }
  Json& null(const char* key) {
    item(key);
    text_ += "null";
    return *this;
  }

 private:
  void newLine() {
    text_ += '\n';
    text_.append(static_cast<std::size_t>(2 * depth_), ' ');
  }
  void item(const char* key) {
    // The root, at depth 0, gets neither a comma nor a line break before it.
    if (depth_ > 0) {
      if (!first_) text_ += ',';
      newLine();
    }
    first_ = false;
    if (key != nullptr) {
      quoted(key);
      text_ += ": ";
    }
  }
  void quoted(const std::string& value) {
    text_ += '"';
    for (std::size_t at = 0; at < value.size(); ++at) {
      const auto c = static_cast<unsigned char>(value[at]);
      if (c >= 0x80) {
        // Paths are bytes: what is not UTF-8 becomes U+FFFD, so that the
        // record stays JSON.
        const std::size_t length = utf8SequenceAt(value, at);
        // One byte is replaced at a time and the next is judged afresh, so a cut-off E2 82 becomes
        // two U+FFFD.
        if (length == 0) {
          text_ += "\xEF\xBF\xBD";
        } else {
          text_.append(value, at, length);
          // The loop's own ++at adds the last step: a sequence of 3 at index 5 moves to 7 here,
          // then to 8.
          at += length - 1;
        }
        continue;
      }
      switch (c) {
        case '"': text_ += "\\\""; break;
        case '\\': text_ += "\\\\"; break;
        case '\n': text_ += "\\n"; break;
        case '\r': text_ += "\\r"; break;
        case '\t': text_ += "\\t"; break;
        default:
          if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            text_ += escaped;
          } else {
            text_ += static_cast<char>(c);
          }
      }
    }
    text_ += '"';
  }

  std::string text_;
  int depth_ = 0;
  bool first_ = true;
};

// Missing values are written as null, so the keys are the same in every record. recordedInput in
// main.cpp sets the size only together with the hash.
void input(Json& json, const char* key, const RecordedInput& file) {
  json.open(key, '{').string("path", file.path);
  if (file.size) {
    json.integer("size", static_cast<long long>(*file.size));
  } else {
    json.null("size");
  }
  if (file.sha256) {
    json.string("sha256", *file.sha256);
  } else {
    json.null("sha256");
  }
  json.string("read_as", file.readAs);
  json.close('}');
}

// Without withSpan the first and last times are left out altogether, not written as null.
void spacing(Json& json, const char* key, const SpacingReport& report, bool withSpan) {
  json.open(key, '{').integer("count", report.count);
  if (withSpan) json.number("first_time_h", report.firstTime).number("last_time_h", report.lastTime);
  json.number("average_spacing_s", report.averageSpacing)
      .number("largest_spacing_s", report.largestSpacing)
      .number("time_at_largest_h", report.timeAtLargest)
      .close('}');
}

void correction(Json& json, const char* key, const GapCorrection& c) {
  json.open(key, '{')
      .number("north_m", c.north)
      .number("east_m", c.east)
      .number("up_m", c.up)
      .number("heading_deg", c.heading)
      .close('}');
}

std::string dateText(const CalendarDate& date) {
  char text[16];
  // Zero-padded to a fixed width: year 2024, month 3, day 7 gives 2024-03-07.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
  return text;
}

}  // namespace

std::string runRecordJson(const RunRecord& record) {
  // Both pointers are followed unchecked, so they must be set and stay valid until this returns.
  const CommandLine& line = *record.commandLine;
  const SpliceOutcome& outcome = *record.outcome;
  Json json;
  json.open(nullptr, '{').string("program", "navsplice").string("version", record.version);
  json.open("command_line", '[');
  for (const std::string& argument : record.arguments) json.string(nullptr, argument);
  json.close(']');
  json.open("inputs", '{');
  input(json, "oxts", record.oxts);
  input(json, "egi", record.egi);
  json.close('}');

  // This object stays open through the formats, date and time settings and closes after
  // max_records. The constant in samples comes from the outcome, the one in seconds from the
  // options, with 0 when none was given.
  json.open("parameters", '{')
      .number("gap_threshold_s", line.control.gapThreshold)
      .number("time_constant_samples", outcome.drapingTimeConstant)
      .number("time_constant_seconds", line.timeConstantSeconds.value_or(0.0))
      .number("median_egi_spacing_s", outcome.medianEgiSpacing)
      .integer("height_column", line.control.heightSelector != 0 ? 4 : 8);
  json.open("formats", '[');
  // The names as asked for: a gap report added by formatsOf shows only under files_written.
  for (const std::string& format : line.formats) json.string(nullptr, format);
  json.close(']').string("output_name", line.outputName).string("output_dir", line.outputDir);
  if (line.date) {
    json.string("date", dateText(*line.date));
  } else {
    json.null("date");
  }
  // How the track files were read: strictly (one record a line, every
  // value checked) or as the standard-input form reads them.
  json.string("reading", line.lenient ? "lenient" : "strict");
  json.string("oxts_time_format", line.oxtsTimeFormat);
  json.string("egi_time_format", line.egiTimeFormat);
  if (line.gpsWeek) {
    json.integer("gps_week", *line.gpsWeek);
  } else {
    json.null("gps_week");
  }
  json.integer("max_records", static_cast<long long>(line.maxRecords));
  json.close('}');

  json.open("report", '{');
  spacing(json, "oxts", outcome.oxtsReport, true);
  spacing(json, "egi", outcome.egiReport, false);
  json.integer("egi_records_written", outcome.summary.egiRecordsWritten)
      .integer("draped_samples", outcome.summary.drapedSamples)
      .number("gap_percentage", outcome.summary.gapPercentage)
      .close('}');

  json.open("gaps", '[');
  // Raised before use, so the gaps count from 1.
  int number = 0;
  for (const Gap& gap : outcome.gaps) {
    json.open(nullptr, '{')
        .integer("number", ++number)
        .number("start_time_h", gap.start)
        .number("end_time_h", gap.end)
        .number("seconds", gap.seconds)
        .integer("draped_samples", static_cast<long long>(gap.drapedSamples));
    correction(json, "start_correction", gap.startCorrection);
    correction(json, "end_correction", gap.endCorrection);
    json.number("closing_error_m", gap.closingError).close('}');
  }
  json.close(']');
  json.integer("exit_status", record.exitStatus);
  json.open("files_written", '[');
  for (const std::string& file : record.filesWritten) json.string(nullptr, file);
  json.close(']');
  json.close('}');
  return std::move(json).text();
}

}  // namespace navsplice::program
