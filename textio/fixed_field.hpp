#pragma once
#include <cstdint>

namespace navsplice::textio {

// Widest Fw.d field the renderer accepts. Every field of the program is
// narrower; the limit keeps the rounded magnitude below 10^16 so that no
// field can show more than 16 significant digits.
inline constexpr int kMaxFixedWidth = 17;
inline constexpr int kMaxFixedDecimals = 8;

// Renders v as an Fw.d field into out[0..w).
// The caller guarantees 1 <= w <= kMaxFixedWidth and 0 <= d <= kMaxFixedDecimals.
// Rounding follows the exact decimal expansion of v cut after its 18th
// significant digit, halves to even; zero of either sign prints unsigned;
// NaN and Inf are left-justified; too wide a text fills the field with '*'.
void renderFixed(char* out, double v, int w, int d);

// Renders n as an Iw field into out[0..w); '*' fill when too wide.
// The caller guarantees 1 <= w <= 11.
void renderInteger(char* out, std::int32_t n, int w);

// The rounded magnitude of |v| scaled by 10^d, by the 18-digit cut rule.
// Exposed for tests. The caller guarantees |v| finite and nonzero,
// |v| * 10^d < 10^16 (renderFixed asks only for values that can fit their
// field) and 0 <= d <= kMaxFixedDecimals.
std::uint64_t roundScaledMagnitude(double v, int d);

}  // namespace navsplice::textio
