// Number texts of the text output formats, written through a pointer into
// a buffer with room to spare: the shortest text that reads back as a
// double (the text of std::to_chars without a precision), and the shortest
// plain decimal within a given distance of a value (for times converted
// back into the base they were read in).
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

namespace navsplice::formats {

// The room a writer below needs at `out`: it may store past the end of the
// text it writes (never past out + kNumberTextRoom).
inline constexpr std::size_t kNumberTextRoom = 64;

// Writes the text std::to_chars(out, out + 32, value) writes: the shortest
// that reads back as `value` ("0.1", "1e+22", "-0", "nan", "inf"), with
// the fewest characters, plain or with an exponent, closest to the value
// among those; returns its end.
char* writeShortest(char* out, double value);
// The texts of the values, each after the first preceded by `separator`;
// `out` needs kNumberTextRoom bytes of room for each. Quicker than one at a
// time: the decimals of several values are worked out side by side.
char* writeShortestList(char* out, std::span<const double> values, char separator);
// The same without separators, each text's end in ends[i].
char* writeShortestEach(char* out, std::span<const double> values, char** ends);

// Writes the decimal with the fewest decimals in [x - halfWidth, x +
// halfWidth], the one closest to x among those (ties to an even last
// digit), in plain notation ("1709251200.123", "0", "86399.5"); returns its
// end. The caller guarantees 0 <= x < 2^50, 2^-49 <= halfWidth < 0.5 and
// halfWidth at least half an ulp of x.
char* writePlainDecimalNear(char* out, double x, double halfWidth);

// Writes the digits of `value` (below 10^19); returns their end.
char* writeInteger(char* out, std::uint64_t value);

}  // namespace navsplice::formats
