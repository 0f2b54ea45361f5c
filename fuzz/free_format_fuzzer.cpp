// Fuzzes the free-format reader and the text-field reader on arbitrary
// record bytes and target lists.
//
// Input layout:
//   byte 0   flags: bit 0 carriage-return rule (0 track file, 1 standard input),
//            bit 1 end-of-data branch, bit 2 mix text-field reads into the
//            sequence (schedule in byte 5), bit 3 also convert the first value
//            text directly and compare it with an independent decimal parse
//   byte 1   number of targets, 1 + b % 10
//   byte 2-3 kinds, bit i set: target i is Logical
//   byte 4   input buffer size, 512 + 14 * b (512 .. 4082)
//   byte 5   text-field schedule: read k is a text field when bit k % 8 is set
//   byte 6   text-field length, 1 + b
//   rest     the bytes of the unit
//
// The bytes are read through a file with the chosen small buffer and again
// with the default buffer; every read's outcome, every target value and every
// diagnostic must equal those of a plain reference reader that holds whole
// records in memory.
#include <sys/mman.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.hpp"
#include "textio/diagnostics.hpp"
#include "textio/free_format.hpp"
#include "textio/input_unit.hpp"
#include "textio/real_text.hpp"

namespace {

using namespace navsplice;
using navsplice::fuzz::escaped;
using textio::CarriageReturnRule;

// Runs one input through two readers and compares their histories: readWithReference yields a
// vector of Events from records split in memory, readWithUnit yields another from textio reading a
// MemoryFile, and compare aborts at the first difference. Both sides loop over reads in the same
// way, choosing text field or list read with isTextFieldRead, and both stop after the first
// Failure or EndOfData event. Each side has its own Targets, whose values persist between reads,
// so a value wrongly stored or skipped shows in the snapshot. checkDirectConversion stands apart
// from the records and tests convertReal against expectedReal. The entry point decodes the header
// into a Setup that is then shared unchanged by all of these.
constexpr int kUnitNumber = 10;
constexpr std::size_t kHeaderSize = 7;
// Each reference read that succeeds takes at least one new record, so its loop ends with the data.
// In readWithUnit this bound turns a reader that never advances into a failed check instead of a
// hang.
constexpr int kMaxReads = 1 << 20;

struct Setup {
  CarriageReturnRule rule = CarriageReturnRule::EndsRecordData;
  bool endOfDataBranch = false;
  bool mixTextFields = false;
  bool convertDirectly = false;
  int targetCount = 1;
  std::uint32_t logicalMask = 0;
  std::size_t bufferSize = 512;
  std::uint8_t textFieldSchedule = 0;
  std::size_t textFieldLength = 72;
};

// What happened in one read, in a comparable form.
struct Event {
  // describe uses these values as indexes into kNames, so the order here and there must stay the
  // same.
  enum class Kind { Complete, EndOfData, TextField, Failure } kind;
  // Left empty for text fields and failures, so targets stored before a read failed are not
  // compared.
  std::vector<std::uint64_t> values;  // target bits after the read
  std::string text;                   // text field
  // Events without a failure keep this placeholder on both sides, which makes the diagnostic
  // comparison neutral for them.
  textio::Diagnostic diagnostic{textio::DiagnosticLevel::Warning, {}};
};

// Values are compared as bit patterns: two NaNs with equal bits match, while 0.0 and -0.0 differ.
bool sameEvent(const Event& a, const Event& b) {
  return a.kind == b.kind && a.values == b.values && a.text == b.text &&
         a.diagnostic.level == b.diagnostic.level && a.diagnostic.lines == b.diagnostic.lines;
}

std::string describe(const Event& e) {
  static const char* kNames[] = {"Complete", "EndOfData", "TextField", "Failure"};
  std::string s = kNames[static_cast<int>(e.kind)];
  for (std::uint64_t v : e.values) {
    char hex[24];
    std::snprintf(hex, sizeof hex, " %016llx", static_cast<unsigned long long>(v));
    s += hex;
  }
  if (e.kind == Event::Kind::TextField) s += " [" + escaped(e.text) + "]";
  if (e.kind == Event::Kind::Failure) {
    s += " level " + std::to_string(static_cast<int>(e.diagnostic.level));
    for (const std::string& line : e.diagnostic.lines) s += " | " + escaped(line, 120);
  }
  return s;
}

// The targets of every read: Real targets start at distinct sentinels,
// Logical ones at 7; values carry over from read to read.
struct Targets {
  // Takes two passes because the list refers to elements of reals and logicals: a push_back after
  // the first target was made could reallocate the vector and leave that target dangling. For the
  // same reason the list of a copied Targets would still refer to the vectors of the original.
  explicit Targets(const Setup& setup) {
    for (int i = 0; i < setup.targetCount; ++i) {
      // Target 0 starts at -1000.25, target 1 at -1001.25 and so on, so a null value, which must
      // leave its target alone, can be told from a stored one and from its neighbour.
      reals.push_back(-1000.25 - i);
      logicals.push_back(7);
    }
    for (int i = 0; i < setup.targetCount; ++i) {
      bool logical = (setup.logicalMask >> i) & 1u;
      list.push_back(logical ? textio::FreeTarget::logical(logicals[static_cast<std::size_t>(i)])
                             : textio::FreeTarget::real(reals[static_cast<std::size_t>(i)]));
    }
  }
  std::vector<std::uint64_t> snapshot() const {
    std::vector<std::uint64_t> out;
    for (const textio::FreeTarget& t : list) {
      if (t.kind == textio::TargetKind::Real) {
        out.push_back(std::bit_cast<std::uint64_t>(*t.realValue));
      } else {
        // Going through uint32_t keeps a negative value from being sign-extended: -1 becomes
        // 00000000ffffffff.
        out.push_back(static_cast<std::uint32_t>(*t.logicalValue));
      }
    }
    return out;
  }
  std::vector<double> reals;
  std::vector<std::int32_t> logicals;
  std::vector<textio::FreeTarget> list;
};

// Both readers ask this with their own read counter, so they stay in step only while each counts
// every read once. With a schedule of 5 (bits 0 and 2), reads 0, 2, 8 and 10 are text fields.
bool isTextFieldRead(const Setup& setup, int readNumber) {
  return setup.mixTextFields && ((setup.textFieldSchedule >> (readNumber % 8)) & 1u);
}

// Applied to the unit's diagnostics before they are compared. The reference builds its own with
// textio's functions, so equality alone need not reveal a malformed one.
void checkDiagnosticShape(const textio::Diagnostic& d) {
  int level = static_cast<int>(d.level);
  FUZZ_CHECK(level == 4 || level == 8 || level == 12, std::to_string(level));
  FUZZ_CHECK(!d.lines.empty(), "");
  for (const std::string& line : d.lines) FUZZ_CHECK(!line.empty(), "empty diagnostic line");
  const std::string suffix = "(unit=" + std::to_string(kUnitNumber) + ").";
  FUZZ_CHECK(d.lines[0].ends_with(suffix), escaped(d.lines[0]));
}

// ---------------------------------------------------------------------------
// The unit under test.

std::vector<Event> readWithUnit(int fd, const Setup& setup, std::size_t bufferSize) {
  textio::InputUnit unit(kUnitNumber, setup.rule, bufferSize);
  // On Linux, opening this path gives a new open file description that starts at offset 0,
  // although the descriptor itself stands at the end after the writes. That is why one MemoryFile
  // can serve two units; its descriptor must stay open meanwhile.
  unit.attachPath("/proc/self/fd/" + std::to_string(fd));
  Targets targets(setup);
  std::vector<Event> events;
  for (int read = 0; read < kMaxReads; ++read) {
    Event event{Event::Kind::Complete, {}, {}, {}};
    try {
      if (isTextFieldRead(setup, read)) {
        event.kind = Event::Kind::TextField;
        event.text = textio::readTextField(unit, setup.textFieldLength);
        FUZZ_CHECK(event.text.size() == setup.textFieldLength, "");
      } else {
        textio::ReadOutcome outcome = textio::readFreeFormat(
            unit, targets.list,
            setup.endOfDataBranch ? textio::EndOfData::Allowed : textio::EndOfData::Diagnosed);
        // Without the branch, running out of records has to arrive as a RunFailure, never as a
        // return value.
        FUZZ_CHECK(outcome == textio::ReadOutcome::Complete || setup.endOfDataBranch,
                   "EndOfData returned without an end-of-data branch");
        event.kind = outcome == textio::ReadOutcome::Complete ? Event::Kind::Complete
                                                              : Event::Kind::EndOfData;
        event.values = targets.snapshot();
        // 7 is the initial value of an untouched logical; a stored one must be exactly 0 or 1.
        for (std::int32_t v : targets.logicals) FUZZ_CHECK(v == 0 || v == 1 || v == 7, "");
      }
    } catch (const textio::RunFailure& failure) {
      checkDiagnosticShape(failure.diagnostic);
      event.kind = Event::Kind::Failure;
      event.diagnostic = failure.diagnostic;
    }
    events.push_back(event);
    // The final event is recorded before leaving, so the way the sequence ended is compared too.
    if (event.kind == Event::Kind::Failure || event.kind == Event::Kind::EndOfData) return events;
  }
  FUZZ_CHECK(false, "reads never came to an end");
  return events;
}

// ---------------------------------------------------------------------------
// The reference: whole records in memory, the rules applied step by step.

struct ReferenceFailure {
  textio::Diagnostic diagnostic;
};

// Holds the records and a position made of current_ and column_. Each textField or read call first
// moves to a new record, dropping whatever the previous call left on the old one. Within read,
// scan serves one target at a time, and the repeat members carry a repeated value to the targets
// after it.
class ReferenceReader {
 public:
  // Splits at line feeds and copies the records. A final line without a line feed still counts,
  // but a trailing line feed adds no empty record: "a\nb" and "a\nb\n" both give two records, "\n"
  // gives one empty record and empty data gives none.
  ReferenceReader(std::string_view data, CarriageReturnRule rule) {
    std::size_t start = 0;
    while (start < data.size()) {
      std::size_t lf = data.find('\n', start);
      std::string_view line = data.substr(start, lf == std::string_view::npos ? data.size() - start
                                                                                : lf - start);
      if (rule == CarriageReturnRule::EndsRecordData) {
        // Cuts at the first carriage return wherever it stands, so "ab\rcd" becomes "ab"; without
        // one, find returns npos and the whole line stays.
        line = line.substr(0, line.find('\r'));
      } else if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') {
        // Drops a single carriage return directly before the line feed. Others remain data,
        // including one at the end of a last line that has no line feed.
        line.remove_suffix(1);
      }
      records_.emplace_back(line);
      // Must leave here, since npos + 1 wraps to 0 and the split would start over.
      if (lf == std::string_view::npos) break;
      start = lf + 1;
    }
  }

  // Takes the next record, cut or blank-padded to the length: with length 4, "AB" gives "AB  " and
  // "ABCDEF" gives "ABCD". Running out of records is a failure here even when the end-of-data
  // branch is set.
  std::string textField(std::size_t length) {
    if (!nextRecord()) fail(textio::endOfFileDiagnostic(kUnitNumber));
    std::string field = record().substr(0, length);
    field.resize(length, ' ');
    return field;
  }

  // True: Complete; false: EndOfData.
  bool read(std::vector<textio::FreeTarget>& targets, bool endOfDataBranch) {
    endOfDataBranch_ = endOfDataBranch;
    // A comma before any value stands for a null value, so ",5" skips the first target and stores
    // 5 in the second.
    nullPending_ = true;
    // A repeat count larger than the number of remaining targets does not carry over into the next
    // read.
    repeatsLeft_ = 0;
    if (!nextRecordOrEnd()) return false;
    for (const textio::FreeTarget& target : targets) {
      if (repeatsLeft_ > 0) {
        --repeatsLeft_;
        // The saved text is converted anew for this target's kind, so "2*T" suits a Logical and
        // then fails on a Real. No scan runs while repeats are left, so the record is still the
        // one repeatColumn_ refers to.
        if (!repeatIsNull_) store(target, repeatText_, repeatColumn_);
        continue;
      }
      Step step = scan(target, false);
      // A slash completes the read; this target and those after it keep their values.
      if (step == Step::Slash) return true;
      if (step == Step::End) return false;
    }
    return true;
  }

 private:
  enum class Step { Next, Slash, End };

  const std::string& record() const { return records_[static_cast<std::size_t>(current_)]; }

  bool nextRecord() {
    // Compared as signed because current_ starts at -1. At the end the position does not move, so
    // further calls return false again.
    if (current_ + 1 >= static_cast<long>(records_.size())) return false;
    ++current_;
    column_ = 0;
    return true;
  }

  bool nextRecordOrEnd() {
    if (nextRecord()) return true;
    if (!endOfDataBranch_) fail(textio::endOfFileDiagnostic(kUnitNumber));
    return false;
  }

  [[noreturn]] static void fail(textio::Diagnostic d) { throw ReferenceFailure{std::move(d)}; }

  // The position is an index into the current record, not into the value text, so callers add the
  // column where the text begins.
  [[noreturn]] void invalidCharacter(std::size_t position) {
    const std::string& r = record();
    fail(textio::invalidCharacterDiagnostic(kUnitNumber, r[position], position,
                                            std::string_view(r).substr(0, textio::kEchoLimit)));
  }

  static bool separator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '/'; }

  // Handles the list up to the point where one target is served, a slash is met or the data ends.
  // It calls itself with afterRepeat set to read the value behind "n*", and goes no deeper because
  // a star is not searched for in that call.
  Step scan(const textio::FreeTarget& target, bool afterRepeat) {
    for (;;) {
      // Fetched again on every pass, since reaching the end of a record moves on to another.
      const std::string& r = record();
      if (column_ == r.size()) {
        // The end of a record separates like a blank and leaves nullPending_ alone, so a null can
        // span records: "1," followed by ",2" gives 1, null, 2.
        if (!nextRecordOrEnd()) return Step::End;
        continue;
      }
      char c = r[column_];
      if (c == ' ' || c == '\t') {
        ++column_;
        continue;
      }
      if (c == ',') {
        ++column_;
        // The first comma after a value merely closes it; a comma with none open is a null. In
        // "1,,2" the first comma sets nullPending_, the second returns Next with the target
        // unchanged, and the next scan finds 2.
        if (nullPending_) return Step::Next;
        nullPending_ = true;
        continue;
      }
      if (c == '/') {
        ++column_;
        return Step::Slash;
      }
      // These tests look at the first character of a value alone; the same characters further in
      // are left to the conversion. The star test catches a missing count as well as the second
      // star of "2**3".
      if (c == '"' || c == '\'') fail(textio::characterConstantDiagnostic(kUnitNumber));
      if (c == '(') fail(textio::complexConstantDiagnostic(kUnitNumber));
      if (c == '*') fail(textio::invalidRepeatDiagnostic(kUnitNumber));

      std::size_t end = column_;
      while (end < r.size() && !separator(r[end])) ++end;
      // Tested before the star is looked for, so the count and star of "n*value" count toward the
      // limit. The character reported is the first one past it.
      if (end - column_ > textio::kMaxValueText) invalidCharacter(column_ + textio::kMaxValueText);
      std::string text = r.substr(column_, end - column_);
      // In "2*3*4" the first star ends the count, and "3*4" is then passed on whole as the value
      // text.
      std::size_t star = afterRepeat ? std::string::npos : text.find('*');
      // Set for repeats too, so in "2*,5" the comma closes the repeated null instead of adding
      // another.
      nullPending_ = false;
      if (star == std::string::npos) {
        // column_ still marks the start of the text here, which store needs to place an invalid
        // character.
        store(target, text, column_);
        if (afterRepeat) {
          repeatText_ = text;
          repeatColumn_ = column_;
        }
        column_ = end;
        return Step::Next;
      }
      // For "3*1.5" the count is 3, the column moves two places to the 1, and two repeats remain
      // after the current target.
      std::int32_t count = repeatCount(text.substr(0, star), column_);
      column_ += star + 1;
      repeatsLeft_ = count - 1;
      if (column_ == r.size() || r[column_] == ',') {
        // Nothing follows the star, so the count stands for that many nulls. A comma is not
        // consumed here; the next scan takes it as the closing separator.
        repeatIsNull_ = true;
        return Step::Next;
      }
      if (r[column_] == ' ' || r[column_] == '\t') {
        ++column_;
        repeatIsNull_ = true;
        return Step::Next;
      }
      repeatIsNull_ = false;
      return scan(target, true);
    }
  }

  // Checks in a fixed order that decides the diagnostic: a non-digit first, then the 32-bit range,
  // then a count below 1. So "1.5*" fails at the point, "-3000000000*" is out of range, and "-2*",
  // "0*" and "+*" are invalid repeats.
  std::int32_t repeatCount(const std::string& text, std::size_t column) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // A long double holds every 32-bit count exactly and merely grows, to infinity if need be, on
    // a long run of digits where an integer would overflow.
    long double magnitude = 0;
    for (; i < text.size(); ++i) {
      if (text[i] < '0' || text[i] > '9') invalidCharacter(column + i);
      magnitude = magnitude * 10 + (text[i] - '0');
    }
    long double count = negative ? -magnitude : magnitude;
    if (count > std::numeric_limits<std::int32_t>::max() ||
        count < std::numeric_limits<std::int32_t>::min()) {
      fail(textio::integerOutOfRangeDiagnostic(kUnitNumber, text));
    }
    if (count < 1) fail(textio::invalidRepeatDiagnostic(kUnitNumber));
    return static_cast<std::int32_t>(count);
  }

  // Writes the target after the text has been accepted in full, so a failing value leaves it
  // unchanged.
  void store(const textio::FreeTarget& target, const std::string& text, std::size_t column) {
    if (target.kind == textio::TargetKind::Logical) {
      // Leading points are skipped and the next character alone decides: ".TRUE.", "t" and "Tx"
      // all store 1. Text made of points only is invalid.
      std::size_t i = text.find_first_not_of('.');
      if (i == std::string::npos) fail(textio::invalidLogicalDiagnostic(kUnitNumber));
      char c = text[i];
      if (c == 'T' || c == 't') {
        *target.logicalValue = 1;
      } else if (c == 'F' || c == 'f') {
        *target.logicalValue = 0;
      } else {
        fail(textio::invalidLogicalDiagnostic(kUnitNumber));
      }
      return;
    }
    double value = 0.0;
    // Uses textio's own conversion, so this path tests how values are split and assigned;
    // expectedReal is the independent judge of the number itself.
    textio::Conversion result = textio::convertReal(text, value);
    if (result.status == textio::Conversion::Status::InvalidCharacter) {
      // errorIndex counts from the start of the value text, hence the added column.
      invalidCharacter(column + result.errorIndex);
    }
    if (result.status == textio::Conversion::Status::OutOfRange) {
      fail(textio::realOutOfRangeDiagnostic(kUnitNumber, text));
    }
    *target.realValue = value;
  }

  std::vector<std::string> records_;
  // -1 means that no record has been taken yet; record() may be called only after nextRecord has
  // succeeded.
  long current_ = -1;
  std::size_t column_ = 0;
  bool endOfDataBranch_ = false;
  // True while a comma would mean a null value, that is, when no value is waiting for its
  // separator.
  bool nullPending_ = true;
  std::int32_t repeatsLeft_ = 0;
  bool repeatIsNull_ = false;
  std::string repeatText_;
  // Column of repeatText_ in the current record, kept for errors in later conversions of the same
  // text.
  std::size_t repeatColumn_ = 0;
};

// Mirrors the loop of readWithUnit; the two must classify and record events alike or compare
// reports differences that the readers did not cause.
std::vector<Event> readWithReference(std::string_view data, const Setup& setup) {
  ReferenceReader reader(data, setup.rule);
  Targets targets(setup);
  std::vector<Event> events;
  for (int read = 0; read < kMaxReads; ++read) {
    Event event{Event::Kind::Complete, {}, {}, {}};
    try {
      if (isTextFieldRead(setup, read)) {
        event.kind = Event::Kind::TextField;
        event.text = reader.textField(setup.textFieldLength);
      } else {
        bool complete = reader.read(targets.list, setup.endOfDataBranch);
        event.kind = complete ? Event::Kind::Complete : Event::Kind::EndOfData;
        event.values = targets.snapshot();
      }
    } catch (const ReferenceFailure& failure) {
      event.kind = Event::Kind::Failure;
      event.diagnostic = failure.diagnostic;
    }
    events.push_back(event);
    if (event.kind == Event::Kind::Failure || event.kind == Event::Kind::EndOfData) return events;
  }
  return events;
}

// ---------------------------------------------------------------------------
// Direct conversion of one value text, against a parse of the same grammar
// that hands the digits to strtod.

struct ExpectedConversion {
  textio::Conversion::Status status;
  // Meaningful for InvalidCharacter alone.
  std::size_t errorIndex = 0;
  std::optional<double> value;  // nullopt: too close to a range bound to tell
};

// Parses the text from left to right and returns at the first character that does not fit, so a
// bad character wins over any range error. The accepted digits are then rebuilt as a plain literal
// for strtod.
ExpectedConversion expectedReal(std::string_view text) {
  using Status = textio::Conversion::Status;
  std::size_t i = 0;
  const std::size_t n = text.size();
  // Signs and zeros may be mixed freely at the front, and a single minus anywhere among them makes
  // the value negative: "0-05" is -5.
  bool negative = false;
  while (i < n && (text[i] == '+' || text[i] == '-' || text[i] == '0')) negative |= text[i++] == '-';
  auto lower = [](char c) { return static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c); };
  if (i < n && (lower(text[i]) == 'i' || lower(text[i]) == 'n')) {
    std::string_view word = lower(text[i]) == 'i' ? "inf" : "nan";
    for (std::size_t k = 0; k < 3; ++k) {
      // A misspelt word is reported at its first letter, not at the letter that differs: "inx"
      // gives index 0. Extra text after a complete word is reported where it begins, so "-inf5"
      // gives index 4.
      if (i + k >= n || lower(text[i + k]) != word[k]) return {Status::InvalidCharacter, i, {}};
    }
    if (i + 3 != n) return {Status::InvalidCharacter, i + 3, {}};
    double inf = std::numeric_limits<double>::infinity();
    // The sign applies to infinity but is dropped for NaN, whose bits the caller does not compare.
    return {Status::Ok, 0, word == "inf" ? (negative ? -inf : inf) : std::nan("")};
  }
  std::string digits;      // significant digits, at most 17
  long integerDigits = 0;  // digits before the point, leading zeros excluded
  bool sawDigitOrPoint = i > 0;
  for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
    sawDigitOrPoint = true;
    if (digits.empty() && text[i] == '0') continue;
    // Digits past the 17th are cut without rounding but still counted, so the scale stays right:
    // an 18-digit integer becomes 0.(17 digits) times 10^18.
    if (digits.size() < 17) digits += text[i];
    ++integerDigits;
  }
  long leadingFractionZeros = 0;
  if (i < n && text[i] == '.') {
    sawDigitOrPoint = true;
    ++i;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
      if (digits.empty() && text[i] == '0') {
        // Zeros between the point and the first significant digit shift the scale: "0.0012" keeps
        // digits "12" with two zeros, which is 0.12e-2.
        ++leadingFractionZeros;
        continue;
      }
      if (digits.size() < 17) digits += text[i];
    }
  }
  long exponent = 0;
  if (i < n) {
    char c = text[i];
    // A sign may introduce the exponent without a letter: "1.5+3" is 1500.
    bool bareSign = (c == '+' || c == '-') && sawDigitOrPoint;
    bool letter = lower(c) == 'e' || lower(c) == 'd' || lower(c) == 'q';
    if (!bareSign && !letter) return {Status::InvalidCharacter, i, {}};
    ++i;
    bool exponentNegative = false;
    if (bareSign) {
      exponentNegative = c == '-';
    } else {
      while (i < n && text[i] == '0') ++i;
      // Zeros may come before the exponent's sign, so "1E0-5" has exponent -5. An exponent with no
      // digits, as in "1E", counts as 0.
      if (i < n && (text[i] == '+' || text[i] == '-')) exponentNegative = text[i++] == '-';
    }
    for (; i < n; ++i) {
      if (text[i] < '0' || text[i] > '9') return {Status::InvalidCharacter, i, {}};
      // Accumulation stops once the value reaches 100000, which keeps the long from overflowing
      // while the loop goes on looking for invalid characters.
      if (exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
    }
    if (exponentNegative) exponent = -exponent;
  }
  // Without a significant digit the result is positive zero, whatever the sign or exponent: "-0",
  // "E5" and empty text all come here.
  if (digits.empty()) return {Status::Ok, 0, 0.0};
  // 0.d1d2... * 10^(scale)
  long scale = integerDigits > 0 ? integerDigits : -leadingFractionZeros;
  long decimalExponent = scale + exponent;
  // Both limits lie well outside the range of a double, so the answer is certain without strtod.
  if (decimalExponent > 400) return {Status::OutOfRange, 0, {}};
  if (decimalExponent < -400) return {Status::OutOfRange, 0, {}};
  std::string literal = "0." + digits + "e" + std::to_string(decimalExponent);
  errno = 0;
  double magnitude = std::strtod(literal.c_str(), nullptr);
  // Twice the smallest subnormal double. Results below it, zero included, count as out of range. A
  // result equal to it may have been rounded there from either side, so no verdict is given.
  const double smallest = 0x1p-1073;
  if (std::isinf(magnitude)) return {Status::OutOfRange, 0, {}};
  if (magnitude < smallest) return {Status::OutOfRange, 0, {}};
  if (magnitude == smallest) return {Status::Ok, 0, std::nullopt};
  return {Status::Ok, 0, negative ? -magnitude : magnitude};
}

// Takes the leading bytes up to a separator, a line feed or the length limit as one value text,
// regardless of target kinds. A carriage return does not end it and so reaches the conversion as a
// character.
void checkDirectConversion(std::string_view data) {
  std::size_t end = 0;
  while (end < data.size() && end < textio::kMaxValueText && data[end] != ' ' &&
         data[end] != '\t' && data[end] != ',' && data[end] != '/' && data[end] != '\n') {
    ++end;
  }
  std::string_view text = data.substr(0, end);
  double value = -7.0;
  textio::Conversion got = textio::convertReal(text, value);
  ExpectedConversion want = expectedReal(text);
  if (want.status == textio::Conversion::Status::Ok && !want.value) {
    // At the range bound either Ok or OutOfRange is accepted, but the syntax must still have been
    // found valid.
    FUZZ_CHECK(got.status != textio::Conversion::Status::InvalidCharacter, escaped(text));
    return;
  }
  FUZZ_CHECK(got.status == want.status,
             "[" + escaped(text) + "] status " + std::to_string(static_cast<int>(got.status)) +
                 " expected " + std::to_string(static_cast<int>(want.status)));
  if (got.status == textio::Conversion::Status::InvalidCharacter) {
    FUZZ_CHECK(got.errorIndex == want.errorIndex,
               "[" + escaped(text) + "] index " + std::to_string(got.errorIndex) + " expected " +
                   std::to_string(want.errorIndex));
  }
  if (got.status == textio::Conversion::Status::Ok) {
    double w = *want.value;
    // Any NaN matches any NaN. All other results must agree bit for bit, which also tells 0.0 from
    // -0.0.
    bool same = std::isnan(w) ? std::isnan(value)
                              : std::bit_cast<std::uint64_t>(w) == std::bit_cast<std::uint64_t>(value);
    char detail[160];
    std::snprintf(detail, sizeof detail, "got %.17g expected %.17g", value, w);
    FUZZ_CHECK(same, "[" + escaped(text) + "] " + detail);
  }
}

// ---------------------------------------------------------------------------

class MemoryFile {
 public:
  explicit MemoryFile(std::string_view bytes) {
    fd_ = ::memfd_create("free-format-input", MFD_CLOEXEC);
    FUZZ_CHECK(fd_ >= 0, std::strerror(errno));
    std::size_t done = 0;
    // write may accept fewer bytes than asked, so it continues from where it stopped; a result of
    // 0 fails the check rather than looping forever.
    while (done < bytes.size()) {
      ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      FUZZ_CHECK(n > 0, std::strerror(errno));
      done += static_cast<std::size_t>(n);
    }
  }
  ~MemoryFile() { ::close(fd_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// Compares the common prefix before the lengths, so a divergence is reported at the first read
// that differs, with both events shown, rather than as a bare difference in count.
void compare(const std::vector<Event>& got, const std::vector<Event>& want, std::size_t bufferSize,
             std::string_view data) {
  std::size_t n = std::min(got.size(), want.size());
  for (std::size_t k = 0; k < n; ++k) {
    FUZZ_CHECK(sameEvent(got[k], want[k]),
               "read " + std::to_string(k) + " with buffer " + std::to_string(bufferSize) +
                   ": got " + describe(got[k]) + "; expected " + describe(want[k]) +
                   "; input [" + escaped(data) + "]");
  }
  FUZZ_CHECK(got.size() == want.size(), "read count " + std::to_string(got.size()) +
                                            " expected " + std::to_string(want.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  // Input shorter than the header is skipped; exactly seven bytes give an empty unit, which is a
  // valid case.
  if (size < kHeaderSize) return 0;
  Setup setup;
  setup.rule = (bytes[0] & 1u) ? CarriageReturnRule::OnlyBeforeLineFeed
                               : CarriageReturnRule::EndsRecordData;
  setup.endOfDataBranch = (bytes[0] & 2u) != 0;
  setup.mixTextFields = (bytes[0] & 4u) != 0;
  setup.convertDirectly = (bytes[0] & 8u) != 0;
  setup.targetCount = 1 + bytes[1] % 10;
  // Bits at or above targetCount have no effect.
  setup.logicalMask = static_cast<std::uint32_t>(bytes[2] | (bytes[3] << 8));
  setup.bufferSize = 512 + 14 * static_cast<std::size_t>(bytes[4]);
  setup.textFieldSchedule = bytes[5];
  setup.textFieldLength = 1 + static_cast<std::size_t>(bytes[6]);
  std::string_view data(reinterpret_cast<const char*>(bytes) + kHeaderSize, size - kHeaderSize);

  if (setup.convertDirectly) checkDirectConversion(data);

  // Computed once, as the expected events do not depend on the buffer size. The small buffer makes
  // refills fall inside records and values at places where the default one need not.
  const std::vector<Event> expected = readWithReference(data, setup);
  MemoryFile file(data);
  compare(readWithUnit(file.fd(), setup, setup.bufferSize), expected, setup.bufferSize, data);
  compare(readWithUnit(file.fd(), setup, textio::InputUnit::kDefaultBufferSize), expected,
          textio::InputUnit::kDefaultBufferSize, data);
  return 0;
}
