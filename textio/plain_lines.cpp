#include "textio/plain_lines.hpp"

#include <cstring>

#include "textio/plain_real.hpp"

namespace navsplice::textio {
namespace {

const char* skipBlanks(const char* p, const char* end) {
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  return p;
}

// The values of one line's data [p, dataEnd), or false when it is not
// exactly `width` plain values.
bool takeLineValues(const char* p, const char* dataEnd, std::size_t width,
                    const char* loadableEnd, double* values) {
  for (std::size_t c = 0; c < width; ++c) {
    p = skipBlanks(p, dataEnd);
    if (p == dataEnd) return false;
    const char* const stop = takePlainReal(p, dataEnd, loadableEnd, values[c]);
    // A comma or a slash after the value is the general reader's to take.
    if (stop == nullptr || (stop < dataEnd && *stop != ' ' && *stop != '\t')) return false;
    p = stop;
  }
  return skipBlanks(p, dataEnd) == dataEnd;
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
    // A carriage return ends the line's data.
    const auto* carriageReturn = static_cast<const char*>(
        std::memchr(line, '\r', static_cast<std::size_t>(lineFeed - line)));
    const char* const dataEnd = carriageReturn != nullptr ? carriageReturn : lineFeed;
    if (!takeLineValues(line, dataEnd, width, loadableEnd, values + taken.count * width)) break;
    taken.end = static_cast<std::size_t>(lineFeed + 1 - base);
    ++taken.count;
  }
  return taken;
}

}  // namespace navsplice::textio
