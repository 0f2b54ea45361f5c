// The value-text lexer on its own: what it makes of each form of the
// grammar and where it stops, and its two entries compared. The common path
// scans a value inside a longer buffer and may load bytes past the value
// (runs of digits are taken eight bytes at a time): it must never use them,
// and it must make of every value text exactly what the general path makes
// of the same text on its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/random_real_text.hpp"
#include "support/show.hpp"
#include "textio/decimal_scan.hpp"

namespace navsplice::textio {
namespace {

using testsupport::printable;
using Kind = RealLexeme::Kind;

struct Scanned {
  std::ptrdiff_t stop;
  RealLexeme lexeme;
};

Scanned scan(const std::string& buffer, std::size_t length, bool allowLoadsPastEnd) {
  RealLexeme lexeme;
  const char* first = buffer.data();
  const char* readable = allowLoadsPastEnd ? first + buffer.size() : nullptr;
  const char* stop = scanRealText(first, first + length, lexeme, readable);
  return {stop - first, lexeme};
}

// Empty when the two scans agree in every field, else what differs.
std::string difference(const Scanned& a, const Scanned& b) {
  if (a.stop != b.stop) return "stop " + std::to_string(a.stop) + " vs " + std::to_string(b.stop);
  if (a.lexeme.kind != b.lexeme.kind) return "kind";
  if (a.lexeme.negative != b.lexeme.negative) return "sign";
  if (a.lexeme.mantissa != b.lexeme.mantissa) {
    return "mantissa " + std::to_string(a.lexeme.mantissa) + " vs " +
           std::to_string(b.lexeme.mantissa);
  }
  if (a.lexeme.exponent10 != b.lexeme.exponent10) {
    return "exponent " + std::to_string(a.lexeme.exponent10) + " vs " +
           std::to_string(b.lexeme.exponent10);
  }
  return {};
}

// ---------------------------------------------------------------------------
// The grammar, case by case

struct LexCase {
  std::string text;
  std::size_t stop;
  Kind kind;
  bool negative;
  std::uint64_t mantissa;
  std::int64_t exponent10;
};

void expectLexemes(const std::vector<LexCase>& cases) {
  for (const LexCase& c : cases) {
    const Scanned s = scan(c.text, c.text.size(), false);
    EXPECT_EQ(s.stop, static_cast<std::ptrdiff_t>(c.stop)) << printable(c.text);
    EXPECT_EQ(s.lexeme.kind, c.kind) << printable(c.text);
    EXPECT_EQ(s.lexeme.negative, c.negative) << printable(c.text);
    EXPECT_EQ(s.lexeme.mantissa, c.mantissa) << printable(c.text);
    EXPECT_EQ(s.lexeme.exponent10, c.exponent10) << printable(c.text);
  }
}

constexpr Kind N = Kind::Number;

TEST(RealLexer, MantissaForms) {
  expectLexemes({
      {"1", 1, N, false, 1, 0},          {"12.5", 4, N, false, 125, -1},
      {"100.", 4, N, false, 100, 0},     {".5", 2, N, false, 5, -1},
      {"-.5", 3, N, true, 5, -1},        {"0.000125", 8, N, false, 125, -6},
      {"000.000125", 10, N, false, 125, -6}, {"120.0", 5, N, false, 1200, -1},
      {"", 0, N, false, 0, 0},           {".", 1, N, false, 0, 0},
  });
}

TEST(RealLexer, LeadingSignsAndZerosInAnyOrder) {
  expectLexemes({
      {"+-2", 3, N, true, 2, 0},   {"--1", 3, N, true, 1, 0},  {"0-5", 3, N, true, 5, 0},
      {"0+5", 3, N, false, 5, 0},  {"+", 1, N, false, 0, 0},   {"-", 1, N, true, 0, 0},
      {"0-0-0.5", 7, N, true, 5, -1}, {"-0", 2, N, true, 0, 0},
  });
}

TEST(RealLexer, ExponentLettersAndBareSigns) {
  expectLexemes({
      {"1.5+3", 5, N, false, 15, 2},  {"1.5-3", 5, N, false, 15, -4},
      {"1.5d-2", 6, N, false, 15, -3}, {"2Q1", 3, N, false, 2, 1},
      {"2q1", 3, N, false, 2, 1},     {"1E0-3", 5, N, false, 1, -3},
      {"1E00+3", 6, N, false, 1, 3},  {"1.5E", 4, N, false, 15, -1},
      {"1.5-", 4, N, false, 15, -1},  {"5.-1", 4, N, false, 5, -1},
      {"E5", 2, N, false, 0, 5},      {"0.+5", 4, N, false, 0, 5},
      {"1.5+003", 7, N, false, 15, 2},
  });
}

TEST(RealLexer, ExponentDigitsSaturate) {
  expectLexemes({
      {"1e99999999999", 13, N, false, 1, 999999},
      {"1e-99999999999", 14, N, false, 1, -999999},
  });
}

TEST(RealLexer, SeventeenSignificantDigitsKept) {
  expectLexemes({
      {"1234567890123456789012345", 25, N, false, 12345678901234567, 8},
      {"0.1234567890123456789012345", 27, N, false, 12345678901234567, -17},
      {"12345678901234567.89012345", 26, N, false, 12345678901234567, 0},
      {"0.000000001234567890123456789012345", 35, N, false, 12345678901234567, -25},
  });
}

TEST(RealLexer, Words) {
  expectLexemes({
      {"inf", 3, Kind::Infinity, false, 0, 0},   {"-INF", 4, Kind::Infinity, true, 0, 0},
      {"+0Inf", 5, Kind::Infinity, false, 0, 0}, {"NaN", 3, Kind::NotANumber, false, 0, 0},
      {"-nan", 4, Kind::NotANumber, true, 0, 0},
  });
}

TEST(RealLexer, StopsAtTheFirstCharacterOutsideTheGrammar) {
  expectLexemes({
      {"1.5x", 3, N, false, 15, -1},  {"1..5", 2, N, false, 1, 0},
      {"1e5.0", 3, N, false, 1, 5},   {"1.5E+-3", 5, N, false, 15, -1},
      {"1.5+3+2", 5, N, false, 15, 2}, {"3*0.5", 1, N, false, 3, 0},
      {"1 2", 1, N, false, 1, 0},     {"1,2", 1, N, false, 1, 0},
      {"1/", 1, N, false, 1, 0},      {"x", 0, N, false, 0, 0},
      // A word stops after its third letter, or at its start when incomplete.
      {"infx", 3, Kind::Infinity, false, 0, 0}, {"-infinity", 4, Kind::Infinity, true, 0, 0},
      {"inx", 0, N, false, 0, 0},     {"-na", 1, N, true, 0, 0},
      {"1inf", 1, N, false, 1, 0},
  });
}

// ---------------------------------------------------------------------------
// Loads past the end

TEST(DecimalScan, BytesPastTheEndAreNeverUsed) {
  struct Case {
    const char* buffer;
    std::size_t length;
    std::uint64_t mantissa;
    std::int64_t exponent10;
  };
  const Case cases[] = {
      {"123456789012", 3, 123, 0},          {"12.3456789012", 4, 123, -1},
      {"99999999999999999999", 8, 99999999, 0}, {"0.00012345678", 7, 12, -5},
      {"1234567890123456789", 19, 12345678901234567, 2},
  };
  for (const Case& c : cases) {
    const std::string buffer = std::string(c.buffer) + "12345678";
    const Scanned s = scan(buffer, c.length, true);
    EXPECT_EQ(static_cast<std::ptrdiff_t>(c.length), s.stop) << c.buffer;
    EXPECT_EQ(c.mantissa, s.lexeme.mantissa) << c.buffer;
    EXPECT_EQ(c.exponent10, s.lexeme.exponent10) << c.buffer;
  }
}

TEST(DecimalScan, LoadsPastTheEndChangeNothing) {
  std::mt19937_64 random(20261214);
  const std::string alphabet = "0123456789012345678901234567890123456789.-+eEdDqQinfaINFA x,";
  for (int trial = 0; trial < 200000; ++trial) {
    std::string text;
    const auto length = static_cast<std::size_t>(random() % 40);
    for (std::size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    const std::size_t used = length == 0 ? 0 : static_cast<std::size_t>(random() % (length + 1));
    const Scanned slow = scan(text.substr(0, used), used, false);
    const Scanned fast = scan(text, used, true);
    ASSERT_EQ(difference(slow, fast), "") << text << " / " << used;
  }
}

// ---------------------------------------------------------------------------
// The common entry against the general entry

// The common entry sees a value text followed by a separator and more
// digits it may load; the general entry sees the text alone.
void expectSameLexeme(const std::string& text, const std::string& after) {
  const std::string buffer = text + after;
  const Scanned general = scan(text, text.size(), false);
  const Scanned common = scan(buffer, buffer.size(), true);
  ASSERT_EQ(difference(general, common), "") << printable(text) << printable(after);
}

TEST(DecimalScan, CommonEntryMatchesGeneralEntryOnRandomValueTexts) {
  testsupport::RealTextSource source(0x1e8e);
  const std::string separators[] = {" ", "\t", ",", "/"};
#ifdef NAVSPLICE_SANITIZE_BUILD
  constexpr int kCount = 20000;
#else
  constexpr int kCount = 200000;
#endif
  for (int i = 0; i < kCount; ++i) {
    const testsupport::RealTextCase c = source.next();
    const Scanned general = scan(c.text, c.text.size(), false);
    ASSERT_EQ(general.stop, static_cast<std::ptrdiff_t>(c.text.size())) << c.text;
    const std::string& separator = separators[source.engine()() % 4];
    expectSameLexeme(c.text, separator + "1234567890123456");
    expectSameLexeme(c.text, separator);
  }
}

TEST(DecimalScan, CommonEntryMatchesGeneralEntryOnMalformedTexts) {
  std::mt19937_64 random(0x5ca9);
  const std::string alphabet = "0123456789.-+eEdDqQiInNfFaA*x'\t ,/";
  for (int trial = 0; trial < 100000; ++trial) {
    std::string text;
    const auto length = static_cast<std::size_t>(random() % 30);
    for (std::size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    // The general entry is given the text up to its first separator, as
    // the reader delimits it; the common entry the whole buffer.
    const std::size_t end = std::min(text.find_first_of(" \t,/"), text.size());
    const Scanned general = scan(text.substr(0, end), end, false);
    const Scanned common = scan(text + "12345678", text.size(), true);
    ASSERT_EQ(difference(general, common), "") << printable(text);
  }
}

}  // namespace
}  // namespace navsplice::textio
