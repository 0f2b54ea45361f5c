#include "formats/number_text.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace navsplice::formats {
namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;

constexpr std::array<u128, 32> kPowersOfFive = [] {
  std::array<u128, 32> powers{};
  powers[0] = 1;
  for (std::size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 5;
  return powers;
}();

constexpr std::array<u64, 20> kPowersOfTen = [] {
  std::array<u64, 20> powers{};
  powers[0] = 1;
  for (std::size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 10;
  return powers;
}();

// floor(e * log10(2)) for |e| < 1650 (Ryu's constant: 78913 / 2^18).
constexpr int floorLog10OfPowerOfTwo(int e) { return (e * 78913) >> 18; }

// A value and an interval [low, high] about it (value - low = high -
// value), as exact multiples of 2^unit.
struct BinaryInterval {
  u64 low;
  u64 value;
  u64 high;
  int unit;
};

// digits * 10^exponent, with `count` digits.
struct Decimal {
  u64 digits;
  int exponent;
  int count;
};

// The candidates a..b and the value's digits over 10^power, truncated, as
// digits are taken off: lastRemoved the digits the last step took off,
// lastStep their count, below whether anything after them is not zero.
struct Removal {
  u64 a;
  u64 b;
  u64 digits;
  u64 lastRemoved;
  int lastStep;
  int power;
  bool below;

  // Takes `step` digits off when a multiple of 10^(power + step) lies in
  // [a, b] (a constant divisor: a multiplication).
  template <int step>
  bool tryStep(int maxPower) {
    constexpr u64 p = kPowersOfTen[step];
    // The largest multiple of p up to b is b - b % p.
    const u64 bDown = b / p;
    if (power + step > maxPower || b - bDown * p > b - a) return false;
    a = a / p + (a % p != 0 ? 1 : 0);
    b = bDown;
    below = below || lastRemoved != 0;
    const u64 kept = digits / p;
    lastRemoved = digits - kept * p;
    lastStep = step;
    digits = kept;
    power += step;
    return true;
  }
};

// The decimal with the fewest digits in the interval, the closest to the
// value among them (a tie to the even one), found in exact integers.
//
// The caller chooses q with value * 2^unit * 10^q in [10^16, 2 * 10^17),
// 5^q * high below 2^128, and s = -(unit + q) from 1 to 127. Scaled by
// 10^q, the bounds and the value are N / 2^s with N = X * 5^q, exactly.
// An interval at least an ulp of the value wide then holds an integer, so
// its candidates are the integers a..b inside it, and the shortest are the
// multiples of the largest power 10^j with one in [a, b] (at most
// `maxPower`). The multiples of that power in [a, b] have as many digits
// as each other (a multiple of 10^(j+1) between two of them would lie in
// [a, b] too); in an interval about the value the nearest of them is the
// value rounded to a multiple of 10^j (were it outside, the one on the
// other side would be outside too). The way Ryu (Ulf Adams, 2018) finds
// the shortest decimal, with 128-bit products of exact powers of five in
// place of its tables.
Decimal shortestIn(const BinaryInterval& in, int q, int maxPower) {
  const u128 power = kPowersOfFive[static_cast<std::size_t>(q)];
  const int s = -(in.unit + q);
  const u128 mask = (u128{1} << s) - 1;
  const u128 scaledValue = static_cast<u128>(in.value) * power;
  // The bounds differ from the value by a few units.
  const u128 scaledLow = scaledValue - static_cast<u128>(in.value - in.low) * power;
  const u128 scaledHigh = scaledValue + static_cast<u128>(in.high - in.value) * power;
  const auto value = static_cast<u64>(scaledValue >> s);
  const u128 valueFraction = scaledValue & mask;
  const auto b = static_cast<u64>(scaledHigh >> s);
  const u64 a = static_cast<u64>(scaledLow >> s) + ((scaledLow & mask) != 0 ? 1 : 0);

  // The largest j (there is a multiple of 10^j in [a, b] for every j up
  // to it), at most 2 + 8 + 4 + 2 + 1 = 17: a candidate has at least one of
  // the 18 digits of b.
  // Most values need every digit or all but one: one digit at a time
  // first.
  Removal removal{a, b, value, 0, 0, 0, valueFraction != 0};
  if (removal.tryStep<1>(maxPower) && removal.tryStep<1>(maxPower)) {
    removal.tryStep<8>(maxPower);
    removal.tryStep<4>(maxPower);
    removal.tryStep<2>(maxPower);
    removal.tryStep<1>(maxPower);
  }
  const int j = removal.power;
  u64 digits = removal.digits;
  // Rounded to nearest, a tie to even (bitwise, without branches: the
  // direction is as good as random).
  const u64 odd = digits & 1;
  u64 up = 0;
  if (j == 0) {
    const u128 half = u128{1} << (s - 1);
    up = static_cast<u64>(valueFraction > half) | (static_cast<u64>(valueFraction == half) & odd);
  } else {
    const u64 half = 5 * kPowersOfTen[static_cast<std::size_t>(removal.lastStep - 1)];
    up = static_cast<u64>(removal.lastRemoved > half) |
         (static_cast<u64>(removal.lastRemoved == half) &
          (static_cast<u64>(removal.below) | odd));
  }
  digits += up;
  // The value has 17 or 18 digits and a multiple of 10^j in [a, b] has as
  // many as the truncated value over 10^j, or one more; at most 17 (the
  // interval is wider than 10 about an 18-digit value, so then j >= 1).
  int count = (value >= kPowersOfTen[17] ? 18 : 17) - j;
  if (count < 1) count = 1;
  if (digits >= kPowersOfTen[static_cast<std::size_t>(count)]) ++count;
  return {digits, j - q, count};
}

// ---------------------------------------------------------------------------
// The shortest decimal of a double: Schubfach (Raffaello Giulietti, "The
// Schubfach way to render doubles", 2020; the algorithm of Java's
// Double.toString), for values from 2^-49 to below 2^53, where every power
// of ten it needs is a whole number: g = 10^e 2^(125 - floor(log2 10^e)) + 1
// exactly. It finds the decimal of 16 or 17 digits that reads back as the
// value (the one with a zero last digit when there is one: at its scale
// the interval of values that read back is narrower than ten units, so
// there is at most one; the closest to the value, ties to even, among two
// of 17 digits); its trailing zeros taken off, it is the shortest, and the
// only one of its length. The tests compare it with std::to_chars.

// g in two parts of 63 bits.
struct PowerOfTen {
  u64 high;
  u64 low;
};

constexpr std::array<PowerOfTen, 33> kScaledPowersOfTen = [] {
  std::array<PowerOfTen, 33> table{};
  u128 power = 1;
  for (PowerOfTen& entry : table) {
    int log2 = 127;
    while (((power >> log2) & 1) == 0) --log2;
    const u128 g = (power << (125 - log2)) + 1;
    entry = {static_cast<u64>(g >> 63), static_cast<u64>(g) & ((u64{1} << 63) - 1)};
    power *= 10;
  }
  return table;
}();

// a when `pick`, else b, by masks rather than a branch: where which one
// it is looks random, a branch is mispredicted half the time.
u64 select(bool pick, u64 a, u64 b) {
  const u64 mask = 0 - static_cast<u64>(pick);
  return (a & mask) | (b & ~mask);
}

u64 multiplyHigh(u64 a, u64 b) { return static_cast<u64>((static_cast<u128>(a) * b) >> 64); }

// cp g 2^-127 rounded to odd (the paper's r_o').
u64 roundedToOdd(const PowerOfTen& g, u64 cp) {
  constexpr u64 kMask63 = (u64{1} << 63) - 1;
  const u64 x1 = multiplyHigh(g.low, cp);
  const u64 y0 = g.high * cp;
  const u64 y1 = multiplyHigh(g.high, cp);
  const u64 z = (y0 >> 1) + x1;
  const u64 vbp = y1 + (z >> 63);
  return vbp | (((z & kMask63) + kMask63) >> 63);
}

// floor(log10(3/4 2^q)) and floor(log2(10^e)), Giulietti's approximations.
constexpr int floorLog10OfThreeQuartersPowerOfTwo(int q) {
  return static_cast<int>((static_cast<std::int64_t>(q) * 661971961083 - 274743187321) >> 41);
}
constexpr int floorLog2OfPowerOfTen(int e) { return (e * 217706) >> 16; }

// The shortest decimal of c 2^q (c of 53 bits, the value from 2^-49 to
// below 2^53), with its trailing zeros taken off.
Decimal shortestOfDouble(u64 c, int q) {
  const u64 out = c & 1;
  const u64 cb = c << 2;
  const u64 cbr = cb + 2;
  const bool lowerCloser = c == (u64{1} << 52);  // the double below is nearer
  const u64 cbl = lowerCloser ? cb - 1 : cb - 2;
  const int k = lowerCloser ? floorLog10OfThreeQuartersPowerOfTwo(q) : floorLog10OfPowerOfTwo(q);
  const int h = q + floorLog2OfPowerOfTen(-k) + 2;
  const PowerOfTen& g = kScaledPowersOfTen[static_cast<std::size_t>(-k)];
  const u64 vb = roundedToOdd(g, cb << h);
  const u64 vbl = roundedToOdd(g, cbl << h);
  const u64 vbr = roundedToOdd(g, cbr << h);
  const u64 s = vb >> 2;
  // Which of s and t = s + 1 (17 digits) read back as the value, and which
  // of the multiples of ten below and above s (16 digits). Chosen with
  // selects, not branches: which one it is looks random.
  const u64 t = s + 1;
  const u64 sp10 = 10 * multiplyHigh(s, u64{115292150460684698} << 4);
  const u64 tp10 = sp10 + 10;
  const bool upin = vbl + out <= sp10 << 2;
  const bool wpin = (tp10 << 2) + out <= vbr;
  const bool uin = vbl + out <= s << 2;
  const bool win = (t << 2) + out <= vbr;
  // Both s and t: the one closer to the value, a tie to the even one.
  const auto cmp = static_cast<std::int64_t>(vb - ((s + t) << 1));
  const bool closerIsS = (cmp < 0) | ((cmp == 0) & ((s & 1) == 0));
  const u64 seventeen = select(uin != win, select(uin, s, t), select(closerIsS, s, t));
  // A multiple of ten is not s or t when one of them is in, so s or t has
  // no trailing zero.
  const bool sixteen = upin != wpin;
  u64 f = select(sixteen, select(upin, sp10, tp10) / 10, seventeen);
  int exponent = k + (sixteen ? 1 : 0);
  while (f % 10 == 0) {
    f /= 10;
    ++exponent;
  }
  // Its digits: from its bit length, at most one too few.
  int count = ((64 - std::countl_zero(f)) * 1233) >> 12;
  count += f >= kPowersOfTen[static_cast<std::size_t>(count)] ? 1 : 0;
  return {f, exponent, count};
}

// ---------------------------------------------------------------------------
// Digits as text, eight at a time in a 64-bit word (first digit in the
// lowest byte): the SWAR method of Paul Khuong ("How to print integers
// really fast", 2017).
u64 eightDigits(u64 x) {
  const u64 high = x / 10000;
  const u64 low = x - high * 10000;
  const u64 merged = high | (low << 32);
  const u64 top = ((merged * 10486) >> 20) & ((u64{0x7F} << 32) | u64{0x7F});
  const u64 bottom = merged - 100 * top;
  const u64 hundreds = (bottom << 16) + top;
  u64 tens = (hundreds * 103) >> 10;
  tens &= (u64{0xF} << 48) | (u64{0xF} << 32) | (u64{0xF} << 16) | u64{0xF};
  tens += (hundreds - 10 * tens) << 8;
  return tens + 0x3030303030303030;
}

// The 17 characters of a number of up to 17 digits followed by zeros: the
// first digit, then two words of eight.
struct SeventeenDigits {
  u64 first;
  u64 middle;
  u64 last;
};

SeventeenDigits seventeenDigits(const Decimal& d) {
  const u64 padded = d.digits * kPowersOfTen[static_cast<std::size_t>(17 - d.count)];
  const u64 first = padded / kPowersOfTen[16];
  const u64 rest = padded - first * kPowersOfTen[16];
  const u64 high = rest / 100000000;
  return {'0' + first, eightDigits(high), eightDigits(rest - high * 100000000)};
}

// low >> bits, filled from high (bits from 0 to 56, a multiple of 8).
u64 shiftedDown(u64 low, u64 high, int bits) {
  // (high << 1) << (63 - bits) is high << (64 - bits), and 0 for bits == 0.
  return (low >> bits) | ((high << 1) << (63 - bits));
}

// Up to 17 characters in three words (the first in the lowest byte), then
// zero bytes; kept in registers (stored and loaded back a piece at a time,
// it would wait for each store).
struct DigitText {
  u64 words[3];

  explicit DigitText(const SeventeenDigits& digits)
      : words{digits.first | (digits.middle << 8), (digits.middle >> 56) | (digits.last << 8),
              digits.last >> 56} {}
  DigitText(u64 a, u64 b, u64 c) : words{a, b, c} {}

  // The text from character `from` on (at most 16).
  DigitText after(int from) const {
    const u64 a = from >= 16 ? words[2] : from >= 8 ? words[1] : words[0];
    const u64 b = from >= 16 ? 0 : from >= 8 ? words[2] : words[1];
    const u64 c = from >= 8 ? 0 : words[2];
    const int bits = (from % 8) * 8;
    return {shiftedDown(a, b, bits), shiftedDown(b, c, bits), c >> bits};
  }
  void store(char* out) const { std::memcpy(out, words, 24); }
};

constexpr u64 kEightZeros = 0x3030303030303030;

void storeZeros(char* out) {
  std::memcpy(out, &kEightZeros, 8);
  std::memcpy(out + 8, &kEightZeros, 8);
  std::memcpy(out + 16, &kEightZeros, 8);
}

// The decimal in plain notation; its exponent from -16 up, at most 15
// zeros before or after its digits.
char* writePlain(char* out, const Decimal& d) {
  const SeventeenDigits digits = seventeenDigits(d);
  const int point = d.count + d.exponent;  // digits before the point
  if (point <= 0) {  // "0.", zeros, the digits
    storeZeros(out);
    out[1] = '.';
    char* const first = out + 2 - point;
    first[0] = static_cast<char>(digits.first);
    std::memcpy(first + 1, &digits.middle, 8);
    std::memcpy(first + 9, &digits.last, 8);
    return first + d.count;
  }
  if (point < d.count && point <= 8) {
    // The first digit and `point` - 1 of the middle eight before the
    // point; the rest of the middle eight and the last eight after it.
    out[0] = static_cast<char>(digits.first);
    std::memcpy(out + 1, &digits.middle, 8);
    const int bits = 8 * (point - 1);
    const u64 after[2] = {shiftedDown(digits.middle, digits.last, bits), digits.last >> bits};
    std::memcpy(out + point + 1, after, 16);
    out[point] = '.';
    return out + d.count + 1;
  }
  const DigitText text(digits);
  text.store(out);
  if (point >= d.count) {  // a whole number
    storeZeros(out + d.count);
    return out + point;
  }
  text.after(point).store(out + point + 1);
  out[point] = '.';
  return out + d.count + 1;
}

// The decimal with an exponent, as to_chars writes it ("1.5e-07"); the
// exponent below 100 in magnitude.
char* writeWithExponent(char* out, const Decimal& d, int exponent10) {
  const SeventeenDigits digits = seventeenDigits(d);
  out[0] = static_cast<char>(digits.first);
  out[1] = '.';
  std::memcpy(out + 2, &digits.middle, 8);
  std::memcpy(out + 10, &digits.last, 8);
  out += d.count > 1 ? d.count + 1 : 1;
  out[0] = 'e';
  out[1] = exponent10 < 0 ? '-' : '+';
  const int magnitude = exponent10 < 0 ? -exponent10 : exponent10;
  out[2] = static_cast<char>('0' + magnitude / 10);
  out[3] = static_cast<char>('0' + magnitude % 10);
  return out + 4;
}

// A short decimal: a value that is a decimal of at most nine decimals
// (most values read from track files are) or a whole number below 10^5,
// written without the search. Clinger's fast-path argument (1990): m and
// 10^9 are exact doubles and the division is correctly rounded, so m / 10^9
// == value means the decimal m * 10^-9 reads back as value. Below 2^21,
// 10^-9 is more than two units in the last place, so no other decimal of
// nine decimals reads back as value and the shortest text has these
// digits; from 0.001 up a non-integer is shorter in plain form than with an
// exponent, and so is a whole number below 10^5, as std::to_chars chooses.
// Returns m, or 0 when the value is not one.
u64 shortDecimalDigits(double value) {
  const double magnitude = std::fabs(value);
  if (!(magnitude >= 1e-3 && magnitude < 2097152.0)) return 0;
  // Adding and taking off 2^52 rounds to a whole number (ties to even).
  const double scaled = (magnitude * 1e9 + 0x1p52) - 0x1p52;
  if (scaled / 1e9 != magnitude) return 0;
  const auto m = static_cast<u64>(scaled);
  return m % 1000000000 == 0 && m >= 100000 * u64{1000000000} ? 0 : m;
}

char* writeShortDecimal(char* out, u64 m, bool negative) {
  const u64 whole = m / 1000000000;
  const u64 fraction = m - whole * 1000000000;
  *out = '-';
  out += negative ? 1 : 0;
  // The whole part without its leading zeros ("0" below 1): in the digit
  // values, a leading zero is a zero low byte.
  const u64 wholeText = eightDigits(whole);
  const int leadingZeros = whole == 0 ? 7 : std::countr_zero(wholeText - kEightZeros) / 8;
  const u64 shown = wholeText >> (8 * leadingZeros);
  std::memcpy(out, &shown, 8);
  out += 8 - leadingZeros;
  if (fraction == 0) return out;
  // The nine decimals without their trailing zeros (zero high bytes).
  const u64 first = fraction / 100000000;
  const u64 rest = fraction - first * 100000000;
  const u64 restText = eightDigits(rest);
  out[0] = '.';
  out[1] = static_cast<char>('0' + first);
  std::memcpy(out + 2, &restText, 8);
  const int decimals = rest == 0 ? 1 : 9 - std::countl_zero(restText - kEightZeros) / 8;
  return out + 1 + decimals;
}

// A value's text worked out up to its digits, so that several values can
// be worked out side by side before their texts are written.
struct Prepared {
  enum class Kind : std::uint8_t { ShortDecimal, Decimal, Other };
  Kind kind;
  Decimal decimal;  // a short decimal: digits m (of 10^-9)
};

Prepared prepare(double value) {
  if (const u64 m = shortDecimalDigits(value)) {
    return {Prepared::Kind::ShortDecimal, {m, 0, 0}};
  }
  const auto bits = std::bit_cast<u64>(value);
  const int exponent = static_cast<int>((bits >> 52) & 0x7FF) - 1023;
  // Schubfach's range here: from 2^-49 to below 2^53, where a whole
  // number's plain text is its own digits (no other integer reads back as
  // it).
  if (exponent < -49 || exponent > 52) return {Prepared::Kind::Other, {}};
  const u64 m = (bits & ((u64{1} << 52) - 1)) | (u64{1} << 52);
  return {Prepared::Kind::Decimal, shortestOfDouble(m, exponent - 52)};
}

char* writePrepared(char* out, double value, const Prepared& prepared) {
  const bool negative = std::signbit(value);
  if (prepared.kind == Prepared::Kind::ShortDecimal) {
    return writeShortDecimal(out, prepared.decimal.digits, negative);
  }
  if (prepared.kind == Prepared::Kind::Other) {
    if (std::isnan(value)) {
      std::memcpy(out, "nan", 3);  // to_chars may say "-nan"; the sign of a NaN means nothing here
      return out + 3;
    }
    return std::to_chars(out, out + kNumberTextRoom, value).ptr;
  }
  const Decimal& d = prepared.decimal;
  *out = '-';
  out += negative ? 1 : 0;
  // The fewer characters, plain on a tie, as to_chars chooses.
  const int exponent10 = d.count - 1 + d.exponent;
  const int point = d.count + d.exponent;
  const int plainLength = point >= d.count ? point : point > 0 ? d.count + 1 : d.count + 2 - point;
  const int exponentLength = d.count + (d.count > 1 ? 1 : 0) + 4;
  return plainLength <= exponentLength ? writePlain(out, d) : writeWithExponent(out, d, exponent10);
}

}  // namespace

char* writeShortest(char* out, double value) { return writePrepared(out, value, prepare(value)); }

namespace {

// The decimals of a few values first, side by side (each is a long chain
// of dependent steps), then their texts: write(i, prepared) writes value i.
template <class Write>
void inGroups(std::span<const double> values, Write write) {
  constexpr std::size_t kAtOnce = 16;
  Prepared prepared[kAtOnce];
  for (std::size_t from = 0; from < values.size(); from += kAtOnce) {
    const std::size_t count = std::min(kAtOnce, values.size() - from);
    for (std::size_t i = 0; i < count; ++i) prepared[i] = prepare(values[from + i]);
    for (std::size_t i = 0; i < count; ++i) write(from + i, prepared[i]);
  }
}

}  // namespace

char* writeShortestList(char* out, std::span<const double> values, char separator) {
  inGroups(values, [&](std::size_t i, const Prepared& prepared) {
    if (i > 0) *out++ = separator;
    out = writePrepared(out, values[i], prepared);
  });
  return out;
}

char* writeShortestEach(char* out, std::span<const double> values, char** ends) {
  inGroups(values, [&](std::size_t i, const Prepared& prepared) {
    out = writePrepared(out, values[i], prepared);
    ends[i] = out;
  });
  return out;
}

char* writePlainDecimalNear(char* out, double x, double halfWidth) {
  if (x <= halfWidth) {  // 0 is inside, and no other whole number
    *out = '0';
    return out + 1;
  }
  const auto bits = std::bit_cast<u64>(x);
  const int exponent = static_cast<int>((bits >> 52) & 0x7FF) - 1023;
  const u64 m = (bits & ((u64{1} << 52) - 1)) | (u64{1} << 52);
  // In half ulps of x: the half width, rounded down (the interval stays
  // inside the one asked for), is at least one.
  const int unit = exponent - 53;
  const auto halfUlps = static_cast<u64>(std::ldexp(halfWidth, -unit));
  const BinaryInterval interval{2 * m - halfUlps, 2 * m, 2 * m + halfUlps, unit};
  const int q = 16 - floorLog10OfPowerOfTwo(exponent);
  // No coarser than whole numbers: "86400", not "1e+05".
  return writePlain(out, shortestIn(interval, q, q));
}

char* writeInteger(char* out, std::uint64_t value) {
  return std::to_chars(out, out + kNumberTextRoom, value).ptr;
}

}  // namespace navsplice::formats
