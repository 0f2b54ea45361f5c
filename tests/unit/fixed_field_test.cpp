// Fw.d and Iw fields: the worked renderings, named rounding scenarios, and a
// comparison with the exact reference model over seeded random values of
// every field kind the program writes.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/show.hpp"
#include "support/exact_decimal.hpp"
#include "textio/fixed_field.hpp"
#include "textio/fixed_field_inline.hpp"

namespace {

using navsplice::testsupport::hexBits;
using navsplice::testsupport::exactDecimal;
using navsplice::testsupport::fixedFieldText;
using navsplice::testsupport::fixedRoundedDigits;
using navsplice::testsupport::fromFields;
using navsplice::testsupport::HalfKind;
using navsplice::testsupport::integerFieldText;
using navsplice::textio::renderFixed;
using navsplice::textio::renderFixedField;
using navsplice::textio::renderInteger;
using navsplice::textio::roundScaledMagnitude;

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string fixed(double v, int w, int d) {
  std::string out(static_cast<std::size_t>(w), '#');
  renderFixed(out.data(), v, w, d);
  return out;
}

std::string integer(std::int32_t n, int w) {
  std::string out(static_cast<std::size_t>(w), '#');
  renderInteger(out.data(), n, w);
  return out;
}

struct FixedCase {
  int w;
  int d;
  double v;
  const char* text;
};

void expectFixedCases(const std::vector<FixedCase>& cases) {
  for (const FixedCase& c : cases) {
    EXPECT_EQ(fixed(c.v, c.w, c.d), c.text) << "F" << c.w << "." << c.d << " of " << hexBits(c.v);
    // The reference model agrees with every hand-written case.
    EXPECT_EQ(fixedFieldText(c.v, c.w, c.d), c.text)
        << "model, F" << c.w << "." << c.d << " of " << hexBits(c.v);
  }
}

// ---------------------------------------------------------------------------
// The reference model itself, on expansions that are known exactly.

TEST(ExactDecimalModel, ExpansionsOfKnownDoubles) {
  struct Case {
    double v;
    const char* digits;
    int exponent10;
  };
  const std::vector<Case> cases = {
      {0.1, "1000000000000000055511151231257827021181583404541015625", -1},
      {2.675, "267499999999999982236431605997495353221893310546875", 0},
      {0.45, "450000000000000011102230246251565404236316680908203125", -1},
      {0.0625, "625", -2},
      {1.0, "1", 0},
      {1e22, "1", 22},
      {std::ldexp(1.0, 70), "1180591620717411303424", 21},
      {std::ldexp(1.0, -10), "9765625", -4},
  };
  for (const Case& c : cases) {
    auto e = exactDecimal(c.v);
    EXPECT_EQ(e.digits, c.digits) << hexBits(c.v);
    EXPECT_EQ(e.exponent10, c.exponent10) << hexBits(c.v);
  }
  // The smallest subnormal: 4.9406564584124654...e-324 with 751 digits.
  auto tiny = exactDecimal(std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(tiny.exponent10, -324);
  EXPECT_EQ(tiny.digits.substr(0, 17), "49406564584124654");
  EXPECT_EQ(tiny.digits.size(), 751u);
  EXPECT_EQ(tiny.digits.back(), '5');
}

TEST(ExactDecimalModel, FieldTextsOfTheWorkedExamples) {
  EXPECT_EQ(fixedFieldText(2.675, 7, 2), "   2.67");
  EXPECT_EQ(fixedFieldText(0.1875, 6, 3), " 0.188");
  EXPECT_EQ(fixedFieldText(-0.0004, 8, 3), "   0.000");
  EXPECT_EQ(fixedFieldText(9.9996, 6, 3), "10.000");
  EXPECT_EQ(fixedFieldText(-kInf, 10, 7), "-Inf      ");
  EXPECT_EQ(integerFieldText(std::numeric_limits<std::int32_t>::min(), 11), "-2147483648");
}

// ---------------------------------------------------------------------------
// Worked renderings and named scenarios

TEST(FixedField, WorkedRenderings) {
  expectFixedCases({
      {9, 4, 2.5, "   2.5000"},
      {6, 3, 3.14159, " 3.142"},
      {8, 3, 0.0625, "   0.062"},
      {6, 3, 0.1875, " 0.188"},
      {7, 2, 2.675, "   2.67"},
      {6, 1, 0.45, "   0.5"},
      {8, 3, -0.0004, "   0.000"},
      {8, 3, -0.0006, "  -0.001"},
      {8, 3, -0.0, "   0.000"},
      {6, 3, 9.9996, "10.000"},
      {6, 3, 123.4, "******"},
      {10, 7, -kInf, "-Inf      "},
      {6, 1, kNaN, "NaN   "},
      {10, 7, 99.99999995, "**********"},
      // Lies above 14.205 by less than the 18-digit cut: the cut string is an
      // exact half and the even digit is kept.
      {7, 2, 14.205, "  14.20"},
  });
}

TEST(FixedField, TheDoubleOf14Point205LiesAboveTheHalfWithinTheCut) {
  auto e = exactDecimal(14.205);
  EXPECT_EQ(e.digits.substr(0, 18), "142050000000000000");
  EXPECT_GT(e.digits.size(), 18u);
}

TEST(FixedField, RoundToEven) {
  // Exact binary halves at the last decimal: odd / 2^(d+1).
  expectFixedCases({
      {8, 3, 0.0625, "   0.062"},
      {8, 3, 0.1875, "   0.188"},
      {8, 3, 0.3125, "   0.312"},
      {8, 3, -0.4375, "  -0.438"},
      {9, 2, 0.125, "     0.12"},
      {9, 2, 0.375, "     0.38"},
      {9, 2, 1000.625, "  1000.62"},
      {9, 2, -1000.875, " -1000.88"},
      {6, 1, 0.25, "   0.2"},
      {6, 1, 0.75, "   0.8"},
      {6, 1, 2.25, "   2.2"},
      {9, 4, 0.03125, "   0.0312"},
      {9, 4, 0.09375, "   0.0938"},
      {10, 7, 1.0 / 256, " 0.0039062"},
      {10, 7, 3.0 / 256, " 0.0117188"},
      {12, 7, 47.0 + 5.0 / 256, "  47.0195312"},
      {13, 7, -122.0 - 7.0 / 256, " -122.0273438"},
  });
}

TEST(FixedField, OneUlpBesideAHalfRoundsByItsSide) {
  expectFixedCases({
      {8, 3, std::nextafter(0.0625, 1.0), "   0.063"},
      {8, 3, std::nextafter(0.0625, 0.0), "   0.062"},
      {8, 3, std::nextafter(0.1875, 0.0), "   0.187"},
      {8, 3, std::nextafter(0.1875, 1.0), "   0.188"},
      {9, 2, std::nextafter(0.125, 1.0), "     0.13"},
      {6, 1, std::nextafter(0.25, 1.0), "   0.3"},
      {6, 1, std::nextafter(0.75, 0.0), "   0.7"},
  });
}

TEST(FixedField, ValuesOffTheHalfRoundByTheStoredDouble) {
  expectFixedCases({
      {7, 2, 2.675, "   2.67"},   // stored just below 2.675
      {6, 1, 0.45, "   0.5"},     // stored just above 0.45
      {7, 2, 1.005, "   1.00"},   // stored just below 1.005
      {9, 3, 1.0005, "    1.000"},  // stored just below 1.0005
      {8, 3, 0.0005, "   0.001"},   // stored just above 0.0005
  });
}

TEST(FixedField, Carrying) {
  expectFixedCases({
      {6, 3, 9.9996, "10.000"},
      {6, 3, 0.99999, " 1.000"},
      {6, 3, 9.99951171875, "10.000"},  // exact, above the half
      {6, 3, -9.99951171875, "******"},  // -10.000 needs seven columns
      {7, 2, 99.996, " 100.00"},
      {7, 2, 9999.996, "*******"},
      {7, 2, -99.996, "-100.00"},
      {7, 2, -999.996, "*******"},
      {9, 2, 999999.996, "*********"},
      {10, 7, 9.99999996, "10.0000000"},
      {10, 7, 99.99999995, "**********"},
      {12, 7, 999.99999999, "1000.0000000"},
      {13, 7, 9999.99999999, "10000.0000000"},
      {6, 1, 999.96, "1000.0"},
      {6, 1, 9999.96, "******"},
  });
}

TEST(FixedField, RoundingResultZero) {
  expectFixedCases({
      {8, 3, -0.0004, "   0.000"},
      {8, 3, -0.00049, "   0.000"},
      {8, 3, -1.0 / 2048, "   0.000"},  // 0.00048828125
      {8, 3, -0.0006, "  -0.001"},
      {6, 3, -1e-300, " 0.000"},
      {6, 3, -std::numeric_limits<double>::denorm_min(), " 0.000"},
      {9, 2, -0.004999, "     0.00"},
      {10, 7, -0.00000004, " 0.0000000"},
      {10, 7, -0.00000006, "-0.0000001"},
      {6, 0, -0.5, "    0."},  // a tie that rounds to the even digit 0
      {6, 0, 0.5, "    0."},
      {6, 0, 1.5, "    2."},
      {6, 0, -2.5, "   -2."},
  });
}

TEST(FixedField, ZeroOfEitherSign) {
  expectFixedCases({
      {6, 1, 0.0, "   0.0"},
      {6, 1, -0.0, "   0.0"},
      {13, 7, -0.0, "    0.0000000"},
      {4, 3, 0.0, ".000"},   // w = d + 1: no "0" before the point
      {4, 3, -0.0, ".000"},
      {3, 3, 0.0, "***"},    // w < d + 1
      {5, 3, 0.0, "0.000"},
  });
}

TEST(FixedField, LeadingZeroOnlyWhenItFits) {
  expectFixedCases({
      {4, 3, 0.5, ".500"},
      {5, 3, 0.5, "0.500"},
      {5, 3, -0.5, "-.500"},
      {6, 3, -0.5, "-0.500"},
      {4, 3, -0.5, "****"},
      {4, 3, 0.9996, "****"},  // rounds to 1.000, four digits and a point
      {2, 1, 0.25, ".2"},
  });
}

TEST(FixedField, NotANumberAndInfinity) {
  const double negativeNaN = -std::numeric_limits<double>::quiet_NaN();
  const double signalingPattern = fromFields(false, 0x7ff, 1);
  const double negativeNaNPayload = fromFields(true, 0x7ff, 0x12345);
  expectFixedCases({
      {6, 1, kNaN, "NaN   "},
      {6, 1, negativeNaN, "-NaN  "},
      {6, 1, signalingPattern, "NaN   "},
      {10, 7, negativeNaNPayload, "-NaN      "},
      {10, 7, kInf, "Inf       "},
      {10, 7, -kInf, "-Inf      "},
      {3, 1, kInf, "Inf"},
      {3, 1, -kInf, "***"},
      {4, 3, -kInf, "-Inf"},
      {3, 2, -kNaN, "***"},
      {2, 1, kNaN, "**"},
  });
}

TEST(FixedField, EdgesOfEveryFieldKind) {
  // The largest positive and most negative texts of each field, the values
  // just inside them, and the ones that no longer fit.
  expectFixedCases({
      {6, 1, 9999.9, "9999.9"},    {6, 1, 9999.96, "******"},  {6, 1, -999.9, "-999.9"},
      {6, 1, -999.96, "******"},   {6, 3, 99.999, "99.999"},   {6, 3, 99.9996, "******"},
      {6, 3, -9.999, "-9.999"},    {6, 3, -9.9996, "******"},  {7, 2, 9999.99, "9999.99"},
      {7, 2, 9999.996, "*******"}, {7, 2, -999.99, "-999.99"}, {7, 2, -999.996, "*******"},
      {8, 3, 9999.999, "9999.999"}, {8, 3, 9999.9996, "********"},
      {8, 3, -999.999, "-999.999"}, {8, 3, -999.9996, "********"},
      {8, 4, 999.9999, "999.9999"}, {8, 4, 999.99996, "********"},
      {8, 4, -99.9999, "-99.9999"}, {8, 4, -99.99996, "********"},
      {9, 2, 999999.99, "999999.99"}, {9, 2, 999999.996, "*********"},
      {9, 2, -99999.99, "-99999.99"}, {9, 2, -99999.996, "*********"},
      {9, 3, 99999.999, "99999.999"}, {9, 3, 99999.9996, "*********"},
      {9, 3, -9999.999, "-9999.999"}, {9, 3, -9999.9996, "*********"},
      {9, 4, 9999.9999, "9999.9999"}, {9, 4, 9999.99996, "*********"},
      {9, 4, -999.9999, "-999.9999"}, {9, 4, -999.99996, "*********"},
      {10, 7, 99.9999999, "99.9999999"}, {10, 7, 99.99999996, "**********"},
      {10, 7, -9.9999999, "-9.9999999"}, {10, 7, -9.99999996, "**********"},
      {12, 7, 9999.9999999, "9999.9999999"}, {12, 7, 9999.99999996, "************"},
      {12, 7, -999.9999999, "-999.9999999"}, {12, 7, -999.99999996, "************"},
      {13, 7, 99999.9999999, "99999.9999999"}, {13, 7, 99999.99999996, "*************"},
      {13, 7, -9999.9999999, "-9999.9999999"}, {13, 7, -9999.99999996, "*************"},
      {6, 3, 1e300, "******"},     {6, 3, -1e300, "******"},
      {13, 7, std::numeric_limits<double>::max(), "*************"},
  });
}

TEST(FixedField, TrackValuesInTheirFields) {
  expectFixedCases({
      {10, 7, 12.5, "12.5000000"},
      {12, 7, 47.25, "  47.2500000"},
      {13, 7, -122.125, " -122.1250000"},
      {9, 2, 100.0, "   100.00"},
      {8, 3, 0.0625, "   0.062"},
      {9, 3, 359.5, "  359.500"},
      {12, 7, 48.1173625, "  48.1173625"},
      {13, 7, 11.5820147, "   11.5820147"},
      {9, 2, 523.47, "   523.47"},
      {9, 3, -179.999, " -179.999"},
  });
}

TEST(IntegerField, Table) {
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  struct Case {
    int w;
    std::int32_t n;
    const char* text;
  };
  const std::vector<Case> cases = {
      {7, 1500, "   1500"},        {3, 1234, "***"},         {3, 999, "999"},
      {3, -99, "-99"},             {3, 1000, "***"},         {3, -100, "***"},
      {3, 0, "  0"},               {3, 1, "  1"},            {3, -1, " -1"},
      {7, 9999999, "9999999"},     {7, -999999, "-999999"},  {7, 10000000, "*******"},
      {7, -1000000, "*******"},    {7, 0, "      0"},        {7, kMin, "*******"},
      {7, kMax, "*******"},        {11, kMin, "-2147483648"}, {10, kMax, "2147483647"},
      {11, kMax, " 2147483647"},   {10, kMin, "**********"}, {1, 7, "7"},
      {1, -7, "*"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(integer(c.n, c.w), c.text) << "I" << c.w << " of " << c.n;
    EXPECT_EQ(integerFieldText(c.n, c.w), c.text) << "model, I" << c.w << " of " << c.n;
  }
}

TEST(IntegerField, RandomAgainstModel) {
  std::mt19937_64 random(20240611);
#ifdef NAVSPLICE_SANITIZE_BUILD
  constexpr int kCount = 20000;
#else
  constexpr int kCount = 200000;
#endif
  int failures = 0;
  for (int i = 0; i < kCount && failures < 10; ++i) {
    const auto bits = static_cast<std::uint32_t>(random());
    // Mix full-range values with small ones around the field limits.
    std::int32_t n = (i % 2 == 0) ? std::bit_cast<std::int32_t>(bits)
                                  : static_cast<std::int32_t>(bits % 20000001) - 10000000;
    for (int w = 1; w <= 11; ++w) {
      const std::string expected = integerFieldText(n, w);
      const std::string actual = integer(n, w);
      if (actual != expected) {
        ++failures;
        ADD_FAILURE() << "I" << w << " of " << n << ": " << actual << " expected " << expected;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// roundScaledMagnitude

TEST(RoundScaledMagnitude, NamedValues) {
  struct Case {
    double v;
    int d;
    std::uint64_t q;
  };
  const std::vector<Case> cases = {
      {2.5, 4, 25000},  {0.0625, 3, 62},   {0.1875, 3, 188},  {2.675, 2, 267},
      {0.45, 1, 5},     {14.205, 2, 1420}, {9.9996, 3, 10000}, {0.0004, 3, 0},
      {0.0006, 3, 1},   {-0.0006, 3, 1},   {0.5, 0, 0},       {1.5, 0, 2},
      {2.5, 0, 2},      {1e-300, 8, 0},    {123456789.0, 8, 12345678900000000},
      {4503599627370495.5, 0, 4503599627370496},  // 2^52 - 0.5: a tie, to even
      {4503599627370494.5, 0, 4503599627370494},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(roundScaledMagnitude(c.v, c.d), c.q) << hexBits(c.v) << " d=" << c.d;
  }
}

// A double near x, scaled so that |x| * 10^d stays below 10^17.
TEST(RoundScaledMagnitude, RandomAgainstModel) {
  std::mt19937_64 random(77);
#ifdef NAVSPLICE_SANITIZE_BUILD
  constexpr int kCount = 30000;
#else
  constexpr int kCount = 300000;
#endif
  int failures = 0;
  for (int i = 0; i < kCount && failures < 10; ++i) {
    const int d = static_cast<int>(random() % 9);
    const int maxIntegerDigits = 17 - d;
    double v = 0.0;
    switch (i % 4) {
      case 0: {  // an exact half at the d-th decimal: odd / 2^(d+1)
        const std::uint64_t limit = std::uint64_t{1} << std::min(52, 3 * maxIntegerDigits + d + 1);
        const std::uint64_t n = (random() % limit) | 1;
        v = std::ldexp(static_cast<double>(n), -(d + 1));
        break;
      }
      case 1: {  // the double nearest to a decimal half, and its neighbours
        const std::uint64_t k = random() % 1000000000000000ULL;
        v = static_cast<double>(2 * k + 1) / (2.0 * std::pow(10.0, d));
        const int step = static_cast<int>(random() % 5) - 2;
        for (int s = 0; s < std::abs(step); ++s) v = std::nextafter(v, step < 0 ? 0.0 : kInf);
        break;
      }
      case 2:  // log-uniform magnitudes
        v = std::pow(10.0, std::uniform_real_distribution<double>(-12.0, maxIntegerDigits - 0.01)(
                               random));
        break;
      default:  // random low bits on a random scale
        v = std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(random() % 60) - 90);
        break;
    }
    if (v == 0.0 || v * std::pow(10.0, d) >= 1e17) continue;
    if (random() % 2 == 0) v = -v;
    const std::string expected = fixedRoundedDigits(v, d);
    const std::string actual = std::to_string(roundScaledMagnitude(v, d));
    if (actual != expected) {
      ++failures;
      ADD_FAILURE() << hexBits(v) << " d=" << d << ": " << actual << " expected " << expected;
    }
  }
}

// ---------------------------------------------------------------------------
// Random comparison with the model, for every field kind of the program.

struct FieldKind {
  int w;
  int d;
};

std::ostream& operator<<(std::ostream& os, const FieldKind& f) {
  return os << "F" << f.w << "." << f.d;
}

double pow10(int k) {
  double p = 1.0;
  for (int i = 0; i < std::abs(k); ++i) p *= 10.0;
  return k < 0 ? 1.0 / p : p;
}

// Moves v by `steps` ulps (negative: towards minus infinity).
double stepUlps(double v, int steps) {
  for (int i = 0; i < std::abs(steps); ++i) v = std::nextafter(v, steps < 0 ? -kInf : kInf);
  return v;
}

// Values that probe the field: exact halves, doubles nearest to decimal
// halves and their neighbours, carries into an extra digit, the overflow
// edges on both sides, tiny values, everyday values and raw bit patterns.
class FieldValueSource {
 public:
  FieldValueSource(FieldKind kind, std::uint64_t seed) : kind_(kind), random_(seed) {
    integerDigits_ = kind.w - kind.d - 1;  // columns before the point
  }

  double next() {
    const int d = kind_.d;
    switch (random_() % 11) {
      case 10: {
        const double v = halfHiddenByCut();
        if (v != 0.0) return signed_(v);
        return signed_(uniform(0.0, pow10(integerDigits_)));
      }
      case 0: {  // exact half: odd / 2^(d+1), below 10^integerDigits
        const double limit = pow10(integerDigits_) * std::ldexp(1.0, d + 1);
        const auto n = static_cast<std::uint64_t>(uniform(0.0, limit)) | 1;
        return signed_(std::ldexp(static_cast<double>(n), -(d + 1)));
      }
      case 1:
      case 2: {  // nearest double to a decimal half (2k+1) / (2 * 10^d), +- a few ulps
        const double limit = pow10(integerDigits_ + d);
        const auto k = static_cast<std::uint64_t>(uniform(0.0, limit));
        const double half = static_cast<double>(2 * k + 1) / (2.0 * pow10(d));
        return signed_(stepUlps(half, static_cast<int>(random_() % 7) - 3));
      }
      case 3: {  // 10^p minus about half a unit of the last decimal: carries
        const int p = static_cast<int>(random_() % static_cast<std::uint64_t>(integerDigits_ + 1));
        const double delta = uniform(0.0, 1.5) * pow10(-d);
        const double v = pow10(p) - delta;
        return signed_(stepUlps(v, static_cast<int>(random_() % 5) - 2));
      }
      case 4: {  // the overflow edges: 10^(w-d-1) - half, -(10^(w-d-2) - half)
        const bool negative = random_() % 2 == 0;
        const int digits = negative ? integerDigits_ - 1 : integerDigits_;
        const double edge =
            (2.0 * pow10(digits + d) - 1.0) / (2.0 * pow10(d));  // nearest double to the edge
        const double v = stepUlps(edge, static_cast<int>(random_() % 11) - 5);
        return negative ? -v : v;
      }
      case 5: {  // tiny values, subnormals included
        const auto biased = random_() % 1000;
        return fromFields(random_() % 2 == 0, biased, random_());
      }
      case 6: {  // everyday values with a few more decimals than shown
        const int extra = 1 + static_cast<int>(random_() % 4);
        const double limit = pow10(integerDigits_ + d + extra);
        const auto k = static_cast<std::uint64_t>(uniform(0.0, limit));
        return signed_(static_cast<double>(k) / pow10(d + extra));
      }
      case 7:  // uniform in the field's range
        return signed_(uniform(0.0, pow10(integerDigits_)));
      case 8:  // log-uniform from far below to beyond the field
        return signed_(pow10(0) * std::pow(10.0, uniform(-12.0, integerDigits_ + 2.0)));
      default: {  // any bit pattern: huge values, NaN, infinities
        return std::bit_cast<double>(random_());
      }
    }
  }

 private:
  double uniform(double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random_);
  }
  double signed_(double v) { return random_() % 3 == 0 ? -v : v; }

  // A double x = M * 2^e just above a decimal half at the d-th decimal, by
  // less than the 18-digit cut: x * 10^d = M * 5^d / 2^n with n = -e - d, so
  // x lies r / 2^n units above a half when M * 5^d = 2^(n-1) + r (mod 2^n).
  // Returns 0 when the chosen exponent leaves no room for such a value.
  double halfHiddenByCut() {
    const int d = kind_.d;
    const int highest = static_cast<int>(std::floor(integerDigits_ * std::log2(10.0))) - 53;
    const int lowest = std::max(-52 - d, -62);
    const int top = std::min(highest, -d - 1);
    if (top < lowest) return 0.0;
    const int e = lowest + static_cast<int>(random_() % static_cast<std::uint64_t>(top - lowest + 1));
    const int n = -e - d;
    // Leading decimal exponent of any M * 2^e with M >= 2^52.
    const int leadMin = static_cast<int>(std::floor((52 + e) * std::log10(2.0)));
    // Offsets below rMax stay inside the cut whatever M is; r = 1 does when
    // M's leading digits are small enough.
    const double rMax = std::ldexp(1.0, n) * pow10(leadMin + d - 17);
    const auto r = 1 + static_cast<std::uint64_t>(uniform(0.0, std::max(rMax - 1.0, 0.0)));
    std::uint64_t five = 1;
    for (int i = 0; i < d; ++i) five *= 5;
    std::uint64_t inverse = five;  // Newton's iteration for 1 / 5^d mod 2^64
    for (int i = 0; i < 6; ++i) inverse *= 2 - five * inverse;
    const std::uint64_t mask = (std::uint64_t{1} << n) - 1;
    const std::uint64_t target = (std::uint64_t{1} << (n - 1)) + r;
    const std::uint64_t c = (target * inverse) & mask;
    // M = c + j * 2^n in [2^52, 2^53).
    const std::uint64_t low = std::uint64_t{1} << 52;
    const std::uint64_t jMin = c >= low ? 0 : (low - c + mask) >> n;
    const std::uint64_t jMax = ((std::uint64_t{1} << 53) - 1 - c) >> n;
    if (jMax < jMin) return 0.0;
    const std::uint64_t j = jMin + random_() % (jMax - jMin + 1);
    const std::uint64_t m = c + (j << n);
    const double x = std::ldexp(static_cast<double>(m), e);
    return x < pow10(integerDigits_) ? x : 0.0;
  }

  FieldKind kind_;
  int integerDigits_;
  std::mt19937_64 random_;
};

// The renderer specialised at compile time, for the kinds the bulk writers
// use; false for the others.
bool renderAtCompileTime(FieldKind kind, char* out, double v) {
  switch (kind.w * 16 + kind.d) {
    case 10 * 16 + 7: renderFixedField<10, 7>(out, v); return true;
    case 12 * 16 + 7: renderFixedField<12, 7>(out, v); return true;
    case 13 * 16 + 7: renderFixedField<13, 7>(out, v); return true;
    case 9 * 16 + 2: renderFixedField<9, 2>(out, v); return true;
    case 8 * 16 + 3: renderFixedField<8, 3>(out, v); return true;
    case 9 * 16 + 3: renderFixedField<9, 3>(out, v); return true;
    default: return false;
  }
}

class FixedFieldAgainstModel : public ::testing::TestWithParam<FieldKind> {};

TEST_P(FixedFieldAgainstModel, SeededRandomValues) {
  const FieldKind kind = GetParam();
#ifdef NAVSPLICE_SANITIZE_BUILD
  constexpr int kCount = 100000;
#else
  constexpr int kCount = 1000000;
#endif
  FieldValueSource source(kind, 0x5eed0000u + static_cast<std::uint64_t>(kind.w * 16 + kind.d));
  int failures = 0;
  int exactHalves = 0;
  int halvesByCut = 0;
  int overflows = 0;
  std::string actual(static_cast<std::size_t>(kind.w), '#');
  for (int i = 0; i < kCount && failures < 10; ++i) {
    const double v = source.next();
    renderFixed(actual.data(), v, kind.w, kind.d);
    HalfKind half = HalfKind::NotHalf;
    const std::string expected = fixedFieldText(v, kind.w, kind.d, &half);
    exactHalves += half == HalfKind::ExactHalf ? 1 : 0;
    halvesByCut += half == HalfKind::HalfByCut ? 1 : 0;
    overflows += (std::isfinite(v) && expected.front() == '*') ? 1 : 0;
    if (actual != expected) {
      ++failures;
      ADD_FAILURE() << kind << " of " << hexBits(v) << ": \"" << actual << "\" expected \""
                    << expected << "\"";
    }
    if (renderAtCompileTime(kind, actual.data(), v) && actual != expected) {
      ++failures;
      ADD_FAILURE() << kind << " (compile time) of " << hexBits(v) << ": \"" << actual
                    << "\" expected \"" << expected << "\"";
    }
  }
  // The values reached the cases that matter.
  EXPECT_GT(exactHalves, kCount / 50);
  EXPECT_GT(overflows, kCount / 50);
  // With one decimal the nearest double to a half is at least a fifth of an
  // ulp away from it, far more than the cut: no such case exists.
  if (kind.d >= 2) {
    EXPECT_GT(halvesByCut, kCount / 100);
  }
}

// Every width and number of decimals the renderer accepts, not only the
// program's fields: fewer values each.
TEST(FixedField, EveryAcceptedWidthAndDecimalsAgainstModel) {
  std::mt19937_64 random(8080);
#ifdef NAVSPLICE_SANITIZE_BUILD
  constexpr int kPerKind = 300;
#else
  constexpr int kPerKind = 3000;
#endif
  int failures = 0;
  for (int w = 1; w <= navsplice::textio::kMaxFixedWidth; ++w) {
    for (int d = 0; d <= navsplice::textio::kMaxFixedDecimals; ++d) {
      // Values aimed at a field with at least the point's column.
      FieldValueSource source(FieldKind{std::max(w, d + 1), d}, random());
      std::string actual(static_cast<std::size_t>(w), '#');
      for (int i = 0; i < kPerKind && failures < 10; ++i) {
        const double v = (i % 4 == 0) ? std::bit_cast<double>(random()) : source.next();
        renderFixed(actual.data(), v, w, d);
        const std::string expected = fixedFieldText(v, w, d);
        if (actual != expected) {
          ++failures;
          ADD_FAILURE() << "F" << w << "." << d << " of " << hexBits(v) << ": \"" << actual
                        << "\" expected \"" << expected << "\"";
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryFieldKind, FixedFieldAgainstModel,
                         ::testing::Values(FieldKind{6, 1}, FieldKind{6, 3}, FieldKind{7, 2},
                                           FieldKind{8, 3}, FieldKind{8, 4}, FieldKind{9, 2},
                                           FieldKind{9, 3}, FieldKind{9, 4}, FieldKind{10, 7},
                                           FieldKind{12, 7}, FieldKind{13, 7}),
                         [](const ::testing::TestParamInfo<FieldKind>& param) {
                           std::string name(1, 'F');
                           name += std::to_string(param.param.w);
                           name += '_';
                           name += std::to_string(param.param.d);
                           return name;
                         });

// ---------------------------------------------------------------------------
// The two-word writer (detail::fieldFitsTwoWords): its tables, the block
// boundaries of the rounded magnitude q, the leading blanks and the sign,
// and every shape it takes, at run time and at compile time.

using navsplice::textio::renderIntegerField;
using navsplice::textio::detail::eightDigitText;
using navsplice::textio::detail::fieldFitsTwoWords;
using navsplice::textio::detail::kTwoWordTables;

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// The first `bytes` bytes of a word in memory order.
std::string wordBytes(std::uint64_t word, int bytes) {
  char text[8];
  std::memcpy(text, &word, sizeof text);
  return std::string(text, static_cast<std::size_t>(bytes));
}

// The shapes of the two-word writer: the row fields, the report fields it
// takes, no room for the "0" (8.6 and 9.7, one integer column), and every
// count of digits above the low eight (10.7: one, 11.2: two, 12.7: three,
// 13.7: four, 14.5: five, 15.6: six, 16.7: seven).
const std::vector<FieldKind> kTwoWordShapes = {
    {10, 7}, {12, 7}, {13, 7}, {9, 2}, {8, 3}, {9, 3}, {8, 4}, {9, 4}, {8, 1}, {9, 1},
    {8, 6},  {9, 7},  {11, 2}, {14, 5}, {15, 6}, {16, 7},
};

// renderFixedField<W, D> for the shapes above.
void renderTwoWordShape(FieldKind kind, char* out, double v) {
  switch (kind.w * 16 + kind.d) {
    case 10 * 16 + 7: renderFixedField<10, 7>(out, v); return;
    case 12 * 16 + 7: renderFixedField<12, 7>(out, v); return;
    case 13 * 16 + 7: renderFixedField<13, 7>(out, v); return;
    case 9 * 16 + 2: renderFixedField<9, 2>(out, v); return;
    case 8 * 16 + 3: renderFixedField<8, 3>(out, v); return;
    case 9 * 16 + 3: renderFixedField<9, 3>(out, v); return;
    case 8 * 16 + 4: renderFixedField<8, 4>(out, v); return;
    case 9 * 16 + 4: renderFixedField<9, 4>(out, v); return;
    case 8 * 16 + 1: renderFixedField<8, 1>(out, v); return;
    case 9 * 16 + 1: renderFixedField<9, 1>(out, v); return;
    case 8 * 16 + 6: renderFixedField<8, 6>(out, v); return;
    case 9 * 16 + 7: renderFixedField<9, 7>(out, v); return;
    case 11 * 16 + 2: renderFixedField<11, 2>(out, v); return;
    case 14 * 16 + 5: renderFixedField<14, 5>(out, v); return;
    case 15 * 16 + 6: renderFixedField<15, 6>(out, v); return;
    case 16 * 16 + 7: renderFixedField<16, 7>(out, v); return;
    default: FAIL() << "no compile-time renderer for " << kind;
  }
}

// Both renderers of a shape against the model; false (and a failure) when
// either differs. The field is guarded on both sides: nothing written
// outside it.
bool expectShapeMatchesModel(FieldKind kind, double v) {
  const std::string expected = fixedFieldText(v, kind.w, kind.d);
  const auto w = static_cast<std::size_t>(kind.w);
  std::string runtime(w + 16, '#');
  std::string compileTime(w + 16, '#');
  renderFixed(runtime.data() + 8, v, kind.w, kind.d);
  renderTwoWordShape(kind, compileTime.data() + 8, v);
  const std::string guard(8, '#');
  bool same = true;
  for (const std::string* text : {&runtime, &compileTime}) {
    const bool fine = text->substr(8, w) == expected && text->substr(0, 8) == guard &&
                      text->substr(8 + w) == guard;
    if (!fine) {
      ADD_FAILURE() << kind << (text == &runtime ? "" : " (compile time)") << " of " << hexBits(v)
                    << ": \"" << *text << "\" expected \"" << guard << expected << guard << "\"";
      same = false;
    }
  }
  return same;
}

TEST(TwoWordFields, TheShapesTestedHereTakeTheTwoWordPath) {
  for (const FieldKind& kind : kTwoWordShapes) {
    EXPECT_EQ(fieldFitsTwoWords(kind.w, kind.d), kLittleEndian) << kind;
  }
  // And these do not: narrower than eight, no integer column, no decimal,
  // eight decimals, more than eight integer columns.
  for (const FieldKind kind : {FieldKind{6, 1}, FieldKind{7, 2}, FieldKind{6, 3}, FieldKind{8, 7},
                               FieldKind{8, 0}, FieldKind{17, 8}, FieldKind{11, 1},
                               FieldKind{17, 7}}) {
    EXPECT_FALSE(fieldFitsTwoWords(kind.w, kind.d)) << kind;
  }
}

TEST(TwoWordFields, FourDigitTableHoldsTheTextOfEveryNumberBelowTenThousand) {
  if (!kLittleEndian) GTEST_SKIP() << "the tables are read on little-endian machines only";
  for (unsigned x = 0; x < 10000; ++x) {
    char expected[8];
    std::snprintf(expected, sizeof expected, "%04u", x);
    ASSERT_EQ(wordBytes(kTwoWordTables.fourDigits[x], 4), expected) << x;
  }
}

TEST(TwoWordFields, EightDigitTexts) {
  if (!kLittleEndian) GTEST_SKIP() << "the tables are read on little-endian machines only";
  std::vector<std::uint64_t> values = {0,        1,        9,        10,       9999,
                                       10000,    10001,    99990000, 99999999, 12345678,
                                       87654321, 1000,     100000,   9999999,  10000000,
                                       50005000, 99989999, 20000002};
  std::mt19937_64 random(4096);
  for (int i = 0; i < 100000; ++i) values.push_back(random() % 100000000);
  for (std::uint64_t x : values) {
    char expected[16];
    std::snprintf(expected, sizeof expected, "%08llu", static_cast<unsigned long long>(x));
    ASSERT_EQ(wordBytes(eightDigitText(x), 8), expected) << x;
  }
}

TEST(TwoWordFields, AdjustTableTurnsLeadingZerosIntoBlanksAndTheSign) {
  if (!kLittleEndian) GTEST_SKIP() << "the tables are read on little-endian machines only";
  constexpr std::uint64_t kZeros = 0x3030303030303030ull;
  for (int negative = 0; negative < 2; ++negative) {
    for (int blanks = 0; blanks < 8; ++blanks) {
      std::string expected = std::string(static_cast<std::size_t>(blanks), ' ') +
                             std::string(static_cast<std::size_t>(8 - blanks), '0');
      if (negative == 1 && blanks > 0) expected[static_cast<std::size_t>(blanks - 1)] = '-';
      EXPECT_EQ(wordBytes(kZeros + kTwoWordTables.adjust[negative][blanks], 8), expected)
          << "negative " << negative << ", blanks " << blanks;
    }
  }
}

TEST(TwoWordFields, LimitTableIsTheFirstMagnitudeThatDoesNotFit) {
  for (int w = 2; w <= navsplice::textio::kMaxFixedWidth; ++w) {
    std::uint64_t p = 1;
    for (int i = 0; i < w - 2; ++i) p *= 10;
    EXPECT_EQ(kTwoWordTables.limit[w][1], p) << w;
    EXPECT_EQ(kTwoWordTables.limit[w][0], p * 10) << w;
  }
}

// The rounded magnitude q at the edges of the digit blocks: 10^8 - 1, 10^8
// and 10^8 + 1 (the split into a high part and eight low digits), 10^4 - 1
// and 10^4 (the split of eight digits into two table entries).
TEST(TwoWordFields, BlockBoundariesOfTheRoundedMagnitude) {
  expectFixedCases({
      {10, 7, 9.9999999, " 9.9999999"},      {10, 7, 10.0, "10.0000000"},
      {10, 7, 10.0000001, "10.0000001"},     {10, 7, -9.9999999, "-9.9999999"},
      {10, 7, -10.0, "**********"},          {10, 7, 0.0009999, " 0.0009999"},
      {10, 7, 0.001, " 0.0010000"},          {12, 7, 9.9999999, "   9.9999999"},
      {12, 7, 10.0, "  10.0000000"},         {12, 7, 10.0000001, "  10.0000001"},
      {12, 7, -9.9999999, "  -9.9999999"},   {12, 7, -10.0, " -10.0000000"},
      {12, 7, 0.0009999, "   0.0009999"},    {12, 7, -0.001, "  -0.0010000"},
      {13, 7, 9.9999999, "    9.9999999"},   {13, 7, 10.0, "   10.0000000"},
      {13, 7, -10.0000001, "  -10.0000001"}, {13, 7, -0.0009999, "   -0.0009999"},
      {13, 7, 0.001, "    0.0010000"},       {13, 7, 9999.9999999, " 9999.9999999"},
      {9, 2, 999999.99, "999999.99"},        {9, 2, 1000000.0, "*********"},
      {9, 2, 99.99, "    99.99"},           {9, 2, 100.0, "   100.00"},
      {9, 2, -99.99, "   -99.99"},          {9, 2, -100.0, "  -100.00"},
      {9, 3, 99999.999, "99999.999"},        {9, 3, 9.999, "    9.999"},
      {9, 3, 10.0, "   10.000"},            {9, 3, -10.0, "  -10.000"},
      {8, 3, 9999.999, "9999.999"},          {8, 3, 9.999, "   9.999"},
      {8, 3, 10.0, "  10.000"},             {8, 3, -9.999, "  -9.999"},
  });
}

// Values whose rounding carries into a new digit at every position of q --
// the double nearest to (10^p - 1/2) / 10^d and its neighbours -- and
// q = 10^p - 1, 10^p, 10^p + 1 themselves, for every p up to w - 1, both
// signs, in every two-word shape.
TEST(TwoWordFields, CarriesIntoEveryDigitPosition) {
  int failures = 0;
  for (const FieldKind& kind : kTwoWordShapes) {
    for (int p = 0; p <= kind.w - 1 && failures < 10; ++p) {
      const double unit = pow10(-kind.d);
      const double power = pow10(p);
      std::vector<double> values;
      const double half = (2.0 * power - 1.0) / (2.0 * pow10(kind.d));
      for (int step = -3; step <= 3; ++step) values.push_back(stepUlps(half, step));
      for (int k = -1; k <= 1; ++k) values.push_back((power + k) * unit);
      for (double v : values) {
        for (double signedV : {v, -v}) {
          if (!expectShapeMatchesModel(kind, signedV)) ++failures;
        }
      }
    }
  }
}

// The integer part 0: the "0" before the point when it fits, dropped for
// the sign when there is one integer column (8.6, 9.7), never there without
// an integer column (8.7, not a two-word shape).
TEST(TwoWordFields, IntegerPartZeroWithAndWithoutRoomForTheZero) {
  expectFixedCases({
      {8, 6, 0.5, "0.500000"},         {8, 6, -0.5, "-.500000"},
      {8, 6, -0.0000004, "0.000000"},  {8, 6, -0.0000006, "-.000001"},
      {8, 6, 9.5, "9.500000"},         {8, 6, -1.0, "********"},
      {8, 6, 10.0, "********"},        {8, 6, 9.9999996, "********"},
      {8, 6, -0.9999996, "********"},  {8, 6, -0.9999994, "-.999999"},
      {8, 6, 0.0, "0.000000"},         {8, 6, -0.0, "0.000000"},
      {9, 7, 0.5, "0.5000000"},        {9, 7, -0.5, "-.5000000"},
      {9, 7, -0.00000004, "0.0000000"}, {9, 7, 0.0, "0.0000000"},
      {9, 7, -0.0, "0.0000000"},       {9, 7, 9.99999994, "9.9999999"},
      {8, 7, 0.5, ".5000000"},         {8, 7, -0.5, "********"},
      {8, 7, 0.0, ".0000000"},         {8, 7, -0.00000004, ".0000000"},
      {10, 7, 0.5, " 0.5000000"},      {10, 7, -0.5, "-0.5000000"},
      {9, 2, 0.5, "     0.50"},        {9, 2, -0.5, "    -0.50"},
  });
  for (const FieldKind kind : {FieldKind{8, 6}, FieldKind{9, 7}, FieldKind{10, 7}}) {
    for (double v : {0.5, -0.5, 0.0, -0.0, -0.00000004, -0.0000006, 9.5, -1.0, 0.9999996}) {
      expectShapeMatchesModel(kind, v);
    }
  }
}

// A value that rounds to zero prints no sign, in every field of the rows;
// one that rounds to a unit of the last decimal keeps it.
TEST(TwoWordFields, NegativeValuesRoundingToZeroDropTheSign) {
  const double tiny = std::numeric_limits<double>::denorm_min();
  expectFixedCases({
      {10, 7, -0.00000004, " 0.0000000"},    {10, 7, -0.00000006, "-0.0000001"},
      {12, 7, -0.00000004, "   0.0000000"},  {12, 7, -0.00000006, "  -0.0000001"},
      {13, 7, -0.00000004, "    0.0000000"}, {13, 7, -0.00000006, "   -0.0000001"},
      {9, 2, -0.004, "     0.00"},          {9, 2, -0.006, "    -0.01"},
      {8, 3, -0.0004, "   0.000"},          {8, 3, -0.0006, "  -0.001"},
      {9, 3, -0.0004, "    0.000"},         {9, 3, -0.0006, "   -0.001"},
      {9, 3, -0.0005, "   -0.001"},  // stored just above the half
      {9, 3, -0.00049, "    0.000"},
      {12, 7, -tiny, "   0.0000000"},       {9, 2, -tiny, "     0.00"},
      {13, 7, -0.0, "    0.0000000"},      {8, 3, -0.0, "   0.000"},
  });
  for (const FieldKind& kind : kTwoWordShapes) {
    for (double v : {-0.0, -tiny, -1e-300, -0.4 * pow10(-kind.d), -0.6 * pow10(-kind.d)}) {
      expectShapeMatchesModel(kind, v);
    }
  }
}

// Every count of leading blanks: values with 1 .. (integer columns) integer
// digits, and their negatives (one digit fewer fits), in every shape.
TEST(TwoWordFields, EveryCountOfLeadingBlanks) {
  for (const FieldKind& kind : kTwoWordShapes) {
    const int integerColumns = kind.w - kind.d - 1;
    for (int digits = 1; digits <= integerColumns + 1; ++digits) {
      const double low = pow10(digits - 1);
      for (double v : {low, 7.25 * low, 10.0 * low - pow10(-kind.d)}) {
        expectShapeMatchesModel(kind, v);
        expectShapeMatchesModel(kind, -v);
      }
    }
  }
}

// The edges of the wider shapes, whose digits come in up to three blocks.
TEST(TwoWordFields, EdgesOfTheWideShapes) {
  expectFixedCases({
      {16, 7, 99999999.9999999, "99999999.9999999"},
      {16, 7, -9999999.9999999, "-9999999.9999999"},
      {16, 7, 12345678.1234567, "12345678.1234567"},
      {16, 7, 1.0, "       1.0000000"},
      {15, 6, 99999999.999999, "99999999.999999"},
      {15, 6, -1234567.5, "-1234567.500000"},
      {14, 5, 99999999.99999, "99999999.99999"},
      {14, 5, 100000000.0, "**************"},
      {11, 2, 99999999.99, "99999999.99"},
      {11, 2, -9999999.99, "-9999999.99"},
      {11, 2, -10000000.0, "***********"},
  });
}

// Every two-word shape at compile time and at run time against the model,
// on the value mix of the random comparisons above.
TEST(TwoWordFields, EveryShapeAgainstModel) {
#ifdef NAVSPLICE_SANITIZE_BUILD
  constexpr int kPerShape = 3000;
#else
  constexpr int kPerShape = 30000;
#endif
  int failures = 0;
  for (const FieldKind& kind : kTwoWordShapes) {
    FieldValueSource source(kind, 0x7770000u + static_cast<std::uint64_t>(kind.w * 16 + kind.d));
    for (int i = 0; i < kPerShape && failures < 10; ++i) {
      if (!expectShapeMatchesModel(kind, source.next())) ++failures;
    }
  }
}

// renderIntegerField<W> gives renderInteger's bytes, its single digits
// included.
template <int W>
void expectIntegerFieldMatches(std::int32_t n) {
  std::string fast(W, '#');
  renderIntegerField<W>(fast.data(), n);
  EXPECT_EQ(fast, integer(n, W)) << "I" << W << " of " << n;
  EXPECT_EQ(fast, integerFieldText(n, W)) << "model, I" << W << " of " << n;
}

TEST(IntegerField, CompileTimeWidthsMatchRenderInteger) {
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  std::vector<std::int32_t> values = {kMin, kMin + 1, kMax, kMax - 1, -100000, 100000};
  for (std::int32_t n = -1100; n <= 1100; ++n) values.push_back(n);
  for (std::int32_t n : values) {
    expectIntegerFieldMatches<1>(n);
    expectIntegerFieldMatches<2>(n);
    expectIntegerFieldMatches<3>(n);
    expectIntegerFieldMatches<7>(n);
    expectIntegerFieldMatches<11>(n);
  }
}

}  // namespace
