// Fuzzes the fixed-layout and list renderers on arbitrary doubles and
// integers, comparing every field with an exact reference built on the C
// library's exact decimal expansion of a double.
//
// Input: a sequence of 8-byte chunks. Each chunk is a double (raw bits) and
// two 32-bit integers (its halves). Every double is rendered in every Fw.d
// field of the program, every integer in I3 and I7, every double in list
// form; the chunks also fill list lines (texts and doubles), the program's
// line templates and the rows of both output files.
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "formats/coo_layout.hpp"
#include "program/report_layouts.hpp"
#include "fuzz/fuzz_check.hpp"
#include "textio/fixed_field.hpp"
#include "textio/line_template.hpp"
#include "textio/list_output.hpp"

namespace {

using namespace navsplice;

struct FieldKind {
  int width;
  int decimals;
};

constexpr FieldKind kFixedFields[] = {{6, 1}, {6, 3},  {7, 2},  {8, 3},  {8, 4},  {9, 2},
                                      {9, 3}, {9, 4},  {10, 7}, {12, 7}, {13, 7}};
constexpr int kIntegerWidths[] = {3, 7};

std::string describeDouble(double v) {
  char text[80];
  std::snprintf(text, sizeof text, "%.17g (bits %016llx)", v,
                static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(v)));
  return text;
}

std::string justified(const std::string& text, int width) {
  if (static_cast<int>(text.size()) > width) return std::string(static_cast<std::size_t>(width), '*');
  return std::string(static_cast<std::size_t>(width) - text.size(), ' ') + text;
}

// The magnitude of v rounded to d decimals, as an integer count of 10^-d:
// the exact expansion cut after its 18th significant digit, then rounded to
// the nearer candidate, exact halves to the even one. Valid for |v| < 10^6.
std::uint64_t referenceRounded(double v, int d) {
  double a = std::fabs(v);
  if (a < 1e-9) return 0;  // below half a unit of every field: rounds to zero
  // Every double in [1e-9, 1e6) has fewer than 100 significant digits, so
  // this expansion is exact.
  char text[160];
  std::snprintf(text, sizeof text, "%.110e", a);
  std::string digits;
  digits += text[0];
  const char* e = std::strchr(text, 'e');
  digits.append(text + 2, static_cast<std::size_t>(e - (text + 2)));
  int exponent = std::atoi(e + 1);
  digits.resize(18);  // the cut
  const int last = exponent + d;  // index of the digit at the 10^-d place
  if (last < -1) return 0;
  std::uint64_t q = 0;
  for (int i = 0; i <= last && i < 18; ++i) q = q * 10 + static_cast<std::uint64_t>(digits[static_cast<std::size_t>(i)] - '0');
  for (int i = 18; i <= last; ++i) q *= 10;
  if (last + 1 >= 18) return q;
  int dropped = digits[static_cast<std::size_t>(last + 1)] - '0';
  bool restNonZero = false;
  for (int i = last + 2; i < 18; ++i) restNonZero |= digits[static_cast<std::size_t>(i)] != '0';
  if (dropped > 5 || (dropped == 5 && (restNonZero || (q & 1u) != 0))) ++q;
  return q;
}

std::string referenceFixed(double v, int w, int d) {
  if (std::isnan(v) || std::isinf(v)) {
    std::string text = std::signbit(v) ? "-" : "";
    text += std::isnan(v) ? "NaN" : "Inf";
    if (static_cast<int>(text.size()) > w) return std::string(static_cast<std::size_t>(w), '*');
    return text + std::string(static_cast<std::size_t>(w) - text.size(), ' ');
  }
  if (std::fabs(v) >= 1e6) return std::string(static_cast<std::size_t>(w), '*');
  std::uint64_t q = referenceRounded(v, d);
  std::uint64_t scale = 1;
  for (int i = 0; i < d; ++i) scale *= 10;
  std::string fraction = std::to_string(q % scale);
  fraction.insert(0, static_cast<std::size_t>(d) - fraction.size(), '0');
  std::string text = (v < 0 && q != 0) ? "-" : "";
  text += std::to_string(q / scale) + "." + fraction;
  return justified(text, w);
}

std::string referenceInteger(std::int32_t n, int w) { return justified(std::to_string(n), w); }

// Checks the shape rules of a rendered field on their own, then equality
// with the reference.
void checkFixed(double v, int w, int d) {
  char out[32];
  std::memset(out, '#', sizeof out);
  textio::renderFixed(out, v, w, d);
  for (std::size_t i = static_cast<std::size_t>(w); i < sizeof out; ++i) {
    FUZZ_CHECK(out[i] == '#', "wrote past the field");
  }
  std::string text(out, static_cast<std::size_t>(w));
  const std::string where = fuzz::cat({"F", std::to_string(w), ".", std::to_string(d), " of ",
                                       describeDouble(v), " gave [", text, "]"});
  for (char c : text) {
    FUZZ_CHECK(c == ' ' || c == '-' || c == '.' || c == '*' || c == 'N' || c == 'a' ||
                   c == 'I' || c == 'n' || c == 'f' || (c >= '0' && c <= '9'),
               where);
  }
  if (std::isfinite(v) && text.find('*') == std::string::npos) {
    FUZZ_CHECK(text.back() != ' ', "not right-justified: " + where);
    FUZZ_CHECK(text[static_cast<std::size_t>(w - d - 1)] == '.', "point misplaced: " + where);
    // Reading the text back gives a value within half a unit of the last
    // decimal (plus the tiny amount the 18-digit cut may move a half).
    long double printed = std::strtold(text.c_str(), nullptr);
    long double unit = std::pow(10.0L, -d);
    long double error = std::fabs(printed - static_cast<long double>(v));
    FUZZ_CHECK(error <= unit / 2 + std::fabs(static_cast<long double>(v)) * 1e-17L, where);
    if (printed == 0) FUZZ_CHECK(text.find('-') == std::string::npos, "signed zero: " + where);
  }
  std::string want = referenceFixed(v, w, d);
  FUZZ_CHECK(text == want, where + ", expected [" + want + "]");
}

void checkInteger(std::int32_t n, int w) {
  char out[16];
  std::memset(out, '#', sizeof out);
  textio::renderInteger(out, n, w);
  for (std::size_t i = static_cast<std::size_t>(w); i < sizeof out; ++i) {
    FUZZ_CHECK(out[i] == '#', "wrote past the field");
  }
  std::string text(out, static_cast<std::size_t>(w));
  std::string want = referenceInteger(n, w);
  FUZZ_CHECK(text == want, "I" + std::to_string(w) + " of " + std::to_string(n) + " gave [" +
                               text + "], expected [" + want + "]");
}

// True when |x| lies exactly halfway between two 16-digit candidates.
bool exactTieAt17thDigit(double a) {
  static char text[1200];
  std::snprintf(text, sizeof text, "%.1100e", a);
  const char* e = std::strchr(text, 'e');
  std::string_view fraction(text + 2, static_cast<std::size_t>(e - (text + 2)));
  if (fraction.size() < 16 || fraction[15] != '5') return false;
  return fraction.find_first_not_of('0', 16) == std::string_view::npos;
}

std::string referenceListDouble(double x, bool& alternativeAllowed) {
  alternativeAllowed = false;
  std::string sign = std::signbit(x) ? "-" : "";
  if (std::isnan(x)) return sign + "NaN";
  if (std::isinf(x)) return sign + "Inf";
  double a = std::fabs(x);
  char text[64];
  std::snprintf(text, sizeof text, "%.15e", a);
  std::string digits;
  digits += text[0];
  const char* e = std::strchr(text, 'e');
  digits.append(text + 2, static_cast<std::size_t>(e - (text + 2)));
  int exponent = std::atoi(e + 1);
  if (a == 0.0) sign.clear();
  if (a >= 0.1 && a < 1e16) {
    // A value that rounds up to 10^16 may print in either form.
    if (exponent >= 16) {
      alternativeAllowed = true;
    } else if (exponent < 0) {
      return fuzz::cat({sign, "0.", digits});
    } else {
      auto k = static_cast<std::size_t>(exponent + 1);
      return fuzz::cat({sign, digits.substr(0, k), ".", digits.substr(k)});
    }
  }
  std::string magnitude = std::to_string(std::abs(exponent));
  if (magnitude.size() < 2) magnitude = fuzz::cat({"0", magnitude});
  return fuzz::cat({sign, digits.substr(0, 1), ".", digits.substr(1), "E",
                    exponent < 0 ? "-" : "+", magnitude});
}

void checkListDouble(double x) {
  std::string got = textio::formatListDouble(x);
  bool alternativeAllowed = false;
  std::string want = referenceListDouble(x, alternativeAllowed);
  FUZZ_CHECK(got.find(' ') == std::string::npos, "blank in list text [" + got + "]");
  if (got == want) return;
  if (x == 0.0 && got.size() == want.size() + 1 && got.substr(1) == want) return;
  if (alternativeAllowed) return;
  if (std::isfinite(x) && exactTieAt17thDigit(std::fabs(x))) return;  // tie rounding is free
  FUZZ_CHECK(false, "list text of " + describeDouble(x) + " is [" + got + "], expected [" + want + "]");
}

struct Item {
  bool isText;
  std::string text;
  double number;
};

void checkListRecord(const std::vector<Item>& items) {
  std::vector<textio::ListItem> list;
  for (const Item& item : items) {
    if (item.isText) {
      list.emplace_back(std::string_view(item.text));
    } else {
      list.emplace_back(item.number);
    }
  }
  std::string want = " ";
  bool previousText = false;
  for (const Item& item : items) {
    if (item.isText) {
      want += item.text;
    } else {
      if (previousText) want += ' ';
      want += textio::formatListDouble(item.number) + " ";
    }
    previousText = item.isText;
  }
  if (!items.empty() && !items.back().isText) want.pop_back();
  std::string got = textio::listRecord(list);
  FUZZ_CHECK(got == want, "list record [" + fuzz::escaped(got) + "], expected [" +
                              fuzz::escaped(want) + "]");
}

class CapturingSink : public textio::RecordSink {
 public:
  void putRecord(std::string_view record, bool endedByBreak) override {
    records.emplace_back(record);
    breaks.push_back(endedByBreak);
  }
  std::vector<std::string> records;
  std::vector<bool> breaks;
};

// Walks a template with the reference renderers: output stops in front of
// the first field that has no value.
void checkTemplate(textio::LineTemplate layout, const std::vector<textio::FieldValue>& values) {
  std::vector<std::string> want(1);
  std::vector<bool> wantBreaks;
  std::size_t next = 0;
  for (const textio::TemplateItem& item : layout) {
    if (item.kind == textio::TemplateItem::Kind::Literal) {
      want.back() += item.text;
    } else if (item.kind == textio::TemplateItem::Kind::RecordBreak) {
      wantBreaks.push_back(true);
      want.emplace_back();
    } else {
      if (next == values.size()) break;
      const textio::FieldValue& v = values[next++];
      want.back() += item.kind == textio::TemplateItem::Kind::Integer
                         ? referenceInteger(v.integer, item.width)
                         : referenceFixed(v.real, item.width, item.decimals);
    }
  }
  wantBreaks.push_back(false);
  CapturingSink sink;
  textio::writeTemplate(sink, layout, std::span<const textio::FieldValue>(values));
  FUZZ_CHECK(sink.records.size() == want.size(), std::to_string(sink.records.size()));
  for (std::size_t i = 0; i < want.size(); ++i) {
    FUZZ_CHECK(sink.records[i] == want[i],
               "record [" + sink.records[i] + "], expected [" + want[i] + "]");
  }
  FUZZ_CHECK(sink.breaks == wantBreaks, "record breaks differ");
}

// The values of a template from the chunks: doubles for F fields, integers
// for I fields, as many as `count`.
std::vector<textio::FieldValue> valuesFor(textio::LineTemplate layout, std::size_t count,
                                          const std::vector<double>& doubles,
                                          const std::vector<std::int32_t>& integers,
                                          std::size_t& cursor) {
  std::vector<textio::FieldValue> values;
  for (const textio::TemplateItem& item : layout) {
    if (values.size() == count) break;
    if (item.kind == textio::TemplateItem::Kind::Fixed) {
      values.emplace_back(doubles[cursor++ % doubles.size()]);
    } else if (item.kind == textio::TemplateItem::Kind::Integer) {
      values.emplace_back(integers[cursor++ % integers.size()]);
    }
  }
  return values;
}

std::size_t fieldCount(textio::LineTemplate layout) {
  std::size_t n = 0;
  for (const textio::TemplateItem& item : layout) {
    n += item.kind == textio::TemplateItem::Kind::Fixed ||
         item.kind == textio::TemplateItem::Kind::Integer;
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  std::vector<double> doubles;
  std::vector<std::int32_t> integers;
  for (std::size_t at = 0; at + 8 <= size && doubles.size() < 64; at += 8) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, data + at, 8);
    doubles.push_back(std::bit_cast<double>(bits));
    integers.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(bits)));
    integers.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 32)));
  }

  for (double v : doubles) {
    for (const FieldKind& kind : kFixedFields) checkFixed(v, kind.width, kind.decimals);
    checkListDouble(v);
  }
  for (std::int32_t n : integers) {
    for (int w : kIntegerWidths) checkInteger(n, w);
  }

  // A list line: each chunk's first byte picks a text item (its remaining
  // bytes, cut to a length of 0 to 7) or a double item.
  std::vector<Item> items;
  for (std::size_t k = 0; k < doubles.size(); ++k) {
    std::uint8_t selector = data[8 * k];
    if (selector & 1u) {
      std::size_t length = (selector >> 1) % 8;
      items.push_back({true, std::string(reinterpret_cast<const char*>(data) + 8 * k + 1, length), 0});
    } else {
      items.push_back({false, {}, doubles[k]});
    }
  }
  checkListRecord(items);
  checkListRecord({});

  // The program's templates, with every possible number of values.
  const textio::LineTemplate layouts[] = {formats::layouts::dataRow, program::layouts::timeConstantEcho,
                                          program::layouts::oxtsReport, program::layouts::egiReport,
                                          program::layouts::summary};
  std::size_t cursor = 0;
  for (textio::LineTemplate layout : layouts) {
    for (std::size_t count = 0; count <= fieldCount(layout); ++count) {
      checkTemplate(layout, valuesFor(layout, count, doubles, integers, cursor));
    }
  }
  // The data rows of the two output files have a fixed length.
  for (std::size_t count : {std::size_t{7}, std::size_t{8}}) {
    CapturingSink sink;
    auto values = valuesFor(formats::layouts::dataRow, count, doubles, integers, cursor);
    textio::writeTemplate(sink, formats::layouts::dataRow, std::span<const textio::FieldValue>(values));
    FUZZ_CHECK(sink.records.size() == 1, "");
    FUZZ_CHECK(sink.records[0].size() == (count == 7 ? 70u : 73u), sink.records[0]);
    // The bulk writers' rows, widths fixed at compile time, give the same bytes.
    std::array<double, 7> row{};
    for (std::size_t c = 0; c < row.size(); ++c) row[c] = values[c].real;
    char rendered[formats::layouts::kMergedRowColumns];
    if (count == 7) {
      formats::layouts::renderDifferenceRow(rendered, row);
    } else {
      formats::layouts::renderMergedRow(rendered, row, values[7].integer);
    }
    const std::string_view fast(rendered, sink.records[0].size());
    FUZZ_CHECK(fast == sink.records[0],
               "row [" + std::string(fast) + "], expected [" + sink.records[0] + "]");
  }
  return 0;
}
