// List output lines: the record a list of items makes, and the text of a
// double (16 significant digits, fixed or exponent form), checked on the
// worked examples and against the exact reference model.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/show.hpp"
#include "support/exact_decimal.hpp"
#include "textio/line_template.hpp"
#include "textio/list_output.hpp"

namespace {

using navsplice::testsupport::hexBits;
using namespace std::string_view_literals;
using navsplice::testsupport::fromFields;
using navsplice::testsupport::listTextCandidates;
using navsplice::textio::formatListDouble;
using navsplice::textio::ListItem;
using navsplice::textio::listRecord;
using navsplice::textio::RecordSink;
using navsplice::textio::writeListLine;

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct CapturedRecord {
  std::string text;
  bool endedByBreak;
};

class CapturingSink : public RecordSink {
 public:
  void putRecord(std::string_view record, bool endedByBreak) override {
    records.push_back({std::string(record), endedByBreak});
  }
  std::vector<CapturedRecord> records;
};

// ---------------------------------------------------------------------------
// Records

TEST(ListRecord, ItemsAndSeparators) {
  struct Case {
    std::vector<ListItem> items;
    const char* record;
  };
  const std::vector<Case> cases = {
      {{}, " "},
      {{"- TRAJMELD -"sv}, " - TRAJMELD -"},
      {{"- Reading OXTS data"sv}, " - Reading OXTS data"},
      {{"- Reading EGI data"sv}, " - Reading EGI data"},
      {{12.5}, " 12.50000000000000"},
      // a double after a text gets a blank before it
      {{"time"sv, 12.5}, " time 12.50000000000000"},
      // a double is followed by a blank, removed only at the end of the line
      {{12.5, -3.25}, " 12.50000000000000 -3.250000000000000"},
      {{12.5, "s"sv}, " 12.50000000000000 s"},
      {{"a"sv, 0.25, "b"sv}, " a 0.2500000000000000 b"},
      // texts are written as they are: no separator, nothing removed
      {{"a"sv, "b"sv}, " ab"},
      {{"x "sv}, " x "},
      {{""sv}, " "},
      {{"t"sv, kInf}, " t Inf"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(listRecord(c.items), c.record);
  }
}

TEST(ListRecord, WriteListLineMakesExactlyOneRecord) {
  CapturingSink sink;
  writeListLine(sink, {"- TRAJMELD -"sv});
  writeListLine(sink, {});
  writeListLine(sink, {12.5});
  ASSERT_EQ(sink.records.size(), 3u);
  EXPECT_EQ(sink.records[0].text, " - TRAJMELD -");
  EXPECT_EQ(sink.records[1].text, " ");
  EXPECT_EQ(sink.records[2].text, " 12.50000000000000");
  for (const auto& r : sink.records) EXPECT_FALSE(r.endedByBreak);
}

// ---------------------------------------------------------------------------
// Text of a double

TEST(ListDouble, WorkedExamples) {
  struct Case {
    double x;
    const char* text;
  };
  const std::vector<Case> cases = {
      {12.5, "12.50000000000000"},
      {0.25, "0.2500000000000000"},
      {-3.25, "-3.250000000000000"},
      {1234567.125, "1234567.125000000"},
      {0.05, "5.000000000000000E-02"},
      {1.0e20, "1.000000000000000E+20"},
      {1.0e-100, "1.000000000000000E-100"},
      {0.0, "0.000000000000000E+00"},
      {0.1, "0.1000000000000000"},      // fixed: 0.1 is the lower bound itself
      {9.5e15, "9500000000000000."},    // fixed: 16 integer digits, no fraction
      {0.09, "9.000000000000000E-02"},  // exponent
      {1.0e16, "1.000000000000000E+16"},
      {kInf, "Inf"},
      {-kInf, "-Inf"},
      {kNaN, "NaN"},
      {-kNaN, "-NaN"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatListDouble(c.x), c.text) << hexBits(c.x);
    const auto model = listTextCandidates(c.x);
    EXPECT_NE(std::find(model.begin(), model.end(), c.text), model.end())
        << "model disagrees on " << hexBits(c.x);
  }
}

TEST(ListDouble, FixedAndExponentBounds) {
  struct Case {
    double x;
    const char* text;
  };
  const double belowTenth = std::nextafter(0.1, 0.0);
  const double belowLimit = std::nextafter(1e16, 0.0);  // 9999999999999998
  const std::vector<Case> cases = {
      {belowTenth, "9.999999999999999E-02"},  // below 0.1 as stored: exponent form
      {-0.1, "-0.1000000000000000"},
      {belowLimit, "9999999999999998."},
      {-belowLimit, "-9999999999999998."},
      {-1.0e16, "-1.000000000000000E+16"},
      {1.0, "1.000000000000000"},
      {100.0, "100.0000000000000"},
      {0.5, "0.5000000000000000"},
      {123456789012345.6, "123456789012345.6"},
      {1.0e100, "1.000000000000000E+100"},
      {-1.0e-5, "-1.000000000000000E-05"},
      {1.0e-99, "1.000000000000000E-99"},
      {std::numeric_limits<double>::max(), "1.797693134862316E+308"},
      {std::numeric_limits<double>::denorm_min(), "4.940656458412465E-324"},
      {std::numeric_limits<double>::min(), "2.225073858507201E-308"},
      {99.999999999999999, "100.0000000000000"},  // rounding adds an integer digit
      {std::nextafter(1.0, 0.0), "0.9999999999999999"},
      {std::nextafter(1e15, 0.0), "999999999999999.9"},
      {1.0 / 3.0, "0.3333333333333333"},
      {2.0 / 3.0, "0.6666666666666666"},  // 0.66666666666666662966...
      {0.3, "0.3000000000000000"},        // 0.29999999999999998889...
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatListDouble(c.x), c.text) << hexBits(c.x);
    const auto model = listTextCandidates(c.x);
    EXPECT_NE(std::find(model.begin(), model.end(), c.text), model.end())
        << "model disagrees on " << hexBits(c.x);
  }
}

TEST(ListDouble, ExactTieAtTheSeventeenthDigitMayGoEitherWay) {
  // 1000000000000000.5 is a double: 17 significant digits ending in 5.
  const double tie = 1000000000000000.5;
  const std::string text = formatListDouble(tie);
  EXPECT_TRUE(text == "1000000000000000." || text == "1000000000000001.") << text;
  const auto model = listTextCandidates(tie);
  EXPECT_EQ(model.size(), 2u);
}

// Doubles of every kind of magnitude, compared with the exact model.
TEST(ListDouble, RandomAgainstModel) {
  std::mt19937_64 random(4242);
#ifdef NAVSPLICE_SANITIZE_BUILD
  constexpr int kCount = 30000;
#else
  constexpr int kCount = 300000;
#endif
  int failures = 0;
  int fixedForms = 0;
  for (int i = 0; i < kCount && failures < 10; ++i) {
    double x = 0.0;
    switch (i % 5) {
      case 0:  // any bit pattern
        x = std::bit_cast<double>(random());
        break;
      case 1:  // the fixed-form range and a little beyond
        x = std::pow(10.0, std::uniform_real_distribution<double>(-2.0, 17.0)(random));
        break;
      case 2:  // around the form bounds, a few ulps off
        x = (random() % 2 == 0) ? 0.1 : 1e16;
        for (auto k = random() % 8; k > 0; --k) x = std::nextafter(x, (random() % 2) ? 0.0 : kInf);
        break;
      case 3:  // short decimals, as the program prints times
        x = static_cast<double>(random() % 100000000) / 1000.0;
        break;
      default:  // halves at the 17th digit: k + 0.5 between 10^15 and 2^53
        x = static_cast<double>(1000000000000000ULL + random() % 8007199254740991ULL) + 0.5;
        break;
    }
    if (random() % 2 == 0) x = -x;
    if (std::isnan(x) || x == 0.0) continue;  // the sign of zero and NaN payloads: not random
    const std::string actual = formatListDouble(x);
    const auto model = listTextCandidates(x);
    fixedForms += std::isfinite(x) && actual.find('E') == std::string::npos ? 1 : 0;
    if (std::find(model.begin(), model.end(), actual) == model.end()) {
      ++failures;
      ADD_FAILURE() << hexBits(x) << ": " << actual << " expected " << model.front();
    }
  }
  EXPECT_GT(fixedForms, kCount / 5);
}

}  // namespace
