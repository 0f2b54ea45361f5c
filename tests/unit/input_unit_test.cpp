// InputUnit: how bytes become records under the two carriage-return rules,
// the scan interface (peek, advance, window, column), records far longer
// than the buffer, descriptors and pipes, and the echo of a record for a
// diagnostic. A random differential test compares the unit, with small
// buffers, against a plain splitting of the bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/show.hpp"
#include "support/scratch_files.hpp"
#include "textio/diagnostics.hpp"
#include "textio/input_unit.hpp"

namespace {

using navsplice::testsupport::printable;
using navsplice::testsupport::FedPipe;
using navsplice::testsupport::ScratchDir;
using navsplice::textio::CarriageReturnRule;
using navsplice::textio::InputUnit;
using navsplice::textio::kEchoLimit;
using navsplice::textio::RunFailure;
using navsplice::textio::DiagnosticLevel;

constexpr CarriageReturnRule kTrack = CarriageReturnRule::EndsRecordData;
constexpr CarriageReturnRule kStdin = CarriageReturnRule::OnlyBeforeLineFeed;

// The records of a byte string, split by hand from the rules: a record is
// a line without its LF; the first CR ends a track record's data, while on
// standard input only a CR right before the LF is dropped; a last line
// without LF is a record; nothing after the last LF is no record.
std::vector<std::string> splitRecords(std::string_view bytes, CarriageReturnRule rule) {
  std::vector<std::string> records;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t lf = bytes.find('\n', start);
    const bool hasLineFeed = lf != std::string_view::npos;
    std::string_view line = bytes.substr(start, (hasLineFeed ? lf : bytes.size()) - start);
    if (rule == kTrack) {
      const std::size_t cr = line.find('\r');
      if (cr != std::string_view::npos) line = line.substr(0, cr);
    } else if (hasLineFeed && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    records.emplace_back(line);
    start = hasLineFeed ? lf + 1 : bytes.size();
  }
  return records;
}

// Reads every record whole, byte by byte.
std::vector<std::string> readAllRecords(InputUnit& unit) {
  std::vector<std::string> records;
  while (unit.nextRecord()) {
    std::string record;
    for (int c = unit.peek(); c != InputUnit::kEndOfRecord; c = unit.peek()) {
      record += static_cast<char>(c);
      unit.advance();
    }
    records.push_back(record);
  }
  return records;
}

class InputUnitTest : public ::testing::Test {
 protected:
  // A unit reading these bytes from a file (opened at the first read).
  std::unique_ptr<InputUnit> fileUnit(std::string_view bytes, CarriageReturnRule rule,
                                      std::size_t bufferSize = InputUnit::kDefaultBufferSize,
                                      int unitNumber = 10) {
    return navsplice::testsupport::unitReading(scratch_, bytes, rule, bufferSize, unitNumber);
  }
  ScratchDir scratch_;
};

// ---------------------------------------------------------------------------
// Records

TEST_F(InputUnitTest, RecordsUnderBothRules) {
  struct Case {
    std::string bytes;
    std::vector<std::string> track;
    std::vector<std::string> standardInput;
  };
  const std::vector<Case> cases = {
      {"", {}, {}},
      {"abc", {"abc"}, {"abc"}},
      {"abc\n", {"abc"}, {"abc"}},
      {"abc\n\n", {"abc", ""}, {"abc", ""}},
      {"\n", {""}, {""}},
      {"\n\n\n", {"", "", ""}, {"", "", ""}},
      {"x\ny", {"x", "y"}, {"x", "y"}},
      {"a\r\nb\r\n", {"a", "b"}, {"a", "b"}},
      {"a\r\nb", {"a", "b"}, {"a", "b"}},
      {"\r\n", {""}, {""}},
      {"\r\n\r\n", {"", ""}, {"", ""}},
      // the first CR ends a track record; standard input keeps inner CRs
      {"a\rb\n", {"a"}, {"a\rb"}},
      {"1 2\r3 4\n5\n", {"1 2", "5"}, {"1 2\r3 4", "5"}},
      {"a\r\r\n", {"a"}, {"a\r"}},
      // a CR at the very end without LF is data on standard input
      {"a\r", {"a"}, {"a\r"}},
      {"\r", {""}, {"\r"}},
      {"\rabc\n", {""}, {"\rabc"}},
      {std::string("a\0b\n\xff\x80\n", 7), {std::string("a\0b", 3), "\xff\x80"},
       {std::string("a\0b", 3), "\xff\x80"}},
      {"\t \n", {"\t "}, {"\t "}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(splitRecords(c.bytes, kTrack), c.track) << "model: " << printable(c.bytes);
    EXPECT_EQ(splitRecords(c.bytes, kStdin), c.standardInput) << "model: " << printable(c.bytes);
    auto track = fileUnit(c.bytes, kTrack);
    EXPECT_EQ(readAllRecords(*track), c.track) << printable(c.bytes);
    auto standardInput = fileUnit(c.bytes, kStdin);
    EXPECT_EQ(readAllRecords(*standardInput), c.standardInput) << printable(c.bytes);
  }
}

TEST_F(InputUnitTest, EndOfDataStaysEnded) {
  auto unit = fileUnit("one\n", kTrack);
  EXPECT_TRUE(unit->nextRecord());
  EXPECT_FALSE(unit->nextRecord());
  EXPECT_FALSE(unit->nextRecord());
  EXPECT_EQ(unit->peek(), InputUnit::kEndOfRecord);
}

TEST_F(InputUnitTest, ScanInterface) {
  auto unit = fileUnit("  12 x\nnext\n", kTrack);
  ASSERT_TRUE(unit->nextRecord());
  EXPECT_EQ(unit->column(), 0u);
  EXPECT_EQ(unit->peek(), ' ');
  unit->advance(2);
  EXPECT_EQ(unit->column(), 2u);
  EXPECT_EQ(unit->window(2), "12 x");
  EXPECT_EQ(unit->window(100), "12 x");  // the record ends sooner
  unit->advance(4);
  EXPECT_EQ(unit->column(), 6u);
  EXPECT_EQ(unit->peek(), InputUnit::kEndOfRecord);
  EXPECT_EQ(unit->window(10), "");
  EXPECT_EQ(unit->recordEcho(), "  12 x");
  ASSERT_TRUE(unit->nextRecord());
  EXPECT_EQ(unit->column(), 0u);
  EXPECT_EQ(unit->window(4), "next");
  EXPECT_EQ(unit->unitNumber(), 10);
}

TEST_F(InputUnitTest, SkippingTheRestOfARecord) {
  auto unit = fileUnit("first line with more\nsecond\r\n\nlast", kTrack);
  ASSERT_TRUE(unit->nextRecord());
  unit->advance(5);
  ASSERT_TRUE(unit->nextRecord());
  EXPECT_EQ(unit->window(6), "second");
  ASSERT_TRUE(unit->nextRecord());
  EXPECT_EQ(unit->peek(), InputUnit::kEndOfRecord);
  ASSERT_TRUE(unit->nextRecord());
  EXPECT_EQ(unit->window(4), "last");
  EXPECT_FALSE(unit->nextRecord());
}

// ---------------------------------------------------------------------------
// Long records and small buffers

TEST_F(InputUnitTest, RecordsLongerThanTheBuffer) {
  std::mt19937_64 random(5);
  std::string longLine;
  for (int i = 0; i < 30000; ++i) longLine += static_cast<char>('a' + random() % 26);
  const std::string bytes = "short\n" + longLine + "\r\n" + longLine.substr(0, 513) + "\nend";
  for (auto rule : {kTrack, kStdin}) {
    for (std::size_t buffer : {512u, 513u, 700u, 4096u}) {
      auto unit = fileUnit(bytes, rule, buffer);
      const std::vector<std::string> expected = {"short", longLine, longLine.substr(0, 513), "end"};
      EXPECT_EQ(readAllRecords(*unit), expected) << "buffer " << buffer;
    }
  }
}

TEST_F(InputUnitTest, SkippingARecordLongerThanTheBuffer) {
  const std::string longLine(50000, 'x');
  auto unit = fileUnit("a\n" + longLine + "\nb\n" + longLine + "\r" + longLine + "\nc", kTrack,
                       512);
  ASSERT_TRUE(unit->nextRecord());
  EXPECT_EQ(unit->window(1), "a");
  ASSERT_TRUE(unit->nextRecord());  // skipped without reading a byte
  ASSERT_TRUE(unit->nextRecord());
  EXPECT_EQ(unit->window(1), "b");
  ASSERT_TRUE(unit->nextRecord());
  for (int i = 0; i < 1000; ++i) {  // read part of it
    ASSERT_EQ(unit->peek(), 'x');
    unit->advance();
  }
  EXPECT_EQ(unit->column(), 1000u);
  ASSERT_TRUE(unit->nextRecord());
  EXPECT_EQ(unit->window(1), "c");
  EXPECT_FALSE(unit->nextRecord());
}

TEST_F(InputUnitTest, WindowAcrossTheBufferEdge) {
  // A 300-byte text that starts near the end of what a 512-byte buffer holds.
  const std::string text(300, '7');
  const std::string bytes = std::string(400, ' ') + text + " tail\n";
  auto unit = fileUnit(bytes, kTrack, 512);
  ASSERT_TRUE(unit->nextRecord());
  for (int i = 0; i < 400; ++i) unit->advance();
  EXPECT_EQ(unit->peek(), '7');
  const std::string_view w = unit->window(256);
  ASSERT_GE(w.size(), 256u);
  EXPECT_EQ(w.substr(0, 256), text.substr(0, 256));
  EXPECT_EQ(unit->column(), 400u);
}

TEST_F(InputUnitTest, CarriageReturnAtTheBufferEdge) {
  // The CR before the LF falls on the last byte a 512-byte buffer holds.
  for (std::size_t length = 505; length <= 515; ++length) {
    const std::string line(length, 'q');
    const std::string bytes = line + "\r\n" + line + "\rz\n";
    auto standardInput = fileUnit(bytes, kStdin, 512);
    EXPECT_EQ(readAllRecords(*standardInput),
              (std::vector<std::string>{line, line + "\rz"}))
        << length;
    auto track = fileUnit(bytes, kTrack, 512);
    EXPECT_EQ(readAllRecords(*track), (std::vector<std::string>{line, line})) << length;
  }
}

// Random bytes, random buffer sizes and random ways of reading, against the
// plain splitting.
TEST_F(InputUnitTest, RandomDifferential) {
  std::mt19937_64 random(31337);
#ifdef NAVSPLICE_SANITIZE_BUILD
  constexpr int kRounds = 40;
#else
  constexpr int kRounds = 300;
#endif
  for (int round = 0; round < kRounds; ++round) {
    // Lines of random length (some far past the buffer), with CRs, NULs,
    // high bytes, empty lines, and sometimes no final LF.
    std::string bytes;
    const int lines = 1 + static_cast<int>(random() % 40);
    for (int l = 0; l < lines; ++l) {
      std::size_t length = random() % 4 == 0 ? random() % 5000 : random() % 80;
      for (std::size_t i = 0; i < length; ++i) {
        const auto pick = random() % 100;
        char c = static_cast<char>('0' + random() % 10);
        if (pick < 3) c = '\r';
        else if (pick < 5) c = '\0';
        else if (pick < 7) c = static_cast<char>(0x80 + random() % 128);
        else if (pick < 30) c = ' ';
        bytes += c;
      }
      if (random() % 3 == 0) bytes += '\r';
      if (l + 1 < lines || random() % 2 == 0) bytes += '\n';
    }
    const CarriageReturnRule rule = random() % 2 == 0 ? kTrack : kStdin;
    const std::size_t buffer = 512 + random() % 1500;
    const std::vector<std::string> expected = splitRecords(bytes, rule);

    const bool throughPipe = random() % 3 == 0;
    std::unique_ptr<FedPipe> pipe;
    std::unique_ptr<InputUnit> unit;
    if (throughPipe) {
      pipe = std::make_unique<FedPipe>(bytes, 1 + random() % 700);
      unit = std::make_unique<InputUnit>(5, rule, buffer);
      unit->attachDescriptor(pipe->readFd());
    } else {
      unit = fileUnit(bytes, rule, buffer);
    }
    std::size_t index = 0;
    while (unit->nextRecord()) {
      ASSERT_LT(index, expected.size()) << "round " << round;
      const std::string& record = expected[index++];
      std::size_t at = 0;
      switch (random() % 4) {
        case 0:  // skip it whole
          break;
        case 1:  // byte by byte
          while (unit->peek() != InputUnit::kEndOfRecord) {
            ASSERT_LT(at, record.size()) << "round " << round << " record " << index;
            ASSERT_EQ(unit->peek(), static_cast<unsigned char>(record[at]));
            unit->advance();
            ++at;
          }
          ASSERT_EQ(at, record.size()) << "round " << round << " record " << index;
          break;
        default:  // through windows, then perhaps stop early
          for (;;) {
            const std::size_t want = 1 + random() % 300;
            const std::string_view w = unit->window(want);
            const std::size_t left = record.size() - at;
            ASSERT_GE(w.size(), std::min(want, left)) << "round " << round;
            ASSERT_LE(w.size(), left);
            ASSERT_EQ(w, std::string_view(record).substr(at, w.size()))
                << "round " << round << " record " << index;
            if (w.empty() || random() % 20 == 0) break;
            const std::size_t step = 1 + random() % w.size();
            unit->advance(step);
            at += step;
            ASSERT_EQ(unit->column(), at);
          }
          break;
      }
    }
    EXPECT_EQ(index, expected.size()) << "round " << round;
  }
}

// ---------------------------------------------------------------------------
// Descriptors, pipes and failures

TEST_F(InputUnitTest, PipeDeliveringOneByteAtATime) {
  const std::string bytes = "1 2 3\r\n\nfour\r\nfive";
  FedPipe pipe(bytes, 1);
  InputUnit unit(5, kStdin, 512);
  unit.attachDescriptor(pipe.readFd());
  EXPECT_EQ(readAllRecords(unit), (std::vector<std::string>{"1 2 3", "", "four", "five"}));
}

TEST_F(InputUnitTest, DirectoryFailsAtTheFirstRead) {
  InputUnit unit(11, kTrack);
  unit.attachPath(scratch_.path());
  try {
    unit.nextRecord();
    FAIL() << "no diagnostic";
  } catch (const RunFailure& failure) {
    EXPECT_EQ(failure.diagnostic.level, DiagnosticLevel::Error);
    EXPECT_EQ(failure.diagnostic.lines,
              std::vector<std::string>{
                  "An I/O statement cannot be executed for a directory (unit=11)."});
  }
}

TEST_F(InputUnitTest, VanishedFileIsASystemFailure) {
  InputUnit unit(10, kTrack);
  unit.attachPath(scratch_.freshPath("missing"));
  try {
    unit.nextRecord();
    FAIL() << "no diagnostic";
  } catch (const RunFailure& failure) {
    EXPECT_EQ(failure.diagnostic.level, DiagnosticLevel::Serious);
    ASSERT_EQ(failure.diagnostic.lines.size(), 1u);
    const std::string& line = failure.diagnostic.lines[0];
    const std::string ending = " (open, errno=2, unit=10).";
    ASSERT_GT(line.size(), ending.size());
    EXPECT_EQ(line.substr(line.size() - ending.size()), ending) << line;
  }
}

// ---------------------------------------------------------------------------
// Echo of a record for the invalid-character diagnostic

TEST_F(InputUnitTest, EchoOfAShortRecord) {
  auto unit = fileUnit("1 2 x 4\r\nnext\n", kTrack);
  ASSERT_TRUE(unit->nextRecord());
  unit->advance(4);
  EXPECT_EQ(unit->recordEcho(), "1 2 x 4");
  EXPECT_EQ(unit->column(), 4u);
  EXPECT_EQ(unit->peek(), 'x');  // the echo does not move the scan
}

TEST_F(InputUnitTest, EchoOfARecordLongerThanTheEchoLimit) {
  std::string line;
  for (std::size_t i = 0; line.size() < 100000; ++i) line += std::to_string(i % 10) + " ";
  auto unit = fileUnit(line + "\nnext\n", kTrack);
  ASSERT_TRUE(unit->nextRecord());
  for (std::size_t i = 0; i < 90000; ++i) {
    ASSERT_NE(unit->peek(), InputUnit::kEndOfRecord);
    unit->advance();
  }
  const std::string echo = unit->recordEcho();
  EXPECT_EQ(echo.size(), kEchoLimit);
  EXPECT_TRUE(echo == line.substr(0, kEchoLimit)) << "the echo is not the record's start";
  EXPECT_EQ(unit->column(), 90000u);
  ASSERT_TRUE(unit->nextRecord());
  EXPECT_EQ(unit->window(4), "next");
}

// The echo is the record itself, up to kEchoLimit bytes, whatever the
// buffer size: a 10,000-byte record read through a 512-byte buffer is shown
// whole.
TEST_F(InputUnitTest, EchoDoesNotDependOnTheBufferSize) {
  std::string line;
  for (std::size_t i = 0; line.size() < 10000; ++i) line += std::to_string(i % 10) + " ";
  for (std::size_t buffer : {std::size_t{512}, std::size_t{4096}, InputUnit::kDefaultBufferSize}) {
    auto unit = fileUnit(line + "\n", kTrack, buffer);
    ASSERT_TRUE(unit->nextRecord());
    for (std::size_t i = 0; i < 9000; ++i) {
      ASSERT_NE(unit->peek(), InputUnit::kEndOfRecord);
      unit->advance();
    }
    EXPECT_EQ(unit->column(), 9000u);
    const std::string echo = unit->recordEcho();
    EXPECT_EQ(echo.size(), line.size()) << "buffer " << buffer;
    EXPECT_TRUE(echo == line) << "buffer " << buffer << ": the echo is not the record";
  }
}

}  // namespace
