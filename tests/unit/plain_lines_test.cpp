// The plain-line reader against the free-format reader: every line it takes
// gives the numbers, bit for bit, that reading the line as a record of a
// track file gives, and it stops exactly at the first line that is not
// plain (or does not end in a line feed), at `limit` and at maxLines.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/scratch_files.hpp"
#include "support/show.hpp"
#include "support/track_line_text.hpp"
#include "textio/free_format.hpp"
#include "textio/input_unit.hpp"
#include "textio/plain_lines.hpp"
#include "textio/real_text.hpp"

namespace {

using navsplice::testsupport::awkwardValueTexts;
using navsplice::testsupport::printable;
using navsplice::testsupport::ScratchDir;
using navsplice::testsupport::TrackLineSource;
using navsplice::testsupport::unitReading;
using navsplice::textio::CarriageReturnRule;
using navsplice::textio::Conversion;
using navsplice::textio::convertReal;
using navsplice::textio::EndOfData;
using navsplice::textio::FreeTarget;
using navsplice::textio::InputUnit;
using navsplice::textio::kMaxValueText;
using navsplice::textio::PlainLines;
using navsplice::textio::readFreeFormat;
using navsplice::textio::ReadOutcome;
using navsplice::textio::takePlainLines;

// A line of the text: [start, next), its data before the first CR or LF.
struct Line {
  std::size_t start = 0;
  std::size_t next = 0;  // the start of the next line
  bool endsWithLineFeed = false;
  std::string_view data;
};

std::vector<Line> linesOf(std::string_view text) {
  std::vector<Line> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t lineFeed = text.find('\n', start);
    Line line;
    line.start = start;
    line.endsWithLineFeed = lineFeed != std::string_view::npos;
    line.next = line.endsWithLineFeed ? lineFeed + 1 : text.size();
    const std::string_view whole = text.substr(start, line.next - start);
    line.data = whole.substr(0, whole.find_first_of("\r\n"));
    lines.push_back(line);
    start = line.next;
  }
  return lines;
}

// Plain by the rule itself, through the general conversion: exactly `width`
// words between blanks and tabs, each a whole value text without comma or
// slash, not longer than the reader takes, converted without error.
bool isPlainData(std::string_view data, std::size_t width) {
  std::size_t words = 0;
  std::size_t at = 0;
  for (;;) {
    at = data.find_first_not_of(" \t", at);
    if (at == std::string_view::npos) break;
    const std::size_t end = std::min(data.find_first_of(" \t", at), data.size());
    const std::string_view word = data.substr(at, end - at);
    double ignored = 0.0;
    if (word.find_first_of(",/") != std::string_view::npos || word.size() > kMaxValueText ||
        convertReal(word, ignored).status != Conversion::Status::Ok) {
      return false;
    }
    ++words;
    at = end;
  }
  return words == width;
}

// The text as the chunked reader holds it: followed by bytes that may be
// loaded but are not text.
class HeldText {
 public:
  explicit HeldText(std::string_view text)
      : bytes_(text.size() + InputUnit::kLoadPadding, '\x7f'), size_(text.size()) {
    std::copy(text.begin(), text.end(), bytes_.begin());
  }
  std::string_view text() const { return {bytes_.data(), size_}; }
  const char* loadableEnd() const { return bytes_.data() + bytes_.size(); }

 private:
  std::vector<char> bytes_;
  std::size_t size_;
};

struct Taken {
  PlainLines lines;
  std::vector<double> values;
};

Taken takeFrom(std::string_view text, std::size_t from, std::size_t limit, std::size_t width,
               std::size_t maxLines) {
  const HeldText held(text);
  Taken taken;
  taken.values.assign(maxLines * width, -999.25);
  taken.lines = takePlainLines(held.text(), from, limit, width, held.loadableEnd(),
                               taken.values.data(), maxLines);
  taken.values.resize(taken.lines.count * width);
  return taken;
}

// What reading the text record by record from `from` on gives for the
// first `records` records, as bits.
std::vector<std::uint64_t> freeFormatBits(ScratchDir& scratch, std::string_view text,
                                          std::size_t from, std::size_t width,
                                          std::size_t records) {
  auto unit = unitReading(scratch, text.substr(from), CarriageReturnRule::EndsRecordData);
  std::vector<std::uint64_t> bits;
  std::vector<double> values(width);
  std::vector<FreeTarget> targets;
  for (double& v : values) targets.push_back(FreeTarget::real(v));
  for (std::size_t r = 0; r < records; ++r) {
    std::fill(values.begin(), values.end(), -999.25);
    if (readFreeFormat(*unit, targets, EndOfData::Allowed) != ReadOutcome::Complete) break;
    for (double v : values) bits.push_back(std::bit_cast<std::uint64_t>(v));
  }
  return bits;
}

std::vector<std::uint64_t> bitsOf(const std::vector<double>& values) {
  std::vector<std::uint64_t> bits;
  for (double v : values) bits.push_back(std::bit_cast<std::uint64_t>(v));
  return bits;
}

// Checks one call against the rule and the free-format reader.
void expectLikeTheFreeFormatReader(ScratchDir& scratch, std::string_view text, std::size_t from,
                                   std::size_t limit, std::size_t width, std::size_t maxLines) {
  SCOPED_TRACE("text: " + printable(text) + " from " + std::to_string(from) + " limit " +
               std::to_string(limit) + " width " + std::to_string(width) + " maxLines " +
               std::to_string(maxLines));
  const std::vector<Line> lines = linesOf(text);
  std::size_t first = 0;
  while (first < lines.size() && lines[first].start < from) ++first;
  std::size_t count = 0;
  std::size_t end = from;
  for (std::size_t k = first; k < lines.size() && count < maxLines; ++k, ++count) {
    if (lines[k].start >= limit) break;
    if (!lines[k].endsWithLineFeed || !isPlainData(lines[k].data, width)) break;
    end = lines[k].next;
  }
  const Taken taken = takeFrom(text, from, limit, width, maxLines);
  ASSERT_EQ(count, taken.lines.count);
  ASSERT_EQ(end, taken.lines.end);
  EXPECT_EQ(freeFormatBits(scratch, text, from, width, count), bitsOf(taken.values));
}

class PlainLinesTest : public ::testing::Test {
 protected:
  ScratchDir scratch_;
};

// Two plain lines, then the line of the case, then a plain line.
struct LineCase {
  const char* name;
  std::string line;
  bool plain;
};

std::vector<LineCase> lineCases() {
  const std::string longest = "1." + std::string(kMaxValueText - 2, '5');
  const std::string tooLong = "1." + std::string(kMaxValueText - 1, '5');
  return {
      {"plain", "1 2 3 4 5 6 7\n", true},
      {"tabs and edge blanks", "\t 1\t2 \t3  4\t\t5 6 7 \t\n", true},
      {"leading plus and zeros", "+1 -2 +003 -0.5 000 +.5 -.25e1\n", true},
      {"exponent letters", "1E5 1e-5 1D5 1d+05 1Q5 1q-5 1.5E+0007\n", true},
      {"bare exponent signs", "1+5 1-5 1.5+300 2.-3 .5+1 1-0 7+00\n", true},
      {"carriage return line feed", "1 2 3 4 5 6 7\r\n", true},
      {"carriage return ends the data", "1 2 3 4 5 6 7\r8, 9 / 3*2\n", true},
      {"carriage return before the last value", "1 2 3 4 5 6\r7\n", false},
      {"one value missing", "1 2 3 4 5 6\n", false},
      {"one value too many", "1 2 3 4 5 6 7 8\n", false},
      {"comma between values", "1,2 3 4 5 6 7\n", false},
      {"comma after the last value", "1 2 3 4 5 6 7,\n", false},
      {"null value", "1 2 3 , 4 5 6 7\n", false},
      {"slash after the last value", "1 2 3 4 5 6 7/\n", false},
      {"slash after a blank", "1 2 3 4 5 6 7 /\n", false},
      {"slash ends the record early", "1 2 3 /\n", false},
      {"repeat count", "3*1.5 4 5 6 7\n", false},
      {"repeat count of one", "1*1 2 3 4 5 6 7\n", false},
      {"empty line", "\n", false},
      {"blank line", "  \t \n", false},
      {"carriage return only", "\r\n", false},
      {"value out of range", "1 2 3 4 5 6 1e999\n", false},
      {"value below the smallest", "1 2 3 4 5 6 1e-999\n", false},
      {"infinity", "INF 2 3 4 5 6 7\n", true},
      {"not a number", "1 2 3 4 5 6 nan\n", true},
      {"invalid character", "1 2 3 4 5 6 7x\n", false},
      {"character constant", "1 2 3 4 5 6 'a'\n", false},
      {"complex constant", "(1,2) 3 4 5 6 7\n", false},
      {"logical value", "1 2 3 4 5 6 T\n", false},
      {"NUL byte", std::string("1 2 3 4 5 6 7\0\n", 15), false},
      {"byte above 127", "1 2 3 4 5 6 \xb5\n", false},
      {"value text of 255 characters", "1 2 3 4 5 6 " + longest + "\n", true},
      {"value text of 256 characters", "1 2 3 4 5 6 " + tooLong + "\n", false},
  };
}

TEST_F(PlainLinesTest, EachKindOfLineAfterPlainLines) {
  for (const LineCase& c : lineCases()) {
    SCOPED_TRACE(c.name);
    const std::string text = "1 2 3 4 5 6 7\n8 9 10 11 12 13 14\n" + c.line + "15 16 17 18 19 20 21\n";
    const Taken taken = takeFrom(text, 0, text.size(), 7, 10);
    EXPECT_EQ(c.plain ? 4u : 2u, taken.lines.count);
    expectLikeTheFreeFormatReader(scratch_, text, 0, text.size(), 7, 10);
    // Also as the first line, and as the line where the text ends without
    // its line feed.
    const std::string first = c.line + "1 2 3 4 5 6 7\n";
    expectLikeTheFreeFormatReader(scratch_, first, 0, first.size(), 7, 10);
    const std::string last = "1 2 3 4 5 6 7\n" + c.line.substr(0, c.line.size() - 1);
    EXPECT_EQ(1u, takeFrom(last, 0, last.size(), 7, 10).lines.count);
  }
}

TEST_F(PlainLinesTest, TheLastLineWithoutItsLineFeedIsNotTaken) {
  const std::string text = "1 2 3 4 5 6 7\n1 2 3 4 5 6 7";
  const Taken taken = takeFrom(text, 0, text.size(), 7, 10);
  EXPECT_EQ(1u, taken.lines.count);
  EXPECT_EQ(14u, taken.lines.end);
  EXPECT_EQ(0u, takeFrom("", 0, 0, 7, 10).lines.count);
}

TEST_F(PlainLinesTest, EveryAwkwardValueTextInEveryColumn) {
  for (const std::string& value : awkwardValueTexts()) {
    for (std::size_t column = 0; column < 8; ++column) {
      std::string line;
      for (std::size_t c = 0; c < 8; ++c) line += (c == column ? value : std::to_string(c)) + " ";
      const std::string text = "1 2 3 4 5 6 7 8\n" + line + "\n9 9 9 9 9 9 9 9\n";
      expectLikeTheFreeFormatReader(scratch_, text, 0, text.size(), 8, 4);
    }
  }
}

// Lines start before `limit` to be taken (they may end after it), and no
// more than maxLines are taken; `from` is where the first line starts.
TEST_F(PlainLinesTest, LimitAndMaxLines) {
  TrackLineSource source(7);
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const int lineCount = source.below(12);
    for (int k = 0; k < lineCount; ++k) text += source.plainLine(7);
    const std::vector<Line> lines = linesOf(text);
    const std::size_t from = lines.empty() ? 0 : lines[static_cast<std::size_t>(source.below(lineCount))].start;
    const std::size_t limit = from + static_cast<std::size_t>(source.below(static_cast<int>(text.size() - from) + 2));
    const std::size_t maxLines = static_cast<std::size_t>(1 + source.below(14));
    expectLikeTheFreeFormatReader(scratch_, text, from, limit, 7, maxLines);
  }
}

TEST_F(PlainLinesTest, RandomTextsAgainstTheFreeFormatReader) {
  TrackLineSource source(20261214);
  for (int round = 0; round < 1500; ++round) {
    const std::size_t width = source.chance(2) ? 7 : 8;
    std::string text;
    const int lineCount = source.below(30);
    const int awkwardOneIn = 1 + source.below(30);
    for (int k = 0; k < lineCount; ++k) text += source.anyLine(width, awkwardOneIn);
    if (source.chance(4) && !text.empty()) text.pop_back();  // the last line end cut
    expectLikeTheFreeFormatReader(scratch_, text, 0, text.size(), width, text.size() / 2 + 1);
    if (HasFatalFailure()) return;
  }
}

// Single value texts in one column of plain lines, so that every kind of
// number text meets the line rule.
TEST_F(PlainLinesTest, RandomValueTextsInPlainLines) {
  TrackLineSource source(99);
  for (int round = 0; round < 400; ++round) {
    std::string text;
    for (int k = 0; k < 20; ++k) {
      std::string line;
      for (int c = 0; c < 7; ++c) {
        switch (source.below(4)) {
          case 0: line += source.awkwardValue(); break;
          case 1: line += source.anyRealText(); break;
          default: line += source.plainValue();
        }
        line += source.separator();
      }
      text += line + source.lineEnd();
    }
    expectLikeTheFreeFormatReader(scratch_, text, 0, text.size(), 7, 20);
    if (HasFatalFailure()) return;
  }
}

// Decimal texts of every length around the limits of the one-division
// conversion of the common case (mantissas about 2^53, 19 digits, 22
// digits after the point), with signs, leading zeros and lone points.
TEST_F(PlainLinesTest, DecimalTextsAroundTheOneDivisionLimits) {
  TrackLineSource source(5301);
  const std::vector<std::string> edges{
      "9007199254740992", "9007199254740993", "-9007199254740993", "900719925474099.3",
      "9007199254740991.0", ".9007199254740993", "1234567890123456789", "12345678901234567890",
      "0.1234567890123456789012", "0.12345678901234567890123", "-0.0", "+0", "-.0", "0.",
      ".5", "-.5", "+.5", "5.", ".", "-", "+", "00000000000000000000000001.5",
      "0.0000000000000000000001", "-0.00000000000000000000001", "1e5", "1.5-3", "1.2.3"};
  auto digits = [&](int count) {
    std::string text;
    for (int k = 0; k < count; ++k) text += static_cast<char>('0' + source.below(10));
    return text;
  };
  auto decimal = [&]() -> std::string {
    if (source.chance(6)) return edges[static_cast<std::size_t>(source.below(static_cast<int>(edges.size())))];
    std::string text;
    switch (source.below(4)) {
      case 0: text += '-'; break;
      case 1: text += '+'; break;
      default: break;
    }
    const int integer = source.below(20);
    text += digits(integer);
    if (integer == 0 || source.below(5) != 0) text += '.' + digits(source.below(25));
    return text;
  };
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    for (int k = 0; k < 8; ++k) {
      std::string line;
      for (int c = 0; c < 7; ++c) line += decimal() + (c == 6 ? "" : source.separator());
      text += line + source.lineEnd();
    }
    expectLikeTheFreeFormatReader(scratch_, text, 0, text.size(), 7, 8);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
