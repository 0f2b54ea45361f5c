#pragma once
// The common case of reading a Real value: the value text converted in the
// same pass that finds its end. Shared by the free-format reader and the
// plain-line reader, so both take exactly the same values.
#include <cstddef>

#include "textio/decimal_scan.hpp"
#include "textio/free_format.hpp"
#include "textio/real_text.hpp"

namespace navsplice::textio {

// Bytes that end a value text.
struct SeparatorTable {
  bool ends[256] = {};
  constexpr SeparatorTable() {
    ends[static_cast<unsigned char>(' ')] = true;
    ends[static_cast<unsigned char>('\t')] = true;
    ends[static_cast<unsigned char>(',')] = true;
    ends[static_cast<unsigned char>('/')] = true;
  }
};
inline constexpr SeparatorTable kSeparators;

inline bool isSeparator(char c) { return kSeparators.ends[static_cast<unsigned char>(c)]; }

// A Real value text at first, taken when it is a whole value (it ends at a
// separator or at last), not empty, not longer than kMaxValueText and in
// range; otherwise nullptr, and the general scan takes the value text and
// reports what is wrong with it. Bytes up to readableEnd (when given,
// >= last) may be loaded. Returns the end of the value text; value is
// written only when the value is taken. Inlined: it is the readers'
// innermost loop.
[[gnu::always_inline]] inline const char* takePlainReal(const char* first, const char* last,
                                                        const char* readableEnd, double& value) {
  RealLexeme lexeme;
  const char* const stop = scanRealText(first, last, lexeme, readableEnd);
  const auto length = static_cast<std::size_t>(stop - first);
  if (length == 0 || length > kMaxValueText) return nullptr;
  if (stop < last && !isSeparator(*stop)) return nullptr;
  if (realValue(lexeme, value) != Conversion::Status::Ok) return nullptr;
  return stop;
}

}  // namespace navsplice::textio
