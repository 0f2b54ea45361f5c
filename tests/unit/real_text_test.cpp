// Value texts for Real and Logical targets: the reading rules on named
// examples, the range limits, and a comparison of random texts with the
// nearest double of the 17-digit decimal computed by the exact model.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "support/show.hpp"
#include "support/exact_decimal.hpp"
#include "support/random_real_text.hpp"
#include "textio/real_text.hpp"

namespace {

using navsplice::testsupport::hexBits;
using navsplice::testsupport::printable;
using navsplice::testsupport::nearestDouble;
using navsplice::testsupport::NearestDouble;
using navsplice::testsupport::RealTextCase;
using navsplice::testsupport::RealTextSource;
using navsplice::textio::Conversion;
using navsplice::textio::convertLogical;
using navsplice::textio::convertReal;
using navsplice::textio::RealLexeme;
using navsplice::textio::realValue;
using Status = Conversion::Status;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMax = std::numeric_limits<double>::max();
// 2^-1074, about 4.94e-324. The reader's lower limit is twice this, so it appears in expected
// values only as a factor.
constexpr double kDenormMin = std::numeric_limits<double>::denorm_min();

struct ValueCase {
  std::string text;
  double value;
};

// Converts and expects Ok with exactly these bits.
void expectValues(const std::vector<ValueCase>& cases) {
  for (const ValueCase& c : cases) {
    // A start value that no case expects, so a conversion reporting Ok without writing the target
    // is caught.
    double v = -12345.0;
    const Conversion r = convertReal(c.text, v);
    EXPECT_EQ(r.status, Status::Ok) << printable(c.text);
    // Comparing bits instead of values separates +0.0 from -0.0, which the zero cases depend on.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(v), std::bit_cast<std::uint64_t>(c.value))
        << printable(c.text) << " gave " << hexBits(v) << " expected " << hexBits(c.value);
  }
}

// ---------------------------------------------------------------------------
// Real texts

TEST(ConvertReal, NamedExamples) {
  // The exponent letter may be missing when a sign stands in its place: "1.5+3" is the digits 15
  // with decimal exponent -1 + 3 = 2, so 1500. D and Q mean the same as E.
  expectValues({
      {"1.5+3", 1500.0},
      {"1.5-3", 0.0015},
      {"1.5d-2", 0.015},
      {"2Q1", 20.0},
      {"-.5", -0.5},
      {"+-2", -2.0},
      {"1", 1.0},
      {"-1", -1.0},
      {"+1", 1.0},
      {"1.", 1.0},
      {".5", 0.5},
      {"12.5", 12.5},
      {"100.", 100.0},
      {"47.25", 47.25},
      {"-122.125", -122.125},
      {"0.1", 0.1},
      {"2.675", 2.675},
  });
}

// An exponent without digits counts as 0, so "1.5E+" is 1.5. Zeros may stand before the exponent's
// sign, as in "1E0-3", but a nonzero digit may not: "1E5-3" is among the invalid texts below.
TEST(ConvertReal, ExponentForms) {
  expectValues({
      {"1E3", 1000.0},   {"1e3", 1000.0},     {"1D3", 1000.0},   {"1d3", 1000.0},
      {"1Q3", 1000.0},   {"1q3", 1000.0},     {"1E+3", 1000.0},  {"1E-3", 0.001},
      {"1E0-3", 0.001},  {"1E00+3", 1000.0},  {"1E003", 1000.0}, {"1E-003", 0.001},
      {"1.5E", 1.5},     {"1.5E+", 1.5},      {"1.5E-", 1.5},    {"1.5+", 1.5},
      {"1.5-", 1.5},     {"1.+2", 100.0},     {"5.-1", 0.5},     {"1+0", 1.0},
      {"25-1", 2.5},     {"-25+1", -250.0},   {"1.5D+002", 150.0},
  });
}

// A sign after leading zeros still belongs to the number because no significant digit has been
// read: "0-5" is -5, whereas in "25-1" the sign starts an exponent and the value is 2.5.
TEST(ConvertReal, LeadingCharacters) {
  // '+', '-' and '0' in any number and order; one '-' makes it negative.
  expectValues({
      {"--1", -1.0},   {"-+1", -1.0},  {"+-+1", -1.0},  {"00012", 12.0},
      {"0-5", -5.0},   {"0+5", 5.0},   {"-00.25", -0.25}, {"0-0-0.5", -0.5},
      {"000.000125", 0.000125},
  });
}

// The minus sign is dropped and the exponent has no effect, however large: "0e99999" is zero, not
// out of range. A result of -0.0 would fail, as expectValues compares bits.
TEST(ConvertReal, NoSignificantDigitIsPositiveZero) {
  expectValues({
      {"0", 0.0},    {"-0", 0.0},     {".", 0.0},     {"+", 0.0},      {"-", 0.0},
      {"E5", 0.0},   {"-0.000", 0.0}, {"-.", 0.0},    {"0e99999", 0.0}, {"-0E-99999", 0.0},
      {"0.+5", 0.0}, {"-D", 0.0},     {"--00.00", 0.0},
  });
}

TEST(ConvertReal, InfinityAndNotANumber) {
  struct Case {
    const char* text;
    bool nan;
    bool negative;
  };
  // The words are accepted in any mix of case and after the same run of signs and zeros as a
  // number; one '-' makes the infinity negative.
  const std::vector<Case> cases = {
      {"inf", false, false},  {"INF", false, false}, {"-INF", false, true},
      {"InF", false, false},  {"+inf", false, false}, {"0inf", false, false},
      {"-0Inf", false, true}, {"NaN", true, false},  {"nan", true, false},
      {"NAN", true, false},   {"-nan", true, false}, {"+0nAn", true, false},
  };
  for (const Case& c : cases) {
    double v = 0.0;
    EXPECT_EQ(convertReal(c.text, v).status, Status::Ok) << c.text;
    // A NaN compares unequal to everything, itself included, so it needs its own check.
    if (c.nan) {
      EXPECT_TRUE(std::isnan(v)) << c.text;
    } else {
      EXPECT_EQ(v, c.negative ? -kInf : kInf) << c.text;
    }
  }
}

// Compares the full bit pattern with quiet_NaN(), so neither the sign in the text nor a different
// payload may show in the result.
TEST(ConvertReal, NotANumberIsPositiveWhateverTheSign) {
  for (const char* text : {"nan", "-nan", "+-NaN"}) {
    double v = 0.0;
    EXPECT_EQ(convertReal(text, v).status, Status::Ok) << text;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(v),
              std::bit_cast<std::uint64_t>(std::numeric_limits<double>::quiet_NaN()))
        << text << " gave " << hexBits(v);
  }
}

TEST(ConvertReal, InvalidCharacterAtItsIndex) {
  struct Case {
    std::string text;
    // Zero-based position of the first character that cannot continue the text.
    std::size_t index;
  };
  // In "1.5E+-3" the second sign, index 5, is the one refused. In "-infinity" the word is complete
  // after "inf", so the fault lies at index 4. Texts with a NUL are built with an explicit length,
  // because construction from a plain literal would stop at the NUL.
  const std::vector<Case> cases = {
      {"1.5x", 3},       {"1..5", 2},       {"1e5.0", 3},     {"1.5e3x", 5},
      {"1.5E+-3", 5},    {"1.5E3E2", 5}, {"1.5+3+2", 5},  {"12-3-4", 4},
      {"1E5-3", 3},      {"x", 0},          {"1'5", 1},       {"1\"", 1},
      {"1*5", 1},        {"infx", 3},       {"nan1", 3},      {"-infinity", 4},
      {"1.5Ex", 4},      {"1.5e0x", 5},     {"1.5D1.", 5},    {"5x5", 1},
      {std::string("1\0", 2), 1},           {std::string("\0", 1), 0},
      {"1\x80", 1},      {"\xff", 0},       {"1\r", 1},       {"1\v2", 1},
      {"0x10", 1},       {"1:", 1},         {"1.5.", 3},      {"..", 1},
      // An incomplete word is invalid from its first letter.
      {"inx", 0},        {"-na", 1},        {"i", 0},         {"0nan0", 4},
      {"+0INfinite", 5}, {"1nan", 1},
  };
  for (const Case& c : cases) {
    double v = 7.0;
    const Conversion r = convertReal(c.text, v);
    EXPECT_EQ(r.status, Status::InvalidCharacter) << printable(c.text);
    EXPECT_EQ(r.errorIndex, c.index) << printable(c.text);
    EXPECT_EQ(v, 7.0) << "the target must not change: " << printable(c.text);
  }
}

// The smallest subnormal, 4.94e-324, is refused although a double can hold it. Exponents such as
// 99999999999 do not fit in 32 bits and must still end as out of range instead of wrapping. In the
// last two texts the position of the digits and the exponent decide together: 1e-300 alone would
// be in range.
TEST(ConvertReal, OutOfRange) {
  const std::vector<std::string> texts = {
      "1e400", "-1e400", "1E309", "1e-400", "-1e-400", "1E99999999999", "1e-99999999999",
      "1.7976931348623159e308", "-1.7976931348623159e308", "2e308",
      // below 2^-1073 = 9.88131291682493088353...e-324
      "9.8813129168249308e-324", "4.9406564584124654e-324", "1e-324",
      // 17 digits of 2^-1073 itself lie below it
      "9.88131291682493088353e-324",
      "0.00000000000000000000000001e-300", "100000000000000000000e-344",
  };
  for (const std::string& text : texts) {
    double v = 7.0;
    EXPECT_EQ(convertReal(text, v).status, Status::OutOfRange) << text;
    EXPECT_EQ(v, 7.0) << text;
  }
}

// 1.7976931348623158e308 is larger than the largest double but below the midpoint, so it rounds
// down and is accepted; the next 17-digit value, ending in 9, lies above the midpoint and is out
// of range.
TEST(ConvertReal, LargestDoubleBounds) {
  // The midpoint between the largest double and 2^1024 is
  // 1.797693134862315807937289714053...e308.
  expectValues({
      {"1.7976931348623157e308", kMax},
      {"1.7976931348623158e308", kMax},
      {"-1.7976931348623158e308", -kMax},
      {"17976931348623157e292", kMax},
      // 17 digits are kept: the rest does not push it over the midpoint.
      {"1.79769313486231589999999e308", kMax},
      {"179769313486231580793728971405301e276", kMax},
  });
}

TEST(ConvertReal, SmallestSubnormalBounds) {
  // 2^-1073 (twice the smallest subnormal) is the smallest magnitude taken.
  const double twoTiny = 2 * kDenormMin;
  // Doubles here are whole multiples of 2^-1074, about 4.94e-324: 1.5e-323 is 3.04 of them and
  // rounds to 3, 2e-323 is 4.05 and rounds to 4. The last case gives the largest subnormal, just
  // below the smallest normal double.
  expectValues({
      {"9.8813129168249309e-324", twoTiny},
      {"1e-323", twoTiny},
      {"-9.8813129168249309e-324", -twoTiny},
      {"1.4821969375237396e-323", 3 * kDenormMin},
      {"1.5e-323", 3 * kDenormMin},
      {"2e-323", 4 * kDenormMin},
      {"2.2250738585072014e-308", std::numeric_limits<double>::min()},
      {"2.2250738585072009e-308", std::nextafter(std::numeric_limits<double>::min(), 0.0)},
  });
}

TEST(ConvertReal, MantissaTruncatedToSeventeenDigits) {
  struct Case {
    std::string text;
    std::string significant;  // the 17 digits that count
    // Power of ten that scales the 17 digits read as an integer. Of 25 integer digits 8 are
    // dropped, giving 8; with 8 zeros after the point it is -(8 + 17) = -25.
    int exponent10;
  };
  const std::vector<Case> cases = {
      {"1234567890123456789012345", "12345678901234567", 8},
      {"0.1234567890123456789012345", "12345678901234567", -17},
      {"123456789012345678901234", "12345678901234567", 7},
      {"12345678901234567.89012345", "12345678901234567", 0},
      {"0.000000001234567890123456789012345", "12345678901234567", -25},
      {"9999999999999999999999999", "99999999999999999", 8},
  };
  for (const Case& c : cases) {
    const NearestDouble expected = nearestDouble(c.significant, c.exponent10);
    // Fatal, since expected.value is used as the reference below only when the model found the
    // value in range.
    ASSERT_EQ(expected.status, NearestDouble::Status::Ok);
    double v = 0.0;
    EXPECT_EQ(convertReal(c.text, v).status, Status::Ok) << c.text;
    EXPECT_EQ(v, expected.value) << c.text << " gave " << hexBits(v);
  }
  // Above the midpoint between 1 and 1 + 2^-52 only in its 18th and later
  // digits: the kept 17 digits lie below it.
  expectValues({
      {"1.000000000000000111022303", 1.0},
      {"1.0000000000000002220446", 1.0000000000000002},
      {"1.00000000000000011102230246251566", 1.0},
  });
}

// ---------------------------------------------------------------------------
// The model of the nearest double, on cases known exactly.

TEST(NearestDoubleModel, KnownConversions) {
  // The random tests take this model as their reference, so it is checked first against values
  // known without it. Each input means digits * 10^exponent10.
  struct Case {
    const char* digits;
    int exponent10;
    double value;
  };
  const std::vector<Case> cases = {
      {"1", 0, 1.0},
      {"5", -1, 0.5},
      {"1", -1, 0.1},
      {"2675", -3, 2.675},
      {"17976931348623157", 292, kMax},
      {"22250738585072014", -324, std::numeric_limits<double>::min()},
      {"98813129168249309", -340, 2 * kDenormMin},
      {"9007199254740993", 0, 9007199254740992.0},  // a tie: to the even mantissa
      {"9007199254740995", 0, 9007199254740996.0},
  };
  for (const Case& c : cases) {
    const NearestDouble n = nearestDouble(c.digits, c.exponent10);
    EXPECT_EQ(n.status, NearestDouble::Status::Ok) << c.digits;
    EXPECT_EQ(n.value, c.value) << c.digits << "e" << c.exponent10;
  }
  // 9007199254740993 is 2^53 + 1, exactly halfway between two doubles. The model reports the even
  // one as value and sets this flag, which lets checkAgainstModel accept the other neighbour too.
  EXPECT_TRUE(nearestDouble("9007199254740993", 0).eitherNeighbour);
  EXPECT_EQ(nearestDouble("17976931348623159", 292).status, NearestDouble::Status::OutOfRange);
  EXPECT_EQ(nearestDouble("98813129168249308", -340).status, NearestDouble::Status::OutOfRange);
}

// ---------------------------------------------------------------------------
// Random texts against the model

// Checks one case; returns an empty string or the failure.
std::string checkAgainstModel(const RealTextCase& c) {
  double v = -7.5;
  const Conversion r = convertReal(c.text, v);
  // Without significant digits the only right answer is +0.0, whatever the sign or exponent; this
  // is settled before the model is asked. The bit test also refuses -0.0.
  if (c.significant.empty()) {
    if (r.status != Status::Ok || std::bit_cast<std::uint64_t>(v) != 0) {
      return "expected +0.0, got status " + std::to_string(static_cast<int>(r.status)) + " " +
             hexBits(v);
    }
    return {};
  }
  const NearestDouble expected = navsplice::testsupport::expectedConversion(c);
  // The model's value is compared as a magnitude, so the sign of the text is applied here.
  auto sign = [&](double x) { return c.negative ? -x : x; };
  // No generated text may be refused as malformed, so this is a failure whatever the model
  // expects.
  if (r.status == Status::InvalidCharacter) {
    return "invalid character at " + std::to_string(r.errorIndex);
  }
  // When eitherStatus is set, both outcomes are accepted: out of range, or the model's value with
  // the sign applied. The branch below does the same for the opposite case.
  if (expected.status == NearestDouble::Status::OutOfRange) {
    if (r.status == Status::OutOfRange) return {};
    if (expected.eitherStatus && v == sign(expected.value)) return {};
    return "expected out of range, got " + hexBits(v);
  }
  if (r.status == Status::OutOfRange) {
    if (expected.eitherStatus) return {};
    return "unexpected out of range, expected " + hexBits(sign(expected.value));
  }
  if (v == sign(expected.value) && std::signbit(v) == c.negative) return {};
  // Reached when the value is not the model's first choice; only a flagged halfway case may give
  // the other neighbour.
  if (expected.eitherNeighbour && v == sign(expected.alternative)) return {};
  return "got " + hexBits(v) + " expected " + hexBits(sign(expected.value));
}

TEST(ConvertReal, RandomTextsAgainstModel) {
  RealTextSource source(0xdec1a1);
#ifdef NAVSPLICE_SANITIZE_BUILD
  // Sanitizer builds run slower, so they take a tenth of the texts. The coverage limits at the end
  // are fractions of kCount and shrink with it.
  constexpr int kCount = 20000;
#else
  constexpr int kCount = 200000;
#endif
  int failures = 0;
  int outOfRange = 0;
  int subnormals = 0;
  int truncated = 0;
  // Stops after ten failures to keep the output short. The counters then cover fewer texts, so the
  // coverage checks at the end can fail as a consequence.
  for (int i = 0; i < kCount && failures < 10; ++i) {
    const RealTextCase c = source.next();
    const std::string problem = checkAgainstModel(c);
    if (!problem.empty()) {
      ++failures;
      ADD_FAILURE() << "\"" << printable(c.text) << "\": " << problem;
    }
    // Converted a second time because checkAgainstModel returns only a message, not the status and
    // value counted here.
    double v = 0.0;
    const Conversion r = convertReal(c.text, v);
    outOfRange += r.status == Status::OutOfRange ? 1 : 0;
    // 0x1p-1022 is the smallest normal double. Zero is excluded because it is below that bound
    // without being subnormal.
    subnormals += (r.status == Status::Ok && v != 0.0 && std::fabs(v) < 0x1p-1022) ? 1 : 0;
    truncated += c.text.find_first_of("123456789") != std::string::npos &&
                         c.significant.size() == 17
                     ? 1
                     : 0;
  }
  // The texts reached the range limits, the subnormals and the truncation.
  EXPECT_GT(outOfRange, kCount / 50);
  // With 200000 texts this asks for more than 1000 subnormals, and the other two limits for more
  // than 4000 and 10000. Without them the test could pass on texts that never touch the hard
  // cases.
  EXPECT_GT(subnormals, kCount / 200);
  EXPECT_GT(truncated, kCount / 20);
}

// Uses the same check as the test above on a different stream of texts. Ties and range limits that
// the model flags accept either outcome here as well.
TEST(ConvertReal, NearHalfwayTextsAgainstModel) {
  RealTextSource source(0x4a1f);
#ifdef NAVSPLICE_SANITIZE_BUILD
  constexpr int kCount = 5000;
#else
  constexpr int kCount = 50000;
#endif
  int failures = 0;
  for (int i = 0; i < kCount && failures < 10; ++i) {
    const RealTextCase c = source.nearHalfway();
    const std::string problem = checkAgainstModel(c);
    if (!problem.empty()) {
      ++failures;
      ADD_FAILURE() << "\"" << c.text << "\": " << problem;
    }
  }
}

// ---------------------------------------------------------------------------
// The value of a lexeme

TEST(RealValue, OfEachKindOfLexeme) {
  using Kind = RealLexeme::Kind;
  struct Case {
    RealLexeme lexeme;
    double value;
  };
  // A number stands for mantissa * 10^exponent: 125 and -1 give 12.5. With mantissa 0 both the
  // sign and the exponent are ignored, so an exponent of 999999 is still +0.0 and not out of
  // range.
  const std::vector<Case> cases = {
      {{Kind::Number, false, 125, -1}, 12.5},
      {{Kind::Number, true, 125, -1}, -12.5},
      {{Kind::Number, true, 0, 5}, 0.0},  // no significant digit: +0.0
      {{Kind::Number, false, 0, 999999}, 0.0},
      {{Kind::Number, false, 17976931348623157, 292}, kMax},
      {{Kind::Number, true, 98813129168249309, -340}, -2 * kDenormMin},
      {{Kind::Infinity, false, 0, 0}, kInf},
      {{Kind::Infinity, true, 0, 0}, -kInf},
  };
  for (const Case& c : cases) {
    double v = 7.0;
    EXPECT_EQ(realValue(c.lexeme, v), Status::Ok) << c.value;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(v), std::bit_cast<std::uint64_t>(c.value))
        << hexBits(v) << " expected " << hexBits(c.value);
  }
}

TEST(RealValue, OutOfRangeLeavesTheValue) {
  using Kind = RealLexeme::Kind;
  // The first two are one unit in the 17th digit beyond the limits accepted in the test above; the
  // others have exponents far outside what a double can hold.
  const std::vector<RealLexeme> lexemes = {
      {Kind::Number, false, 17976931348623159, 292},
      {Kind::Number, true, 98813129168249308, -340},
      {Kind::Number, false, 1, 999999},
      {Kind::Number, false, 1, -999999},
  };
  for (const RealLexeme& lexeme : lexemes) {
    double v = 7.0;
    EXPECT_EQ(realValue(lexeme, v), Status::OutOfRange) << lexeme.mantissa;
    EXPECT_EQ(v, 7.0) << lexeme.mantissa;
  }
}

// ---------------------------------------------------------------------------
// Logical texts

TEST(ConvertLogical, TruthValues) {
  struct Case {
    const char* text;
    std::int32_t value;
  };
  // Leading dots are skipped, then the first letter decides in either case and the rest is
  // ignored: "..t" and "Tfoo" are 1, "F1" is 0.
  const std::vector<Case> cases = {
      {"T", 1},      {"t", 1},  {".TRUE.", 1}, {"true", 1}, {"Fx", 0},  {".f", 0},
      {"F", 0},      {"f", 0},  {"..t", 1},    {".FALSE.", 0}, {"Tfoo", 1}, {"F1", 0},
  };
  for (const Case& c : cases) {
    std::int32_t v = 42;
    EXPECT_TRUE(convertLogical(c.text, v)) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
}

TEST(ConvertLogical, NotATruthValue) {
  // Only dots may come before the letter, so a sign or a NUL makes the text invalid, as does
  // having no letter at all. "\xd4" is 'T' with the top bit set and must not be taken for one.
  const std::vector<std::string> texts = {"1", "0", "...", ".", "", "x", "-T", "+F", "Y", "N",
                                          "\xd4", std::string("\0T", 2)};
  for (const std::string& text : texts) {
    std::int32_t v = 42;
    EXPECT_FALSE(convertLogical(text, v)) << printable(text);
    // The start value 42 is neither 0 nor 1, so a write of either truth value on failure would be
    // noticed.
    EXPECT_EQ(v, 42) << printable(text);
  }
}

}  // namespace
