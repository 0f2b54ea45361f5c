/*
 * Turns free-form input text into values for an ordered list of double and logical targets, and
 * reads fixed-length text lines. A scan object is made for one read. It starts on a fresh record,
 * then alternates between a quick pass over runs of plain numbers and a general scan that deals
 * with one target at a time. Both move the same scan position in the unit and keep the same comma
 * state, so either can take over where the other stops. Views of the input point into the unit's
 * buffer and must be used or copied before more input is loaded.
 */
#include "textio/free_format.hpp"

#include <algorithm>
#include <limits>
#include <string_view>

#include "textio/diagnostics.hpp"
#include "textio/plain_real.hpp"
#include "textio/real_text.hpp"

namespace navsplice::textio {
namespace {

// A value text and whether it holds an asterisk (a repeat count before it).
struct ValueText {
  std::string_view text;
  std::size_t star;  // npos when there is none
};

// The scanner state of one free-format read.
class FreeFormatScan {
 public:
  FreeFormatScan(InputUnit& unit, bool endOfDataBranch)
      : unit_(unit), endOfDataBranch_(endOfDataBranch) {}

  ReadOutcome run(std::span<const FreeTarget> targets);

 private:
  enum class Step { Next, Slash, EndOfData };

  Step dealWith(const FreeTarget& target);
  Step scanForValue(const FreeTarget& target, bool afterRepeat);
  bool nextRecordOrEnd();
  ValueText takeValueText();
  bool takeCommonReal(double& value);
  std::size_t takeCommonReals(std::span<const FreeTarget> targets, std::size_t next);
  std::int32_t repeatCount(std::string_view countText, std::uint64_t column);
  void store(const FreeTarget& target, std::string_view text, std::uint64_t column);
  [[noreturn]] void invalidCharacter(char c, std::uint64_t column);

  InputUnit& unit_;
  bool endOfDataBranch_;
  // Starts true so that a leading comma is a null. In "1,,2" the first comma only ends the 1 and
  // the second skips a target, so 2 goes to the third.
  bool nullPending_ = true;  // the comma state: the next comma yields a null value
  // Targets still to be served from the last r*v, not counting the one that took the value when it
  // was scanned.
  std::int32_t repeatsLeft_ = 0;
  bool repeatIsNull_ = false;
  // An owned copy, because the view it comes from goes stale when the buffer moves.
  std::string repeatText_;
  std::uint64_t repeatColumn_ = 0;
};

ReadOutcome FreeFormatScan::run(std::span<const FreeTarget> targets) {
  // Even an empty target list uses up one record.
  if (!nextRecordOrEnd()) return ReadOutcome::EndOfData;
  std::size_t next = 0;
  while (next < targets.size()) {
    next = takeCommonReals(targets, next);
    if (next == targets.size()) break;
    switch (dealWith(targets[next])) {
      case Step::Next:
        ++next;
        break;
      case Step::Slash:
        return ReadOutcome::Complete;
      case Step::EndOfData:
        return ReadOutcome::EndOfData;
    }
  }
  return ReadOutcome::Complete;
}

// The usual case, taken in one tight pass over the held record: plain
// numbers separated by blanks or tabs go to consecutive Real targets.
// Stops, for the general scan to go on, at anything else.
std::size_t FreeFormatScan::takeCommonReals(std::span<const FreeTarget> targets,
                                            std::size_t next) {
  // Targets owed to a repeat come first; reading on here would give them later input.
  if (repeatsLeft_ > 0) return next;
  const std::string_view held = unit_.held();
  const char* p = held.data();
  const char* const end = p + held.size();
  const bool wholeRecord = unit_.heldToRecordEnd();
  const char* const loadable = unit_.loadableEnd();
  for (; next < targets.size() && targets[next].kind == TargetKind::Real; ++next) {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    if (p == end) break;
    // A number may be cut off where the held bytes end, so unless the record's end is known, more
    // than 255 bytes must remain. The general scan loads more through window().
    if (!wholeRecord && end - p <= static_cast<std::ptrdiff_t>(kMaxValueText)) break;
    const char* const stop = takePlainReal(p, end, loadable, *targets[next].realValue);
    if (stop == nullptr) break;
    nullPending_ = false;
    p = stop;
  }
  unit_.advance(static_cast<std::size_t>(p - held.data()));
  return next;
}

bool FreeFormatScan::nextRecordOrEnd() {
  if (unit_.nextRecord()) return true;
  if (!endOfDataBranch_) raise(endOfFileDiagnostic(unit_.unitNumber()));
  return false;
}

FreeFormatScan::Step FreeFormatScan::dealWith(const FreeTarget& target) {
  // For 3*1.5 the first target is served by the scan and the next two here, with the kept text
  // converted anew for each target's kind.
  if (repeatsLeft_ > 0) {
    --repeatsLeft_;
    if (!repeatIsNull_) store(target, repeatText_, repeatColumn_);
    return Step::Next;
  }
  return scanForValue(target, false);
}

// Scans to the next value for the target. After a repeat count's asterisk
// the scan starts right there and the value found is the repeated one.
FreeFormatScan::Step FreeFormatScan::scanForValue(const FreeTarget& target, bool afterRepeat) {
  for (;;) {
    int c = unit_.peek();
    switch (c) {
      case InputUnit::kEndOfRecord:
        // A record end separates like a blank and leaves the comma state alone, so after a value a
        // comma that opens the next line is a plain separator.
        if (!nextRecordOrEnd()) return Step::EndOfData;
        continue;
      case ' ':
      case '\t':
        unit_.advance();
        continue;
      case ',':
        unit_.advance();
        if (nullPending_) return Step::Next;
        nullPending_ = true;
        continue;
      case '/':
        unit_.advance();
        return Step::Slash;
      case '"':
      case '\'':
        raise(characterConstantDiagnostic(unit_.unitNumber()));
      case '(':
        raise(complexConstantDiagnostic(unit_.unitNumber()));
      case '*':
        raise(invalidRepeatDiagnostic(unit_.unitNumber()));
      default:
        break;
    }
    // After an asterisk this shortcut is skipped, since it leaves no text to keep for the later
    // targets.
    if (!afterRepeat && target.kind == TargetKind::Real && takeCommonReal(*target.realValue)) {
      nullPending_ = false;
      return Step::Next;
    }
    std::uint64_t column = unit_.column();
    auto [text, star] = takeValueText();
    if (afterRepeat) star = std::string_view::npos;  // the repeated value is taken whole
    nullPending_ = false;
    if (star == std::string_view::npos) {
      store(target, text, column);
      if (afterRepeat) {
        repeatText_.assign(text);
        repeatColumn_ = column;
      }
      unit_.advance(text.size());
      return Step::Next;
    }
    std::int32_t count = repeatCount(text.substr(0, star), column);
    unit_.advance(star + 1);
    repeatsLeft_ = count - 1;
    int after = unit_.peek();
    if (after == InputUnit::kEndOfRecord || after == ' ' || after == '\t' || after == ',') {
      // A comma is left in place: with nullPending_ false it only ends the null repeat. So 2*,5
      // skips two targets and stores 5 in the third.
      if (after != ',' && after != InputUnit::kEndOfRecord) unit_.advance();
      repeatIsNull_ = true;
      return Step::Next;
    }
    repeatIsNull_ = false;
    Step step = scanForValue(target, true);
    if (step != Step::Next) repeatsLeft_ = 0;
    return step;
  }
}

// The value text at the scan position: up to the next blank, tab, comma or
// slash, or the record's end. The scan position is not moved.
ValueText FreeFormatScan::takeValueText() {
  // One byte more than allowed is requested, so that a text of 255 bytes can be told from a longer
  // one, which is rejected at index 255.
  std::string_view rest = unit_.window(kMaxValueText + 1);
  const std::size_t limit = std::min(rest.size(), kMaxValueText + 1);
  std::size_t n = 0;
  std::size_t star = std::string_view::npos;
  for (; n < limit && !isSeparator(rest[n]); ++n) {
    if (rest[n] == '*' && star == std::string_view::npos) star = n;
  }
  if (n > kMaxValueText) invalidCharacter(rest[kMaxValueText], unit_.column() + kMaxValueText);
  return {rest.substr(0, n), star};
}

// A plain Real value at the scan position, taken by takePlainReal.
bool FreeFormatScan::takeCommonReal(double& value) {
  const std::string_view rest = unit_.window(kMaxValueText + 1);
  const char* const stop = takePlainReal(rest.data(), rest.data() + rest.size(), nullptr, value);
  if (stop == nullptr) return false;
  unit_.advance(static_cast<std::size_t>(stop - rest.data()));
  return true;
}

std::int32_t FreeFormatScan::repeatCount(std::string_view countText, std::uint64_t column) {
  std::size_t i = 0;
  bool negative = false;
  if (i < countText.size() && (countText[i] == '+' || countText[i] == '-')) {
    negative = countText[i] == '-';
    ++i;
  }
  std::int64_t magnitude = 0;
  bool tooLarge = false;
  // Clamping at 2^32 keeps the product far from overflow while the loop goes on, so a bad
  // character after too many digits is still the one reported.
  for (; i < countText.size(); ++i) {
    char c = countText[i];
    if (c < '0' || c > '9') invalidCharacter(c, column + i);
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > std::int64_t{1} << 32) {
      tooLarge = true;
      magnitude = std::int64_t{1} << 32;
    }
  }
  std::int64_t count = negative ? -magnitude : magnitude;
  if (tooLarge || count > std::numeric_limits<std::int32_t>::max() ||
      count < std::numeric_limits<std::int32_t>::min()) {
    raise(integerOutOfRangeDiagnostic(unit_.unitNumber(), countText));
  }
  // Zero, a lone sign (its magnitude stays 0) and negative counts within 32 bits end here.
  if (count < 1) raise(invalidRepeatDiagnostic(unit_.unitNumber()));
  return static_cast<std::int32_t>(count);
}

void FreeFormatScan::store(const FreeTarget& target, std::string_view text, std::uint64_t column) {
  if (target.kind == TargetKind::Logical) {
    if (!convertLogical(text, *target.logicalValue)) {
      raise(invalidLogicalDiagnostic(unit_.unitNumber()));
    }
    return;
  }
  // A local receives the result, so a failed conversion leaves the Real target as it was.
  double value = 0.0;
  Conversion result = convertReal(text, value);
  switch (result.status) {
    case Conversion::Status::Ok:
      *target.realValue = value;
      return;
    case Conversion::Status::InvalidCharacter:
      invalidCharacter(text[result.errorIndex], column + result.errorIndex);
    case Conversion::Status::OutOfRange:
      raise(realOutOfRangeDiagnostic(unit_.unitNumber(), text));
  }
}

void FreeFormatScan::invalidCharacter(char c, std::uint64_t column) {
  raise(invalidCharacterDiagnostic(unit_.unitNumber(), c, column, unit_.recordEcho()));
}

}  // namespace

ReadOutcome readFreeFormat(InputUnit& unit, std::span<const FreeTarget> targets,
                           EndOfData endOfData) {
  // A new scan for each read, so no comma state or unfinished repeat carries over.
  FreeFormatScan scan(unit, endOfData == EndOfData::Allowed);
  return scan.run(targets);
}

std::string readTextField(InputUnit& unit, std::size_t length) {
  if (!unit.nextRecord()) raise(endOfFileDiagnostic(unit.unitNumber()));
  // The view may be longer than asked for, hence the cut below. What is left of the line is
  // skipped by the next nextRecord().
  std::string_view line = unit.window(length);
  std::string field(line.substr(0, std::min(line.size(), length)));
  field.resize(length, ' ');
  return field;
}

}  // namespace navsplice::textio
