// The free-format reader over real files and pipes: separators, nulls,
// slashes, repeat counts, records spread over lines, the two carriage-return
// rules, the end of the data, every diagnostic with its exact lines, value
// texts at the length limit, records far longer than the buffer, and the
// 72-character text field.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/show.hpp"
#include "support/exact_decimal.hpp"
#include "support/random_real_text.hpp"
#include "support/scratch_files.hpp"
#include "textio/diagnostics.hpp"
#include "textio/free_format.hpp"
#include "textio/input_unit.hpp"

namespace {

using navsplice::testsupport::FedPipe;
using navsplice::testsupport::NearestDouble;
using navsplice::testsupport::printable;
using navsplice::testsupport::RealTextCase;
using navsplice::testsupport::RealTextSource;
using navsplice::testsupport::ScratchDir;
using navsplice::textio::CarriageReturnRule;
using navsplice::textio::Diagnostic;
using navsplice::textio::DiagnosticLevel;
using navsplice::textio::EndOfData;
using navsplice::textio::FreeTarget;
using navsplice::textio::InputUnit;
using navsplice::textio::kEchoLimit;
using navsplice::textio::kMaxValueText;
using navsplice::textio::readFreeFormat;
using navsplice::textio::ReadOutcome;
using navsplice::textio::readTextField;
using navsplice::textio::RunFailure;

// Under this rule a carriage return closes the data of its record, and what follows up to the line
// feed is dropped: "1 2\r3 4\n5\n" read into three targets gives 1, 2, 5. It is the default rule
// of unitOver.
constexpr CarriageReturnRule kTrack = CarriageReturnRule::EndsRecordData;
// Here only a carriage return directly in front of a line feed is removed. Any other one stays in
// the record as data, where the free-format reader rejects it and the text field keeps it.
constexpr CarriageReturnRule kStdin = CarriageReturnRule::OnlyBeforeLineFeed;
// The value is exact in binary, so == tells an untouched target from an assigned one. A NaN would
// not do, because it never compares equal to itself.
constexpr double U = -999.25;  // "unchanged": every target starts with it

// The result of one read: how it ended and what the targets hold afterwards. The two must be
// judged together, because a read that ends with EndOfData may already have assigned some of its
// values.
struct Reals {
  ReadOutcome outcome;
  std::vector<double> values;
};

// One call is one READ: it builds count real targets, all preset to U, and passes them to
// readFreeFormat in order. The targets refer to the elements of r.values, so the vector gets its
// full size first and must not be resized before the read is over.
Reals readReals(InputUnit& unit, std::size_t count, bool endOfDataBranch = true) {
  Reals r{ReadOutcome::Complete, std::vector<double>(count, U)};
  std::vector<FreeTarget> targets;
  for (double& v : r.values) targets.push_back(FreeTarget::real(v));
  // A diagnostic leaves here as a RunFailure and takes r with it. Tests that need the targets
  // after a failed read therefore keep their own variables and call readFreeFormat directly.
  r.outcome =
      readFreeFormat(unit, targets, endOfDataBranch ? EndOfData::Allowed : EndOfData::Diagnosed);
  return r;
}

// Runs the read and returns the diagnostic it raised (a failure when none).
template <typename Read>
Diagnostic diagnosticOf(Read read) {
  // Only RunFailure is caught. An exception of another type passes through to the test framework
  // and fails the test there.
  try {
    read();
  } catch (const RunFailure& failure) {
    return failure.diagnostic;
  }
  // This failure is not fatal, so the function can still return a value. The empty Diagnostic it
  // returns has no lines, so the caller's comparisons fail too.
  ADD_FAILURE() << "no diagnostic was raised";
  return {};
}

// The four lines of the invalid-character diagnostic.
std::vector<std::string> invalidCharacterLines(char c, std::size_t position,
                                               const std::string& record, int unitNumber) {
  // The position counts from zero: in "  1.5x 2" the x has position 5, and the marker line is five
  // blanks and a question mark, which puts the mark right under the x. The record is passed
  // without its line end.
  return {std::string("Invalid decimal character ") + c + " was detected (unit=" +
              std::to_string(unitNumber) + ").",
          "(the relative position causing an error in a record = " + std::to_string(position) +
              " )",
          record, std::string(position, ' ') + "?"};
}

// The length of expected also decides how many targets the read gets, so trailing nulls must be
// written out as U, and input beyond the last target goes unnoticed.
struct ReadCase {
  std::string input;
  std::vector<double> expected;  // one entry per target, U where unchanged
};

// Gives each test its own scratch directory and builds input units over files in it. TextFieldTest
// derives from it for the same helpers.
class FreeFormatTest : public ::testing::Test {
 protected:
  // Reads each input from its own file into its targets, all Complete.
  void expectReads(const std::vector<ReadCase>& cases) {
    // Inputs are written as they stand, without a line feed added, so in many cases the last value
    // is ended by the end of the file. Such a read must still be Complete.
    for (const ReadCase& c : cases) {
      auto unit = unitOver(c.input);
      const Reals r = readReals(*unit, c.expected.size());
      EXPECT_EQ(r.outcome, ReadOutcome::Complete) << printable(c.input);
      EXPECT_EQ(r.values, c.expected) << printable(c.input);
    }
  }

  // The unit number appears in the text of the diagnostics. Tests that expect "unit=10" rely on
  // the default, and a test that wants another number must also spell out the rule and buffer size
  // before it.
  std::unique_ptr<InputUnit> unitOver(std::string_view bytes, CarriageReturnRule rule = kTrack,
                                      std::size_t bufferSize = InputUnit::kDefaultBufferSize,
                                      int unitNumber = 10) {
    return navsplice::testsupport::unitReading(scratch_, bytes, rule, bufferSize, unitNumber);
  }
  // The framework makes a new fixture object for each test, so no files are shared between tests.
  // Units held as locals of a test body are gone before this member is destroyed.
  ScratchDir scratch_;
};

// ---------------------------------------------------------------------------
// Values, separators, nulls, slashes and repeats

TEST_F(FreeFormatTest, Separators) {
  // A run of blanks, tabs and line ends counts as one separator, with at most one comma in it.
  // Line ends therefore never produce nulls by themselves, however many follow each other.
  expectReads({
                  {"1 2 3", {1, 2, 3}},
                  {"1\t2\t\t3", {1, 2, 3}},
                  {"1,2,3", {1, 2, 3}},
                  {"  1 ,  2 ,3  ", {1, 2, 3}},
                  {" \t 1\t, 2", {1, 2}},
                  {"1\n2\n3", {1, 2, 3}},
                  {"1\n\n\n2\n3", {1, 2, 3}},   // empty lines act as blanks
                  {"\n\n  \n1 2", {1, 2}},      // empty and blank lines before the values
                  {"1 2\n3\n4 5", {1, 2, 3, 4, 5}},
                  {"12.5,47.25,-122.125", {12.5, 47.25, -122.125}},
              });
}

TEST_F(FreeFormatTest, NullValuesWithCommas) {
  // A comma closes the value before it, and it yields a null only when there is no such value
  // since the previous comma or the start of the read. In "1 , , 3" the first comma closes 1 and
  // the second stands for a null, which gives 1, U, 3. Line ends between do not change this, so
  // "1,\n,3" gives the same.
  expectReads({
                  {"1,,3,4,5,6,7", {1, U, 3, 4, 5, 6, 7}},
                  {",2,3", {U, 2, 3}},
                  {",,3", {U, U, 3}},
                  {"1 , , 3", {1, U, 3}},
                  {"1,\n2,3", {1, 2, 3}},   // a comma at a line end before a value: a separator
                  {"1,\n,3", {1, U, 3}},
                  {"1\n,2", {1, 2}},        // a comma right after a value on the line before
                  {", ,", {U, U}},
                  {",\n,\n,", {U, U, U}},
              });
}

TEST_F(FreeFormatTest, Slash) {
  struct Case {
    std::string input;
    std::vector<double> expected;
  };
  // A slash ends the read at once as Complete, not EndOfData, and leaves the remaining targets
  // alone. It also ends a value it touches, so "1 2/3" assigns 1 and 2 and never looks at the 3.
  const std::vector<Case> cases = {
      {"1 2 3 / 4", {1, 2, 3, U, U}},
      {"1 2/3", {1, 2, U}},
      {"/", {U, U}},
      {"1,/", {1, U}},
      {",/", {U, U, U}},
      {"1\n/\n2", {1, U}},
  };
  for (const Case& c : cases) {
    // The added record holding 9 gives the second read something known to find, which shows where
    // the first read left the unit.
    auto unit = unitOver(c.input + "\n9\n");
    const Reals r = readReals(*unit, c.expected.size());
    EXPECT_EQ(r.outcome, ReadOutcome::Complete) << c.input;
    EXPECT_EQ(r.values, c.expected) << c.input;
    // The rest of the record with the slash is skipped.
    const Reals next = readReals(*unit, 1);
    // In "1\n/\n2" the slash stands on the second record, so the next read starts at the third and
    // finds 2. The other inputs are a single record, and the next read finds the added 9.
    EXPECT_EQ(next.values, (std::vector<double>{c.input == "1\n/\n2" ? 2.0 : 9.0})) << c.input;
  }
}

TEST_F(FreeFormatTest, RepeatCounts) {
  // What stands right behind the asterisk decides: a value is repeated, while a blank, tab, comma
  // or line end makes the repeats null. So "3* 0.5" is three nulls and then 0.5. In "2*1.5+1" the
  // sign after the digits starts an exponent without a letter, 1.5 times 10 to the power 1, which
  // gives 15 twice.
  expectReads({
                  {"3*0.5", {0.5, 0.5, 0.5}},
                  {"3*0.5 7", {0.5, 0.5, 0.5, 7}},
                  {"2*\n9", {U, U, 9}},
                  {"2*,5", {U, U, 5}},
                  {"2*, ,5", {U, U, U, 5}},
                  {"3* 0.5", {U, U, U, 0.5}},
                  {"3*\t0.5", {U, U, U, 0.5}},
                  {"2*1.5 3", {1.5, 1.5, 3}},
                  {"+2*7", {7, 7}},
                  {"1*4", {4}},
                  {"2*1,,3", {1, 1, U, 3}},
                  {"1 2*-0.5E1", {1, -5, -5}},
                  {"2*1.5+1", {15, 15}},
                  {"2*5,,7", {5, 5, U, 7}},    // after a repeated value a comma separates
                  {"2*,,7", {U, U, U, 7}},     // the comma after "2*" separates, the next is null
                  {"2*\n\n5", {U, U, 5}},
              });
}

TEST_F(FreeFormatTest, RepeatLongerThanTheTargetsIsDropped) {
  // Three of the five repeats fill the targets. The other two are not kept for the next read, and
  // the 2 behind them is skipped with its record, so that read gets 8.
  auto unit = unitOver("5*1 2\n8\n");
  EXPECT_EQ(readReals(*unit, 3).values, (std::vector<double>{1, 1, 1}));
  EXPECT_EQ(readReals(*unit, 1).values, (std::vector<double>{8}));
}

TEST_F(FreeFormatTest, RepeatedValueIsConvertedForEachTargetKind) {
  auto unit = unitOver("3*T\n");
  // The flags start at 7 because a Logical target receives 0 or 1, so a 7 afterwards means that
  // nothing was assigned.
  std::int32_t a = 7, b = 7, c = 7;
  std::vector<FreeTarget> targets = {FreeTarget::logical(a), FreeTarget::logical(b),
                                     FreeTarget::logical(c)};
  EXPECT_EQ(readFreeFormat(*unit, targets, EndOfData::Diagnosed), ReadOutcome::Complete);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(c, 1);

  // The text "1" is a valid real but not a valid Logical. The first repeat is stored before the
  // second one fails, and the failure does not undo it, so x ends as 1.0 while flag stays at 7.
  auto mixed = unitOver("2*1\n");
  double x = U;
  std::int32_t flag = 7;
  std::vector<FreeTarget> realThenLogical = {FreeTarget::real(x), FreeTarget::logical(flag)};
  const Diagnostic d =
      diagnosticOf([&] { readFreeFormat(*mixed, realThenLogical, EndOfData::Diagnosed); });
  EXPECT_EQ(d.level, DiagnosticLevel::Warning);
  EXPECT_EQ(d.lines, std::vector<std::string>{"Invalid LOGICAL input (unit=10)."});
  EXPECT_EQ(x, 1.0);
  EXPECT_EQ(flag, 7);
}

TEST_F(FreeFormatTest, EachReadStartsOnANewRecordWithFreshState) {
  // The comma state and the rest of the record do not carry over.
  auto unit = unitOver("1,\n,2\n3 4 5 6 7 8 9 10\n11\n");
  // This read leaves the comma behind its value on the skipped rest of the record. If that value
  // still counted for the next read, the leading comma of ",2" would merely close it, and the next
  // read would return 2 instead of a null.
  EXPECT_EQ(readReals(*unit, 1).values, (std::vector<double>{1}));
  EXPECT_EQ(readReals(*unit, 1).values, (std::vector<double>{U}));  // a leading comma: null
  // Seven of the eight numbers are taken and the 10 is dropped with its record, so the following
  // read gives 11.
  EXPECT_EQ(readReals(*unit, 7).values, (std::vector<double>{3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(readReals(*unit, 1).values, (std::vector<double>{11}));
  EXPECT_EQ(readReals(*unit, 1).outcome, ReadOutcome::EndOfData);
}

TEST_F(FreeFormatTest, TrackRecords) {
  // Eight numbers fill seven targets; six take the seventh from the next
  // line, whose rest is skipped.
  auto unit = unitOver("1 2 3 4 5 6 7 8\n1 2 3 4 5 6\n7 99 99\n10 20 30 40 50 60 70");
  EXPECT_EQ(readReals(*unit, 7).values, (std::vector<double>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(readReals(*unit, 7).values, (std::vector<double>{1, 2, 3, 4, 5, 6, 7}));
  const Reals last = readReals(*unit, 7);  // no final LF
  EXPECT_EQ(last.outcome, ReadOutcome::Complete);
  EXPECT_EQ(last.values, (std::vector<double>{10, 20, 30, 40, 50, 60, 70}));
  EXPECT_EQ(readReals(*unit, 7).outcome, ReadOutcome::EndOfData);
}

// ---------------------------------------------------------------------------
// Line ends

TEST_F(FreeFormatTest, CarriageReturnLineFeedReadsLikeLineFeed) {
  const std::vector<std::string> inputs = {
      "1 2 3\n4 5 6\n",  "1,,3\n\n\n4\n",   "3*0.5\n1 /\n2\n", "1\n2\n3\n4\n5\n6\n",
      "2* 5\n\n7 8 9\n", " 1\t2 \n 3 \n", "1 2 3 4 5 6 7 8\n9",
  };
  for (const std::string& lf : inputs) {
    // Builds the same text with a carriage return in front of each line feed. Neither rule may
    // treat that pair as anything but a line end.
    std::string crlf;
    for (char c : lf) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    for (auto rule : {kTrack, kStdin}) {
      auto a = unitOver(lf, rule);
      auto b = unitOver(crlf, rule);
      // Four reads of three targets run past the end of each input, so the comparison also covers
      // partly filled reads and the EndOfData outcome.
      for (int read = 0; read < 4; ++read) {
        const Reals ra = readReals(*a, 3);
        const Reals rb = readReals(*b, 3);
        EXPECT_EQ(ra.outcome, rb.outcome) << printable(lf) << " read " << read;
        EXPECT_EQ(ra.values, rb.values) << printable(lf) << " read " << read;
      }
    }
  }
}

TEST_F(FreeFormatTest, TrackFileCarriageReturnEndsTheRecordData) {
  // The 3 and 4 stand behind the carriage return and are lost, so the third target is filled from
  // the next record.
  auto unit = unitOver("1 2\r3 4\n5\n", kTrack);
  EXPECT_EQ(readReals(*unit, 3).values, (std::vector<double>{1, 2, 5}));
  // In "1\r\r\n" the first carriage return already closes the record's data, so the second one is
  // not seen as a character of the input.
  auto lone = unitOver("1\r\r\n2\r junk\n", kTrack);
  EXPECT_EQ(readReals(*lone, 2).values, (std::vector<double>{1, 2}));
}

TEST_F(FreeFormatTest, StandardInputKeepsInnerCarriageReturns) {
  auto unit = unitOver("1 2\r3 4\n5\n", kStdin, InputUnit::kDefaultBufferSize, 5);
  // The carriage return does not separate values here. It touches the 2 and is reported as an
  // invalid character at position 3, and the echoed record runs on past it up to the line feed.
  const Diagnostic d = diagnosticOf([&] { readReals(*unit, 3); });
  EXPECT_EQ(d.level, DiagnosticLevel::Warning);
  EXPECT_EQ(d.lines, invalidCharacterLines('\r', 3, "1 2\r3 4", 5));
}

TEST_F(FreeFormatTest, EndOfData) {
  {  // a last line without LF, then the end
    auto unit = unitOver("1 2 3");
    EXPECT_EQ(readReals(*unit, 3).outcome, ReadOutcome::Complete);
    const Reals end = readReals(*unit, 3);
    EXPECT_EQ(end.outcome, ReadOutcome::EndOfData);
    EXPECT_EQ(end.values, (std::vector<double>{U, U, U}));
  }
  {  // only empty lines left: nothing is assigned from them
    auto unit = unitOver("1\n\n\n\n");
    EXPECT_EQ(readReals(*unit, 1).values, (std::vector<double>{1}));
    // Looking for a value, the read consumes the empty lines until the data ends. They give no
    // nulls, so the outcome is EndOfData and not a Complete read of unchanged targets.
    const Reals end = readReals(*unit, 2);
    EXPECT_EQ(end.outcome, ReadOutcome::EndOfData);
    EXPECT_EQ(end.values, (std::vector<double>{U, U}));
  }
  {  // a last line holding three of seven values
    auto unit = unitOver("1 2 3\n");
    // EndOfData does not mean that nothing was read: the three values found are already stored,
    // and only the last four targets are untouched.
    const Reals partial = readReals(*unit, 7);
    EXPECT_EQ(partial.outcome, ReadOutcome::EndOfData);
    EXPECT_EQ(partial.values, (std::vector<double>{1, 2, 3, U, U, U, U}));
  }
  {  // a repeat of nulls, then the end
    // The two nulls serve two of the three targets. The third finds no more data, so the read is
    // not complete.
    auto unit = unitOver("2*\n");
    const Reals partial = readReals(*unit, 3);
    EXPECT_EQ(partial.outcome, ReadOutcome::EndOfData);
  }
  {  // an empty file
    auto unit = unitOver("");
    EXPECT_EQ(readReals(*unit, 1).outcome, ReadOutcome::EndOfData);
  }
}

TEST_F(FreeFormatTest, EndOfDataWithoutBranchIsTheEndOfFileDiagnostic) {
  // No record at all, only empty records, and too few values: with EndOfData::Diagnosed all three
  // end in the same diagnostic, even where some targets were already filled.
  const std::vector<std::string> inputs = {"", "\n\n", "1 2\n"};
  for (const std::string& input : inputs) {
    auto unit = unitOver(input, kTrack, InputUnit::kDefaultBufferSize, 11);
    const Diagnostic d = diagnosticOf([&] { readReals(*unit, 3, false); });
    EXPECT_EQ(d.level, DiagnosticLevel::Serious);
    EXPECT_EQ(d.lines,
              std::vector<std::string>{"An endfile record was detected in a READ statement (unit=11)."})
        << printable(input);
  }
}

TEST_F(FreeFormatTest, ReadFromAPipe) {
  // The lines add up to 36,780 bytes, so the unit has to read the pipe many times and line ends
  // and numbers get split between reads.
  std::string bytes;
  for (int i = 0; i < 3000; ++i) {
    bytes += std::to_string(i) + " " + std::to_string(i) + ".5\r\n";
  }
  // The pipe is declared before the unit and is therefore destroyed after it, which matters
  // because the unit reads from the pipe's descriptor.
  FedPipe pipe(bytes, 333);
  InputUnit unit(5, kStdin, 512);
  unit.attachDescriptor(pipe.readFd());
  for (int i = 0; i < 3000; ++i) {
    const Reals r = readReals(unit, 2);
    // i + 0.5 is exact in binary, so exact comparison is right. The check stops the test at the
    // first wrong line, since one lost record would shift each later one.
    ASSERT_EQ(r.values, (std::vector<double>{i * 1.0, i + 0.5})) << i;
  }
  EXPECT_EQ(readReals(unit, 2).outcome, ReadOutcome::EndOfData);
}

// ---------------------------------------------------------------------------
// Control parameters: Real, Real, Logical, Real, Real

struct ControlValues {
  // The presets let a failed read show how far it came: an untouched real is still U and an
  // untouched flag still 7.
  double a = U, b = U, d = U, e = U;
  std::int32_t flag = 7;
  // The returned targets refer to the members of this object, so it must outlive them and must not
  // be moved or replaced while a read uses them.
  std::vector<FreeTarget> targets() {
    return {FreeTarget::real(a), FreeTarget::real(b), FreeTarget::logical(flag),
            FreeTarget::real(d), FreeTarget::real(e)};
  }
};

TEST_F(FreeFormatTest, ControlParameters) {
  struct Case {
    std::string input;
    std::int32_t flag;
  };
  // A Logical may be a letter or a word, in upper or lower case, with or without periods. The five
  // values may be spread over lines, and in the last case the "x y" behind the fifth value is
  // skipped without being checked.
  const std::vector<Case> cases = {
      {"0 0 T 2.0 100.", 1},      {"0 0 F 2.0 100.", 0},     {"\n\n0 0\n.TRUE.\n2.0\n100.", 1},
      {"0,0,.false.,2.0,100.", 0}, {"0 0 true 2.0 100. x y", 1},
  };
  for (const Case& c : cases) {
    auto unit = unitOver(c.input, kStdin, InputUnit::kDefaultBufferSize, 5);
    ControlValues v;
    const auto targets = v.targets();
    EXPECT_EQ(readFreeFormat(*unit, targets, EndOfData::Diagnosed), ReadOutcome::Complete)
        << c.input;
    EXPECT_EQ(v.a, 0.0);
    EXPECT_EQ(v.b, 0.0);
    EXPECT_EQ(v.flag, c.flag) << c.input;
    EXPECT_EQ(v.d, 2.0);
    EXPECT_EQ(v.e, 100.0);
  }
}

TEST_F(FreeFormatTest, ControlParameterNotALogicalValue) {
  // The 1 in third place meets the Logical target and stops the read, so the flag keeps its 7 and
  // the 2.0 behind it never reaches d.
  auto unit = unitOver("0 0 1 2.0 100.\n", kStdin, InputUnit::kDefaultBufferSize, 5);
  ControlValues v;
  const auto targets = v.targets();
  const Diagnostic d = diagnosticOf([&] { readFreeFormat(*unit, targets, EndOfData::Diagnosed); });
  EXPECT_EQ(d.level, DiagnosticLevel::Warning);
  EXPECT_EQ(d.lines, std::vector<std::string>{"Invalid LOGICAL input (unit=5)."});
  EXPECT_EQ(v.flag, 7);
  EXPECT_EQ(v.d, U);
}

// ---------------------------------------------------------------------------
// Diagnostics

TEST_F(FreeFormatTest, OneLineDiagnostics) {
  struct Case {
    std::string input;
    bool logicalTarget;
    DiagnosticLevel level;
    std::string line;
  };
  // The number is quoted in the message with its exponent letter in lower case, so 1E400 is
  // reported as 1e400 and -1.0D999 as -1.0d999. A repeat count in front of it is left out:
  // "2*1Q400" is reported as 1q400.
  const std::string outOfRange = ")is out of range (unit=10).";
  const std::string integerRange =
      "Integer(kind=1), integer(kind=2) or integer(kind=4) number (";
  const std::string character =
      "A LIST-DIRECTED input data item for a non-character list item is a character constant "
      "(unit=10).";
  const std::string complex =
      "An invalid complex constant was detected in LIST-DIRECTED or NAMELIST input data "
      "(unit=10).";
  const std::string repeat =
      "The invalid REPEAT count was detected in LIST-DIRECTED or NAMELIST input data (unit=10).";
  // A repeat count passes two checks in turn. It must first fit a 32-bit integer, so 2147483648
  // and -2147483649, each one step outside, give the range message. Then it must be positive:
  // -2147483648 still fits and gets the REPEAT message, as 0 and -1 do. For reals, a value too
  // small, such as 1e-400, is out of range as well and is not turned into zero.
  const std::vector<Case> cases = {
      {"1e400", false, DiagnosticLevel::Error, "Real number (1e400" + outOfRange},
      {"1E400", false, DiagnosticLevel::Error, "Real number (1e400" + outOfRange},
      {"-1.0D999", false, DiagnosticLevel::Error, "Real number (-1.0d999" + outOfRange},
      {"1e-400", false, DiagnosticLevel::Error, "Real number (1e-400" + outOfRange},
      {"2*1Q400", false, DiagnosticLevel::Error, "Real number (1q400" + outOfRange},
      {"99999999999*5", false, DiagnosticLevel::Error, integerRange + "99999999999" + outOfRange},
      {"2147483648*5", false, DiagnosticLevel::Error, integerRange + "2147483648" + outOfRange},
      {"-2147483649*5", false, DiagnosticLevel::Error, integerRange + "-2147483649" + outOfRange},
      {"'5'", false, DiagnosticLevel::Warning, character},
      {"\"5\"", false, DiagnosticLevel::Warning, character},
      {"1 '5'", false, DiagnosticLevel::Warning, character},
      {"'T'", true, DiagnosticLevel::Warning, character},
      {"(1,2)", false, DiagnosticLevel::Error, complex},
      {"(1,2)", true, DiagnosticLevel::Error, complex},
      {"*5", false, DiagnosticLevel::Error, repeat},
      {"0*5", false, DiagnosticLevel::Error, repeat},
      {"-1*5", false, DiagnosticLevel::Error, repeat},
      {"+0*5", false, DiagnosticLevel::Error, repeat},
      {"-2147483648*5", false, DiagnosticLevel::Error, repeat},
      // after a repeat count the scan goes on right behind the asterisk
      {"2*'5'", false, DiagnosticLevel::Warning, character},
      {"2*(1,2)", false, DiagnosticLevel::Error, complex},
      {"2**5", false, DiagnosticLevel::Error, repeat},
      {"1", true, DiagnosticLevel::Warning, "Invalid LOGICAL input (unit=10)."},
      {"...", true, DiagnosticLevel::Warning, "Invalid LOGICAL input (unit=10)."},
      {"x", true, DiagnosticLevel::Warning, "Invalid LOGICAL input (unit=10)."},
      {"-T", true, DiagnosticLevel::Warning, "Invalid LOGICAL input (unit=10)."},
  };
  for (const Case& c : cases) {
    auto unit = unitOver(c.input + "\n");
    // Two real targets are needed so that the read goes on to the second item in "1 '5'", where
    // the error is.
    double x = U, y = U;
    std::int32_t flag = 7;
    std::vector<FreeTarget> targets;
    if (c.logicalTarget) {
      targets = {FreeTarget::logical(flag)};
    } else {
      targets = {FreeTarget::real(x), FreeTarget::real(y)};
    }
    // With EndOfData::Allowed a read that overlooks the bad item and runs out of data raises
    // nothing, and diagnosticOf reports that as a failure.
    const Diagnostic d = diagnosticOf([&] { readFreeFormat(*unit, targets, EndOfData::Allowed); });
    EXPECT_EQ(d.level, c.level) << printable(c.input);
    EXPECT_EQ(d.lines, std::vector<std::string>{c.line}) << printable(c.input);
  }
}

TEST_F(FreeFormatTest, InvalidCharacterDiagnostic) {
  struct Case {
    std::string record;
    char character;
    std::size_t position;
  };
  // Positions count from zero within the record: in "7 1e5.0" the second period is at 5. The text
  // before an asterisk is checked as an integer, so in "1.5*2" the period at 1 is the wrong
  // character. The NUL case passes its length of 4 because a string built from the literal alone
  // would stop at the NUL.
  const std::vector<Case> cases = {
      {"  1.5x 2", 'x', 5},
      {"1..5", '.', 2},
      {"7 1e5.0", '.', 5},
      {"2x*5", 'x', 1},                          // in a repeat count
      {"1.5*2", '.', 1},                         // a repeat count is an integer
      {"1 2 3*4x", 'x', 7},                      // in a repeated value
      {std::string("1\0 2", 4), '\0', 1},        // NUL byte
      {"12\xe9", '\xe9', 2},                     // byte above 127
      {"  \v5", '\v', 2},                        // control character starts a value
  };
  for (const Case& c : cases) {
    // The record gets a CR LF end and a following line, and neither may show up in the echoed
    // record.
    auto unit = unitOver(c.record + "\r\nnext\n");
    const Diagnostic d = diagnosticOf([&] { readReals(*unit, 4); });
    EXPECT_EQ(d.level, DiagnosticLevel::Warning) << printable(c.record);
    EXPECT_EQ(d.lines, invalidCharacterLines(c.character, c.position, c.record, 10))
        << printable(c.record);
  }
}

// ---------------------------------------------------------------------------
// Value texts at the length limit

TEST_F(FreeFormatTest, ValueTextOf255CharactersIsTaken) {
  // The limit is 255 characters: a 1 and 254 zeros, which is 1e254 and within the range of a
  // double.
  const std::string text = "1" + std::string(kMaxValueText - 1, '0');  // 1e254
  for (std::size_t buffer : {std::size_t{512}, InputUnit::kDefaultBufferSize}) {
    // With 400 leading blanks the text covers bytes 400 to 654 and so crosses the end of a
    // 512-byte buffer. With 0 or 200 it lies wholly inside the first one.
    for (std::size_t lead : {std::size_t{0}, std::size_t{200}, std::size_t{400}}) {
      auto unit = unitOver(std::string(lead, ' ') + text + " 2\n" + text, kTrack, buffer);
      const Reals r = readReals(*unit, 3);
      EXPECT_EQ(r.values, (std::vector<double>{1e254, 2, 1e254})) << buffer << " " << lead;
    }
  }
}

TEST_F(FreeFormatTest, ValueTextOf256CharactersIsRejectedAtItsLastCharacter) {
  const std::string text = "1" + std::string(kMaxValueText, '0');  // 256 characters
  for (std::size_t buffer : {std::size_t{512}, InputUnit::kDefaultBufferSize}) {
    for (std::size_t lead : {std::size_t{0}, std::size_t{3}, std::size_t{400}}) {
      const std::string record = std::string(lead, ' ') + text + " 2";
      auto unit = unitOver(record + "\n", kTrack, buffer);
      const Diagnostic d = diagnosticOf([&] { readReals(*unit, 2); });
      EXPECT_EQ(d.level, DiagnosticLevel::Warning);
      // The reported character is an ordinary digit, wrong only because it is the 256th of its
      // value. Counted from zero it stands kMaxValueText places behind the start of the text, so 3
      // leading blanks give position 258.
      const auto expected = invalidCharacterLines('0', lead + kMaxValueText, record, 10);
      // The lines are indexed below, so a wrong count has to stop the test here.
      ASSERT_EQ(d.lines.size(), 4u);
      EXPECT_EQ(d.lines[0], expected[0]);
      EXPECT_EQ(d.lines[1], expected[1]) << buffer << " " << lead;
      EXPECT_EQ(d.lines[3], expected[3]) << buffer << " " << lead;
      // The echo through a buffer shorter than the record is checked with
      // the input unit's own tests.
      if (buffer > record.size()) {
        // With 400 leading blanks the record is 658 bytes long and this check is left out for the
        // 512-byte buffer. With 0 and 3 blanks it is 258 and 261 bytes and the echo is compared.
        EXPECT_EQ(d.lines[2], expected[2]) << buffer << " " << lead;
      }
    }
  }
  // The same for a Logical target.
  auto unit = unitOver("T" + std::string(kMaxValueText, 'x') + "\n");
  std::int32_t flag = 7;
  std::vector<FreeTarget> targets = {FreeTarget::logical(flag)};
  const Diagnostic d = diagnosticOf([&] { readFreeFormat(*unit, targets, EndOfData::Diagnosed); });
  EXPECT_EQ(d.lines.size(), 4u);
  EXPECT_EQ(d.lines[0], "Invalid decimal character x was detected (unit=10).");
  EXPECT_EQ(flag, 7);
}

// ---------------------------------------------------------------------------
// Records longer than the buffer

TEST_F(FreeFormatTest, ValuesAtTheStartMiddleAndEndOfALongRecord) {
  // The record is 14,710 bytes long. The comma stands 3000 blanks behind -3e2 and still closes
  // that value, so 4 goes to the fourth target and no null arises.
  const std::string record = "1" + std::string(6000, ' ') + "2.5" + std::string(5000, '\t') +
                             "-3e2" + std::string(3000, ' ') + "," + std::string(700, ' ') + "4";
  ASSERT_GT(record.size(), 10000u);
  for (std::size_t buffer : {std::size_t{512}, std::size_t{1000}, InputUnit::kDefaultBufferSize}) {
    auto unit = unitOver(record + "\r\n5\n", kTrack, buffer);
    EXPECT_EQ(readReals(*unit, 4).values, (std::vector<double>{1, 2.5, -300, 4})) << buffer;
    EXPECT_EQ(readReals(*unit, 1).values, (std::vector<double>{5})) << buffer;
  }
}

TEST_F(FreeFormatTest, ManyValuesOnOneLongRecordCrossTheBufferEdges) {
  // Integers scaled by an exponent, "-123456e-3", separated by runs of
  // blanks or tabs: about 60,000 bytes on one record.
  std::mt19937_64 random(99);
  std::string scaled;
  std::vector<double> expected;
  for (int i = 0; i < 4000; ++i) {
    // The remainder is converted to a signed type before the subtraction, which would wrap in
    // unsigned arithmetic. The result lies between -1000000000 and 999999999.
    const auto n = static_cast<std::int64_t>(random() % 2000000000) - 1000000000;
    scaled += std::to_string(n) + "e-3" + std::string(1 + random() % 5, random() % 2 ? ' ' : '\t');
    // Both operands are exact in a double, and division rounds to the nearest result, so the
    // quotient is the double nearest to the written decimal. That is why the values can be
    // compared exactly below.
    expected.push_back(static_cast<double>(n) / 1000.0);
  }
  for (std::size_t buffer : {std::size_t{512}, std::size_t{777}, InputUnit::kDefaultBufferSize}) {
    auto unit = unitOver(scaled + "\n", kTrack, buffer);
    const Reals r = readReals(*unit, expected.size());
    ASSERT_EQ(r.values.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(r.values[i], expected[i]) << "value " << i << " buffer " << buffer;
    }
  }
}

TEST_F(FreeFormatTest, InvalidCharacterFarIntoALongRecord) {
  struct Case {
    std::size_t position;
    std::size_t length;
  };
  const std::vector<Case> cases = {
      {10000, 12000},   // echoed whole
      {60000, 100000},  // echo cut at kEchoLimit, marker within it
      {90000, 100000},  // marker beyond the echo: the blank line is cut too
  };
  for (const Case& c : cases) {
    std::string record(c.length, ' ');
    // A 7 stands at every tenth position in front of the bad character, which makes 1000 values
    // for position 10000. The read below asks for as many targets as the position, far more than
    // there are values, so it cannot finish before it meets the x.
    for (std::size_t i = 0; i < c.position; i += 10) record[i] = '7';
    record[c.position] = 'x';
    auto unit = unitOver(record + "\n");
    const Diagnostic d = diagnosticOf([&] { readReals(*unit, c.position); });
    ASSERT_EQ(d.lines.size(), 4u);
    EXPECT_EQ(d.lines[0], "Invalid decimal character x was detected (unit=10).");
    EXPECT_EQ(d.lines[1], "(the relative position causing an error in a record = " +
                              std::to_string(c.position) + " )");
    const std::string echo = record.substr(0, std::min(c.length, kEchoLimit));
    EXPECT_EQ(d.lines[2].size(), echo.size()) << c.position;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two lines of many thousand
    // characters.
    EXPECT_TRUE(d.lines[2] == echo) << c.position;
    // The marker line is cut at the same length as the echo. For position 90000 the question mark
    // falls beyond the cut and only blanks remain, while at 60000 it is still there.
    const std::string marker = c.position < kEchoLimit ? std::string(c.position, ' ') + "?"
                                                       : std::string(kEchoLimit, ' ');
    EXPECT_TRUE(d.lines[3] == marker) << c.position << ": marker line of " << d.lines[3].size();
  }
}

// ---------------------------------------------------------------------------
// System failures

TEST_F(FreeFormatTest, ReadFailureIsTheSystemFailureDiagnostic) {
  const std::string path = scratch_.writeFile("1 2 3\n");
  // The descriptor is open for writing only, so the first read on it fails with EBADF, which is
  // errno 9 on Linux. The failure must raise a diagnostic and not pass for the end of the data,
  // although this read allows EndOfData.
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  InputUnit unit(10, kTrack);
  unit.attachDescriptor(fd);
  const Diagnostic d = diagnosticOf([&] { readReals(unit, 1); });
  ::close(fd);
  EXPECT_EQ(d.level, DiagnosticLevel::Serious);
  ASSERT_EQ(d.lines.size(), 1u);
  const std::string ending = " (read, errno=9, unit=10).";
  // The line must be longer than the ending, or the unsigned subtraction below would wrap. Only
  // the ending is compared, and the text in front of it is left open.
  ASSERT_GT(d.lines[0].size(), ending.size());
  EXPECT_EQ(d.lines[0].substr(d.lines[0].size() - ending.size()), ending) << d.lines[0];
}

// ---------------------------------------------------------------------------
// Random values against the model

TEST_F(FreeFormatTest, RandomValuesAgainstModel) {
  RealTextSource source(0xf4ee);
  // The separators and buffer sizes are drawn from the same engine as the value texts, by
  // reference. One draw more or less anywhere changes all the input after it.
  std::mt19937_64& random = source.engine();
#ifdef NAVSPLICE_SANITIZE_BUILD
  constexpr int kRounds = 10;
#else
  constexpr int kRounds = 60;
#endif
  for (int round = 0; round < kRounds; ++round) {
    std::string bytes;
    std::vector<RealTextCase> cases;
    std::vector<NearestDouble> expected;
    // Counts accepted cases only. A rejected text is skipped before anything is appended, so
    // bytes, cases and expected stay in step.
    while (cases.size() < 1500) {
      RealTextCase c = source.next();
      NearestDouble e;
      // A case without significant digits is a zero and needs no conversion. Its entry in expected
      // is only a placeholder that keeps the indexes equal.
      if (!c.significant.empty()) {
        e = navsplice::testsupport::expectedConversion(c);
        // Out of range would end the read.
        if (e.status != NearestDouble::Status::Ok || e.eitherStatus) continue;
      }
      bytes += c.text;
      // One separator run: blanks, tabs, at most one comma, line ends.
      const auto kind = random() % 10;
      if (kind < 5) {
        bytes += std::string(1 + random() % 3, ' ');
      } else if (kind < 7) {
        bytes += random() % 2 ? "\t" : " ,";
      } else if (kind < 9) {
        bytes += random() % 2 ? "\r\n" : "\n";
      } else {
        bytes += ",\n\n ";
      }
      cases.push_back(std::move(c));
      expected.push_back(e);
    }
    // The buffer size varies from 512 to 3511 bytes between rounds, so the buffer edges cut the
    // texts at different places.
    auto unit = unitOver(bytes, kTrack, 512 + random() % 3000);
    const Reals r = readReals(*unit, cases.size());
    ASSERT_EQ(r.outcome, ReadOutcome::Complete);
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const double got = r.values[i];
      if (cases[i].significant.empty()) {
        // The bits are compared because -0.0 == 0.0 holds: a zero must come out as positive zero,
        // whatever sign its text has.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(got), 0u) << printable(cases[i].text);
        continue;
      }
      const double sign = cases[i].negative ? -1.0 : 1.0;
      // The expected value is a magnitude, so the sign is applied here. Where the model allows
      // either neighbouring double, the alternative is accepted too.
      const bool ok = got == sign * expected[i].value ||
                      (expected[i].eitherNeighbour && got == sign * expected[i].alternative);
      ASSERT_TRUE(ok) << printable(cases[i].text) << " gave " << got;
    }
  }
}

// ---------------------------------------------------------------------------
// Text field of 72 characters

class TextFieldTest : public FreeFormatTest {
 protected:
  static constexpr std::size_t kLength = 72;
  static std::string padded(std::string s) {
    // Pads a short text with blanks to the field length, which is how readTextField returns a
    // shorter line.
    s.resize(kLength, ' ');
    return s;
  }
};

TEST_F(TextFieldTest, Lines) {
  const std::string longer(100, 'n');
  // Each call below takes exactly one record, so the calls must stay in the order of these lines.
  auto unit = unitOver("oxts.txt\n" + longer + "\nnext line\n\n a\tb \r\nx\ry\r\nlast", kStdin,
                       InputUnit::kDefaultBufferSize, 5);
  EXPECT_EQ(readTextField(*unit, kLength), padded("oxts.txt"));
  // The other 28 characters of the line are dropped and do not turn up in the next field.
  EXPECT_EQ(readTextField(*unit, kLength), longer.substr(0, kLength));
  EXPECT_EQ(readTextField(*unit, kLength), padded("next line"));  // starts on the next line
  // An empty line is still a record and gives a field of blanks. Only a missing record is the end
  // of the data.
  EXPECT_EQ(readTextField(*unit, kLength), std::string(kLength, ' '));
  EXPECT_EQ(readTextField(*unit, kLength), padded(" a\tb "));  // tab kept, CR dropped
  EXPECT_EQ(readTextField(*unit, kLength), padded("x\ry"));    // inner CR kept
  EXPECT_EQ(readTextField(*unit, kLength), padded("last"));    // no final LF
  // readTextField takes no EndOfData argument, so running out of records raises the diagnostic.
  const Diagnostic d = diagnosticOf([&] { readTextField(*unit, kLength); });
  EXPECT_EQ(d.level, DiagnosticLevel::Serious);
  EXPECT_EQ(d.lines,
            std::vector<std::string>{"An endfile record was detected in a READ statement (unit=5)."});
}

TEST_F(TextFieldTest, ExactlyTheFieldLengthAndLongerThanTheBuffer) {
  const std::string exact(kLength, 'e');
  const std::string huge(5000, 'h');
  // The first line fills the field exactly, so its CR LF must neither enter the field nor count as
  // a line of its own. The second is 5000 characters in a 512-byte buffer, so its unused rest has
  // to be skipped over several refills.
  auto unit = unitOver(exact + "\r\n" + huge + "\r\n0 0 T 2.0 100.\r\n", kStdin, 512, 5);
  EXPECT_EQ(readTextField(*unit, kLength), exact);
  EXPECT_EQ(readTextField(*unit, kLength), huge.substr(0, kLength));
  // Then the parameter line, read free-format from the next line.
  ControlValues v;
  const auto targets = v.targets();
  // Text fields and free-format reads share the unit's position: the rest of the long line is
  // already gone, and this read starts at "0 0 T".
  EXPECT_EQ(readFreeFormat(*unit, targets, EndOfData::Diagnosed), ReadOutcome::Complete);
  EXPECT_EQ(v.flag, 1);
  EXPECT_EQ(v.e, 100.0);
}

TEST_F(TextFieldTest, EmptyInput) {
  // The file holds no record at all, so the first call already meets the end, unlike a file with
  // one empty line.
  auto unit = unitOver("", kStdin, InputUnit::kDefaultBufferSize, 5);
  const Diagnostic d = diagnosticOf([&] { readTextField(*unit, kLength); });
  EXPECT_EQ(d.lines,
            std::vector<std::string>{"An endfile record was detected in a READ statement (unit=5)."});
}

}  // namespace
