#include "textio/plain_lines.hpp"

#include <cstdint>
#include <cstring>

#include "textio/plain_real.hpp"
#include "textio/powers_of_ten.hpp"

namespace navsplice::textio {
namespace {

// Every scan of a line's data below stops at the byte at its data end, a CR
// or an LF, without comparing positions.
const char* skipBlanks(const char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

bool endsValue(const char* p, const char* dataEnd) {
  return p == dataEnd || *p == ' ' || *p == '\t';
}

// The commonest value text, an optional sign, digits and a point, with at
// most 2^53 as its digits and at most 22 after the point: its value is one
// correctly rounded division of two exact doubles, which is the nearest
// double of its decimal value, as the general conversion gives it (a text
// without a significant digit is +0.0 there too). Returns the end of the
// text when it is such a text and is followed by a blank, a tab or the data
// end; otherwise nullptr, and the general conversion decides.
[[gnu::always_inline]] inline const char* takeShortDecimal(const char* p, const char* dataEnd,
                                                           double& value) {
  constexpr std::uint64_t kExactMantissaLimit = std::uint64_t{1} << 53;
  constexpr int kMostDigits = 19;  // any 19 digits fit in 64 bits
  constexpr int kMostFractionDigits = 22;  // 10^22 is the largest exact power
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  std::uint64_t mantissa = 0;
  int digits = 0;
  while (isDecimalDigit(*p)) {
    mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
    ++p;
    ++digits;
  }
  int fractionDigits = 0;
  if (*p == '.') {
    ++p;
    while (isDecimalDigit(*p)) {
      mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
      ++p;
      ++fractionDigits;
    }
  }
  digits += fractionDigits;
  if (digits == 0 || digits > kMostDigits || mantissa > kExactMantissaLimit ||
      fractionDigits > kMostFractionDigits ||
      !endsValue(p, dataEnd)) {
    return nullptr;
  }
  const double magnitude =
      static_cast<double>(mantissa) / kExactDoublePowersOfTen[fractionDigits];
  value = negative && mantissa != 0 ? -magnitude : magnitude;
  return p;
}

// The values of one line's data [p, dataEnd), or false when it is not
// exactly `width` plain values. The byte at dataEnd is a CR or an LF.
bool takeLineValues(const char* p, const char* dataEnd, std::size_t width,
                    const char* loadableEnd, double* values) {
  for (std::size_t c = 0; c < width; ++c) {
    p = skipBlanks(p);
    if (p == dataEnd) return false;
    if (const char* const stop = takeShortDecimal(p, dataEnd, values[c])) {
      p = stop;
      continue;
    }
    const char* const stop = takePlainReal(p, dataEnd, loadableEnd, values[c]);
    // A comma or a slash after the value is the general reader's to take.
    if (stop == nullptr || !endsValue(stop, dataEnd)) return false;
    p = stop;
  }
  return skipBlanks(p) == dataEnd;
}

}  // namespace

PlainLines takePlainLines(std::string_view text, std::size_t from, std::size_t limit,
                          std::size_t width, const char* loadableEnd, double* values,
                          std::size_t maxLines) {
  PlainLines taken{from, 0};
  const char* const base = text.data();
  const char* const textEnd = base + text.size();
  while (taken.end < limit && taken.count < maxLines) {
    const char* const line = base + taken.end;
    const auto* lineFeed = static_cast<const char*>(
        std::memchr(line, '\n', static_cast<std::size_t>(textEnd - line)));
    if (lineFeed == nullptr) break;
    // The first carriage return ends the line's data. Usually there is none
    // or one right before the LF; a line with another one does not read as
    // plain up to the LF (a CR is neither a blank nor part of a number), and
    // is tried again up to its first CR.
    double* const lineValues = values + taken.count * width;
    const char* dataEnd = lineFeed > line && lineFeed[-1] == '\r' ? lineFeed - 1 : lineFeed;
    if (!takeLineValues(line, dataEnd, width, loadableEnd, lineValues)) {
      const auto* carriageReturn = static_cast<const char*>(
          std::memchr(line, '\r', static_cast<std::size_t>(dataEnd - line)));
      if (carriageReturn == nullptr ||
          !takeLineValues(line, carriageReturn, width, loadableEnd, lineValues)) {
        break;
      }
    }
    taken.end = static_cast<std::size_t>(lineFeed + 1 - base);
    ++taken.count;
  }
  return taken;
}

}  // namespace navsplice::textio
