// Tests of the number texts of the output formats against slow, obviously
// right references: every double's text against std::to_chars (millions of
// them: any bit pattern, the boundaries of the quick paths, the values
// tracks and differences hold), the list writers against one text at a
// time, and the plain decimals near a time against exact integer
// arithmetic. NAVSPLICE_NUMBER_TEXTS=N checks N million doubles of each
// kind instead of the default.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "formats/number_text.hpp"

namespace {

using navsplice::formats::kNumberTextRoom;
using navsplice::formats::writePlainDecimalNear;
using navsplice::formats::writeShortest;
using navsplice::formats::writeShortestEach;
using navsplice::formats::writeShortestList;

std::string shortestText(double v) {
  char text[kNumberTextRoom];
  return {text, writeShortest(text, v)};
}

// std::to_chars's text, with every NaN as "nan".
std::string referenceText(double v) {
  if (std::isnan(v)) return "nan";
  char text[64];
  return {text, std::to_chars(text, text + sizeof text, v).ptr};
}

std::size_t valuesOfEachKind() {
  if (const char* millions = std::getenv("NAVSPLICE_NUMBER_TEXTS")) {
    return static_cast<std::size_t>(std::strtoull(millions, nullptr, 10)) * 1000000;
  }
  return 1500000;
}

double fromBits(std::uint64_t bits) { return std::bit_cast<double>(bits); }

// A double with this binary exponent and these low mantissa bits.
double withExponent(int exponent, std::uint64_t fraction) {
  const auto biased = static_cast<std::uint64_t>(exponent + 1023);
  return fromBits((biased << 52) | (fraction & ((std::uint64_t{1} << 52) - 1)));
}

struct Kind {
  const char* name;
  std::function<double(std::mt19937_64&)> value;
};

// The kinds of doubles checked, each as random values.
std::vector<Kind> kinds() {
  return {
      {"any bit pattern", [](std::mt19937_64& r) { return fromBits(r()); }},
      {"any mantissa in the exponents of the tracks (2^-60 to 2^60)",
       [](std::mt19937_64& r) {
         const double v = withExponent(static_cast<int>(r() % 121) - 60, r());
         return (r() & 1) != 0 ? -v : v;
       }},
      {"mantissas next to a power of two (the lower neighbour is nearer)",
       [](std::mt19937_64& r) {
         const std::uint64_t small = r() % 8;
         const std::uint64_t top = (std::uint64_t{1} << 52) - 1;
         const std::uint64_t fraction = (r() & 1) != 0 ? small : top - small;
         return withExponent(static_cast<int>(r() % 121) - 60, fraction);
       }},
      {"short decimals: lat, lon, height, attitude, heading, hours",
       [](std::mt19937_64& r) {
         static const double scales[] = {90, 180, 5000, 10, 360, 100, 1e-3, 2097152};
         const double scale = scales[r() % 8];
         const int decimals = static_cast<int>(r() % 12);
         const double p = std::pow(10.0, decimals);
         const double v = std::round(std::uniform_real_distribution<double>(0, scale)(r) * p) / p;
         return (r() & 1) != 0 ? -v : v;
       }},
      {"differences of short decimals (draped values, OXTS minus EGI)",
       [](std::mt19937_64& r) {
         const double p = std::pow(10.0, static_cast<int>(r() % 10));
         const double a = std::round(std::uniform_real_distribution<double>(-200, 200)(r) * p) / p;
         const double b = a + std::uniform_real_distribution<double>(-1e-3, 1e-3)(r);
         return std::round(b * p) / p - a;
       }},
      {"whole numbers and their neighbours up to 2^54",
       [](std::mt19937_64& r) {
         const double v = static_cast<double>(r() >> (10 + r() % 54));
         return (r() & 1) != 0 ? v : std::nextafter(v, (r() & 2) != 0 ? 0.0 : 1e300);
       }},
  };
}

TEST(ShortestText, EveryDoubleIsTheTextOfToChars) {
  const std::size_t count = valuesOfEachKind();
  std::mt19937_64 random(20240301);
  for (const Kind& kind : kinds()) {
    SCOPED_TRACE(kind.name);
    std::size_t failures = 0;
    for (std::size_t i = 0; i < count && failures < 5; ++i) {
      const double v = kind.value(random);
      const std::string text = shortestText(v);
      const std::string expected = referenceText(v);
      if (text != expected) {
        ++failures;
        ADD_FAILURE() << std::hexfloat << v << ": " << text << " instead of " << expected;
      }
    }
  }
}

// Named boundaries: of Schubfach's range here, of the short decimals, of
// plain against exponent notation, and powers of ten.
TEST(ShortestText, BoundariesAreTheTextOfToChars) {
  std::vector<double> values = {0.0,
                                -0.0,
                                5e-324,
                                std::numeric_limits<double>::min(),
                                std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                0x1p-49,
                                0x1p-50,
                                0x1p53,
                                0x1p52,
                                9007199254740991.0,
                                9007199254740993.0,
                                1e-3,
                                2097152.0,
                                2097151.999999999,
                                99999.0,
                                100000.0,
                                100001.0,
                                1e16,
                                1e15,
                                123456789012345680.0,
                                0.1,
                                0.3,
                                2.0 / 3.0,
                                1e22,
                                1e23,
                                5e-7,
                                1.2e-5};
  for (int e = -30; e <= 30; ++e) values.push_back(std::pow(10.0, e));
  for (double v : std::vector<double>(values)) {
    for (double n : {std::nextafter(v, 0.0), std::nextafter(v, 1e300), -v}) values.push_back(n);
  }
  for (double v : values) EXPECT_EQ(shortestText(v), referenceText(v)) << std::hexfloat << v;
  EXPECT_EQ(shortestText(std::nan("")), "nan");
  EXPECT_EQ(shortestText(-std::nan("")), "nan");
}

TEST(ShortestText, ListsAreTheTextsOneAfterAnother) {
  std::mt19937_64 random(7);
  const std::vector<Kind> all = kinds();
  for (int round = 0; round < 20000; ++round) {
    std::vector<double> values(random() % 40);
    for (double& v : values) v = all[random() % all.size()].value(random);
    std::string expected;
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i > 0) expected += ';';
      expected += shortestText(values[i]);
    }
    std::vector<char> out(values.size() * kNumberTextRoom + 1);
    char* end = writeShortestList(out.data(), values, ';');
    ASSERT_EQ(std::string(out.data(), end), expected);
    std::vector<char*> each(values.size());
    end = writeShortestEach(out.data(), values, each.data());
    std::string joined;
    char* from = out.data();
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i > 0) joined += ';';
      joined.append(from, each[i]);
      from = each[i];
    }
    ASSERT_EQ(joined, expected);
    ASSERT_EQ(end, from);
  }
}

// ---------------------------------------------------------------------------
// Plain decimals near a time, modelled in exact integers: x and the half
// width h are whole multiples of 2^-50 (x from 1 to below 2^31); the
// candidates with d decimals are the D with |D 2^50 - X 10^d| <= H 10^d.

using Int = __int128;

struct Exact {
  Int x;  // x * 2^50
  Int h;  // h * 2^50
};

std::string modelPlainNear(const Exact& e) {
  const Int one = Int{1} << 50;
  Int scale = 1;
  for (int d = 0; d <= 13; ++d, scale *= 10) {
    const Int target = e.x * scale;  // the value times 10^d, over 2^50
    const Int low = target - e.h * scale;
    const Int high = target + e.h * scale;
    const Int first = (low + one - 1) / one;  // low > 0: no rounding of negatives
    const Int last = high / one;
    if (first > last) continue;
    // The nearest whole D to target / 2^50, moved into [first, last]; a tie
    // to even.
    Int nearest = target / one;
    const Int rest = target - nearest * one;
    if (2 * rest > one || (2 * rest == one && nearest % 2 != 0)) ++nearest;
    if (nearest < first) nearest = first;
    if (nearest > last) nearest = last;
    std::string digits;
    for (Int n = nearest; n > 0 || digits.size() <= static_cast<std::size_t>(d); n /= 10) {
      digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(n % 10)));
    }
    if (d > 0) digits.insert(digits.end() - d, '.');
    return digits;
  }
  return "(more than 13 decimals)";
}

TEST(PlainDecimalNear, TheFewestDecimalsClosestToTheValue) {
  std::mt19937_64 random(11);
  std::size_t checked = 0;
  for (int i = 0; i < 400000; ++i) {
    // x from 1 to below 2^31 with 1 to 53 significant bits, so that short
    // decimals and exact halves come up often.
    const Int raw = (static_cast<Int>(random() % (std::uint64_t{1} << 31)) << 50) |
                    static_cast<Int>(random() & ((std::uint64_t{1} << 50) - 1));
    if (raw < (Int{1} << 50)) continue;
    int length = 0;
    while ((raw >> length) != 0) ++length;
    const int bits = 1 + static_cast<int>(random() % 53);
    const int cleared = std::max(0, length - bits);
    const Int xScaled = raw >> cleared << cleared;
    const double x = std::ldexp(static_cast<double>(xScaled), -50);  // exact: 53 bits at most
    const double ulp = std::ldexp(1.0, std::ilogb(x) - 52);
    const double hChosen = std::ldexp(1.0, -static_cast<int>(random() % 40) - 2);
    const double h = std::max(hChosen, ulp / 2);
    char text[kNumberTextRoom];
    const std::string got(text, writePlainDecimalNear(text, x, h));
    const std::string expected = modelPlainNear({xScaled, static_cast<Int>(std::ldexp(h, 50))});
    if (expected.front() == '(') continue;
    ++checked;
    ASSERT_EQ(got, expected) << std::hexfloat << "x " << x << " h " << h;
  }
  EXPECT_GT(checked, 100000u);
}

TEST(PlainDecimalNear, TimesReadWithFewDecimalsComeBackAsTheyWereRead) {
  struct Case {
    double x;
    double h;
    const char* text;
  };
  const Case cases[] = {
      {1718296200.137016, 1.2e-7, "1718296200.137016"},  // Unix seconds, half an ulp
      {59400.137, 1e-10, "59400.137"},                   // seconds of the day
      {86400.0, 1e-10, "86400"},                         // not "1e+05"
      {0.0, 1e-10, "0"},
      {5e-11, 1e-10, "0"},  // within the half width of 0
      {0.6, 0.45, "1"},     // the one whole number inside
      {405018.137 + 1e-7, 2.4e-7, "405018.137"},  // GPS week seconds, rounded once
  };
  for (const Case& c : cases) {
    char text[kNumberTextRoom];
    EXPECT_EQ(std::string(text, writePlainDecimalNear(text, c.x, c.h)), c.text) << c.x;
  }
}

}  // namespace
