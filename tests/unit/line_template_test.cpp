// Line templates and where their records go: the walk of a template against
// the values of one statement, and the byte streams of standard output
// (line-printer discipline), standard error and output files.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "support/scratch_files.hpp"
#include "textio/diagnostics.hpp"
#include "textio/line_template.hpp"
#include "textio/list_output.hpp"
#include "textio/output_units.hpp"

namespace {

using namespace std::string_view_literals;
using navsplice::testsupport::readWholeFile;
using navsplice::testsupport::ScratchDir;
using navsplice::textio::FieldValue;
using navsplice::textio::FileOutputUnit;
using navsplice::textio::fixedField;
using navsplice::textio::integerField;
using navsplice::textio::literal;
using navsplice::textio::recordBreak;
using navsplice::textio::RecordSink;
using navsplice::textio::StandardErrorUnit;
using navsplice::textio::StandardOutputUnit;
using navsplice::textio::TemplateItem;
using navsplice::textio::writeListLine;
using navsplice::textio::writeTemplate;

// The text of one record and how it ended. The defaulted comparison covers both members, so a test
// that compares whole vectors also checks the number of records, their order and which of them a
// record break ended.
struct Record {
  std::string text;
  bool endedByBreak;
  bool operator==(const Record&) const = default;
};

// Found by argument-dependent lookup because it stands in the same namespace as Record. A failed
// comparison then shows, for example, {"a", end} instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Record& r) {
  return os << "{\"" << r.text << "\", " << (r.endedByBreak ? "break" : "end") << "}";
}

// Keeps the records in the order of the calls. Each view is copied into a string, because a view
// owns no characters and the checks run after the writer has returned.
class CapturingSink : public RecordSink {
 public:
  void putRecord(std::string_view record, bool endedByBreak) override {
    records.push_back({std::string(record), endedByBreak});
  }
  std::vector<Record> records;
};

// The data row of both output files: " ", F10.7, F12.7, F13.7, F9.2,
// 2F8.3, F9.3, I3.
constexpr std::array kDataRow{
    literal(" "),     fixedField(10, 7), fixedField(12, 7), fixedField(13, 7), fixedField(9, 2),
    fixedField(8, 3), fixedField(8, 3),  fixedField(9, 3),  integerField(3),
};

// The final summary: /, " Output egi recs:", I7, ", oxts draped recs:", I7,
// /, " percentage of gaps vs. total time:", F7.2.
constexpr std::array kSummary{
    recordBreak(),   literal(" Output egi recs:"), integerField(7),
    literal(", oxts draped recs:"), integerField(7), recordBreak(),
    literal(" percentage of gaps vs. total time:"), fixedField(7, 2),
};

// The full data row, each field right-aligned in its width. Two values pin the rounding rules:
// 0.0625 lies halfway between 0.062 and 0.063 and is expected as 0.062, and -0.0004 rounds to zero
// and is expected without a minus sign.
const std::string kRow8 =
    " 12.5000000  47.2500000 -122.1250000   100.00   0.062   0.000  359.500  1";

// ---------------------------------------------------------------------------
// The walk

TEST(TemplateWalk, DataRowWithEightAndSevenValues) {
  // The widths add up to 1 + 10 + 12 + 13 + 9 + 8 + 8 + 9 + 3 = 73. The other checks cut the row
  // at 70, which is right only while this sum and the last width of 3 hold.
  ASSERT_EQ(kRow8.size(), 73u);
  CapturingSink sink;
  writeTemplate(sink, kDataRow, {12.5, 47.25, -122.125, 100.0, 0.0625, -0.0004, 359.5, 1});
  // With seven values the walk ends in front of I3. The missing field is not filled with blanks,
  // so the record is 73 - 3 = 70 characters long.
  writeTemplate(sink, kDataRow, {12.5, 47.25, -122.125, 100.0, 0.0625, -0.0004, 359.5});
  EXPECT_EQ(sink.records, (std::vector<Record>{{kRow8, false}, {kRow8.substr(0, 70), false}}));
}

// A template is walked until a field finds no value left. Literals before that field are still
// written: with no value only "a" appears, and with 1.0 the field gives "   1.0", "bc" follows and
// the second field ends the walk.
TEST(TemplateWalk, StopsInFrontOfTheFirstFieldWithoutAValue) {
  constexpr std::array layout{literal("a"), fixedField(6, 1), literal("b"), literal("c"),
                              fixedField(6, 1), literal("d")};
  struct Case {
    std::vector<FieldValue> values;
    std::vector<Record> records;
  };
  const std::vector<Case> cases = {
      {{}, {{"a", false}}},
      {{1.0}, {{"a   1.0bc", false}}},  // literals after the last used field are written
      {{1.0, -2.5}, {{"a   1.0bc  -2.5d", false}}},
  };
  for (const Case& c : cases) {
    CapturingSink sink;
    writeTemplate(sink, layout, c.values);
    EXPECT_EQ(sink.records, c.records) << c.values.size() << " values";
  }
}

// Each record break hands over the text gathered so far with the flag true, and the end of the
// walk hands over the rest with the flag false. With the single value 1, the second break ends " A
// 1", and " B" is the last record because its field has no value.
TEST(TemplateWalk, RecordBreaks) {
  constexpr std::array layout{recordBreak(), literal(" A"), integerField(3), recordBreak(),
                              literal(" B"), integerField(3), recordBreak(), literal(" C")};
  struct Case {
    std::vector<FieldValue> values;
    std::vector<Record> records;
  };
  const std::vector<Case> cases = {
      // A leading record break gives an empty record first.
      {{}, {{"", true}, {" A", false}}},
      {{std::int32_t{1}}, {{"", true}, {" A  1", true}, {" B", false}}},
      {{std::int32_t{1}, std::int32_t{-22}},
       {{"", true}, {" A  1", true}, {" B-22", true}, {" C", false}}},
  };
  for (const Case& c : cases) {
    CapturingSink sink;
    writeTemplate(sink, layout, c.values);
    EXPECT_EQ(sink.records, c.records) << c.values.size() << " values";
  }
}

// 123.4 with three decimals needs seven characters in a field of six, and 1234 needs four in a
// field of three. Both fields are filled with asterisks at their full width, so the literals after
// them keep their columns.
TEST(TemplateWalk, OverflowDoesNotStopTheWalk) {
  constexpr std::array layout{literal(" "), fixedField(6, 3), literal("|"), integerField(3),
                              literal("|")};
  CapturingSink sink;
  writeTemplate(sink, layout, {123.4, std::int32_t{1234}});
  EXPECT_EQ(sink.records, (std::vector<Record>{{" ******|***|", false}}));
}

TEST(TemplateWalk, RecordLongerThanAnyBuffer) {
  std::vector<TemplateItem> layout;
  std::vector<FieldValue> values;
  std::string expected;
  for (int i = 0; i < 2000; ++i) {
    layout.push_back(literal(" x"));
    layout.push_back(fixedField(9, 2));
    values.emplace_back(i * 1.5);
    // The expected text comes from integer arithmetic, apart from the formatter under test: i = 3
    // gives 9 / 2 = 4 and ".50", which is 4.50. Multiples of 1.5 are exact doubles, so no rounding
    // enters.
    std::string field = std::to_string(i * 3 / 2) + (i % 2 ? ".50" : ".00");
    expected += " x" + std::string(9 - field.size(), ' ') + field;
  }
  CapturingSink sink;
  writeTemplate(sink, layout, values);
  ASSERT_EQ(sink.records.size(), 1u);
  // 2000 pairs of a two-character literal and a nine-character field make 22000 characters, all in
  // one record since the layout has no break.
  EXPECT_EQ(sink.records[0].text.size(), 22000u);
  // Compared as a truth value, so that a failure does not print two strings of 22000 characters.
  EXPECT_TRUE(sink.records[0].text == expected);
}

// ---------------------------------------------------------------------------
// Byte streams

class OutputStreamTest : public ::testing::Test {
 protected:
  // A descriptor on a new temporary file, and its bytes after writing.
  int openCapture() {
    capturePath_ = scratch_.freshPath("capture");
    // O_EXCL makes the call fail if the path already exists, so the capture starts empty. A failed
    // open leaves -1 in captureFd_, which the tests can check after they have built their unit.
    captureFd_ = ::open(capturePath_.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    return captureFd_;
  }
  // Reads the file by its path, apart from the descriptor, so it shows only bytes that have left
  // the unit. Units that buffer must be flushed first.
  std::string captured() { return readWholeFile(capturePath_); }
  void TearDown() override {
    // Runs after the test body, when the units local to it are already destroyed, so the
    // descriptor stays open for as long as they exist. The value -1 marks a test that opened no
    // capture.
    if (captureFd_ >= 0) ::close(captureFd_);
  }

  ScratchDir scratch_;
  std::string capturePath_;
  int captureFd_ = -1;
};

// A record writes the line end of the line before it, not its own. The empty list line is the
// record " ", which loses its first column and adds only the "\r\n" that ends the title. The next
// record then ends the empty line, which gives "\r\n\r\n" in the bytes.
TEST_F(OutputStreamTest, StandardOutputLineDiscipline) {
  StandardOutputUnit out(openCapture());
  ASSERT_GE(captureFd_, 0);
  writeListLine(out, {"- TRAJMELD -"sv});  // the first record: no line end before it
  out.flush();
  EXPECT_EQ(captured(), "- TRAJMELD -");  // the line stays open
  writeListLine(out, {});                   // an empty report line
  writeListLine(out, {"- Reading OXTS data"sv});
  out.endOpenLine();
  out.endOpenLine();  // nothing more: the line is already ended
  out.flush();
  EXPECT_EQ(captured(), "- TRAJMELD -\r\n\r\n- Reading OXTS data\r\n");
}

TEST_F(OutputStreamTest, StandardOutputSummaryExample) {
  StandardOutputUnit out(openCapture());
  writeListLine(out, {"- Reading EGI data"sv});
  // The template starts with a record break, so its first record is empty: it ends the open list
  // line and opens an empty one. Each of the two later records ends the line before it, and the
  // last line stays open until endOpenLine.
  writeTemplate(out, kSummary, {std::int32_t{1500}, std::int32_t{120}, 7.25});
  out.flush();
  EXPECT_EQ(captured(),
            "- Reading EGI data\r\n"  // the open line ended by the empty record
            "\r\n"                    // the empty line
            "Output egi recs:   1500, oxts draped recs:    120\r\n"
            "percentage of gaps vs. total time:   7.25");  // still open
  out.endOpenLine();  // the end of the run
  out.flush();
  // The last six bytes are the four characters "7.25" and the two of the line end.
  EXPECT_EQ(captured().substr(captured().size() - 6), "7.25\r\n");
}

TEST_F(OutputStreamTest, StandardOutputFirstRecordIsAnEmptyRecord) {
  StandardOutputUnit out(openCapture());
  // The empty first record opens a line without writing a byte. The "\r\n" at the start of the
  // output comes from the second record, which ends that line.
  writeTemplate(out, kSummary, {std::int32_t{1}, std::int32_t{2}, 3.0});
  out.endOpenLine();
  out.flush();
  EXPECT_EQ(captured(),
            "\r\nOutput egi recs:      1, oxts draped recs:      2\r\n"
            "percentage of gaps vs. total time:   3.00\r\n");
}

TEST_F(OutputStreamTest, StandardOutputDropsTheFirstColumnOfEveryRecord) {
  StandardOutputUnit out(openCapture());
  CapturingSink plain;
  // The list type is spelled out because the two addresses have different pointer types, from
  // which the loop could not deduce a common one.
  for (RecordSink* sink : std::initializer_list<RecordSink*>{&out, &plain}) {
    writeListLine(*sink, {12.5});
    writeTemplate(*sink, kDataRow, {12.5, 47.25, -122.125, 100.0, 0.0625, -0.0004, 359.5, 1});
  }
  out.endOpenLine();
  out.flush();
  // Column 1 is dropped whatever made the record: the leading blank of the list line and the " "
  // literal of the data row are both gone.
  EXPECT_EQ(captured(), "12.50000000000000\r\n" + kRow8.substr(1) + "\r\n");
}

// No flush is called before the bytes are read, so each record must reach the descriptor within
// putRecord. The three line ends in a row belong to the message, to the empty record and to the
// empty record from the summary's leading break.
TEST_F(OutputStreamTest, StandardErrorEndsEveryRecordAtOnce) {
  StandardErrorUnit err(openCapture());
  err.putRecord(" *** time inversion", false);
  EXPECT_EQ(captured(), " *** time inversion\r\n");  // written at once, column 1 kept
  err.putRecord("", false);
  writeTemplate(err, kSummary, {std::int32_t{1500}, std::int32_t{120}, 7.25});
  EXPECT_EQ(captured(),
            " *** time inversion\r\n\r\n\r\n"
            " Output egi recs:   1500, oxts draped recs:    120\r\n"
            " percentage of gaps vs. total time:   7.25\r\n");
}

TEST_F(OutputStreamTest, StandardOutputWriteFailureIsASystemFailure) {
  const std::string path = scratch_.writeFile("");
  // A write to a descriptor opened only for reading fails with EBADF, which is the errno 9
  // expected below.
  const int readOnly = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(readOnly, 0);
  StandardOutputUnit out(readOnly);
  // Outside the try block on purpose of the check: the record must be accepted here without an
  // exception, and the failure must appear at the flush.
  writeListLine(out, {"text"sv});
  try {
    out.flush();
    ADD_FAILURE() << "no diagnostic";
  } catch (const navsplice::textio::RunFailure& failure) {
    EXPECT_EQ(failure.diagnostic.level, navsplice::textio::DiagnosticLevel::Serious);
    ASSERT_EQ(failure.diagnostic.lines.size(), 1u);
    const std::string& line = failure.diagnostic.lines[0];
    const std::string ending = " (write, errno=9, unit=6).";
    // Checked first because the sizes are unsigned: a line shorter than the ending would wrap the
    // start position of substr. It also demands some text in front of the ending.
    ASSERT_GT(line.size(), ending.size());
    EXPECT_EQ(line.substr(line.size() - ending.size()), ending) << line;
  }
  ::close(readOnly);
}

// ---------------------------------------------------------------------------
// Output files

TEST_F(OutputStreamTest, FileCreatedAtConnectionAndRowsWithLineEnds) {
  const std::string path = scratch_.freshPath("navsplice.coo");
  FileOutputUnit file(20);
  file.connect(path);
  EXPECT_TRUE(file.connected());
  EXPECT_EQ(readWholeFile(path), "");  // exists, empty, before any write
  writeTemplate(file, kDataRow, {12.5, 47.25, -122.125, 100.0, 0.0625, -0.0004, 359.5, 1});
  writeTemplate(file, kDataRow, {12.5, 47.25, -122.125, 100.0, 0.0625, -0.0004, 359.5});
  constexpr std::array leadingBreak{recordBreak(), literal(" x")};
  // In a file each record is followed by its own line end and keeps column 1, whether or not a
  // break ended it. The leading break therefore gives a bare "\r\n" before " x\r\n".
  writeTemplate(file, leadingBreak, {});
  file.finish();
  EXPECT_EQ(readWholeFile(path),
            kRow8 + "\r\n" + kRow8.substr(0, 70) + "\r\n" + "\r\n" + " x\r\n");
}

// Connecting to an existing file leaves its content alone, and writing starts at its first byte.
// After finish only the 6 + 2 new bytes may remain, so the rest of the 100000 old ones must be cut
// off.
TEST_F(OutputStreamTest, ExistingLongerFileIsOverwrittenAndCut) {
  const std::string old(100000, 'o');
  const std::string path = scratch_.writeFile(old);
  FileOutputUnit file(21);
  file.connect(path);
  EXPECT_EQ(readWholeFile(path), old);  // not emptied at connection
  file.putRecord(" new", false);
  file.putRecord("", false);
  file.finish();
  EXPECT_EQ(readWholeFile(path), " new\r\n\r\n");
}

// Cutting the file depends on something having been written: connect and finish alone must not
// empty it. The inner block also destroys the unit before the checks, so its destructor is covered
// too.
TEST_F(OutputStreamTest, ExistingFileNeverWrittenStaysAsItWas) {
  const std::string path = scratch_.writeFile("old content\r\n");
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  {
    FileOutputUnit file(20);
    file.connect(path);
    file.finish();
  }
  EXPECT_EQ(readWholeFile(path), "old content\r\n");
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_size, before.st_size);
}

// The counterpart for a path that did not exist: connect creates the file, and neither finish nor
// the destructor adds a byte.
TEST_F(OutputStreamTest, NewFileNeverWrittenStaysEmpty) {
  const std::string path = scratch_.freshPath("navsplice.dif");
  {
    FileOutputUnit file(21);
    file.connect(path);
    file.finish();
  }
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_size, 0);
}

// Short records on both sides of the long one show that the order is kept, and the longer old
// content shows that the file is still cut to its new length.
TEST_F(OutputStreamTest, RecordLongerThanTheOutputBufferIsWrittenWhole) {
  const std::string path = scratch_.writeFile(std::string(500000, 'z'));
  const std::string record(200000, 'r');
  FileOutputUnit file(20);
  file.connect(path);
  file.putRecord(" first", false);
  file.putRecord(record, false);
  file.putRecord(" last", false);
  file.finish();
  const std::string bytes = readWholeFile(path);
  // " first\r\n" has 8 bytes, the long record gets 2 for its line end, and " last\r\n" has 7,
  // which makes 200017.
  EXPECT_EQ(bytes.size(), 8 + record.size() + 2 + 7);
  EXPECT_TRUE(bytes == " first\r\n" + record + "\r\n last\r\n");
}

// Each row takes 70 characters and a line end, so 5000 rows make 360000 bytes. A row lost, doubled
// or torn where the buffer is emptied would break the comparison.
TEST_F(OutputStreamTest, ManyRowsThroughTheBuffer) {
  const std::string path = scratch_.freshPath("rows");
  FileOutputUnit file(21);
  file.connect(path);
  std::string expected;
  for (int i = 0; i < 5000; ++i) {
    writeTemplate(file, kDataRow, {12.5, 47.25, -122.125, 100.0, 0.0625, -0.0004, 359.5});
    expected += kRow8.substr(0, 70) + "\r\n";
  }
  file.finish();
  EXPECT_TRUE(readWholeFile(path) == expected);
}

}  // namespace
