// How the tests show values in failure messages.
#pragma once
#include <bit>
#include <cstdint>
#include <string>
#include <string_view>

namespace navsplice::testsupport {

// The bits of a double in hexadecimal, e.g. 0x3ff0000000000000.
inline std::string hexBits(double v) {
  static const char* digits = "0123456789abcdef";
  auto bits = std::bit_cast<std::uint64_t>(v);
  std::string s = "0x";
  for (int shift = 60; shift >= 0; shift -= 4) s += digits[(bits >> shift) & 0xf];
  return s;
}

// Text with every byte outside printable ASCII written as \xNN.
inline std::string printable(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += "0123456789abcdef"[c >> 4];
      out += "0123456789abcdef"[c & 15];
    }
  }
  return out;
}

}  // namespace navsplice::testsupport
