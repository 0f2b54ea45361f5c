/*
 * Writes a list of texts and doubles as one output record with a leading blank. Each double is
 * first turned into sixteen significant digits and a decimal exponent, and its size then selects
 * plain or exponent form. The record goes to the sink as ended by the statement.
 */
#include "textio/list_output.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace navsplice::textio {

std::string formatListDouble(double x) {
  std::string text;
  if (std::signbit(x)) text += '-';
  if (std::isnan(x)) return text + "NaN";
  if (std::isinf(x)) return text + "Inf";
  double a = std::fabs(x);
  // Sixteen significant digits of the exact value, nearest (exact ties to
  // even), as d.ddddddddddddddde[+-]xx.
  char buf[64];
  auto result = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, 15);
  std::string_view sci(buf, static_cast<std::size_t>(result.ptr - buf));
  std::size_t ePos = sci.find('e');
  std::string digits;
  digits += sci[0];
  digits.append(sci.substr(2, ePos - 2));
  int exponent = std::atoi(std::string(sci.substr(ePos + 1)).c_str());

  if (x == 0.0) text.clear();  // zero prints without a sign
  // A value just below 10^16 that rounds up to it keeps the exponent form.
  const bool fixedForm = a >= 0.1 && a < 1e16 && exponent < 16;
  if (fixedForm) {
    // The lower bound of 0.1 makes the exponent -1 here, so no zeros are needed after the point:
    // 0.25 gives 0.2500000000000000.
    if (exponent < 0) {
      text += "0.";
      text += digits;
    } else {
      auto integerDigits = static_cast<std::size_t>(exponent + 1);
      // 123.5 has exponent 2, so three digits precede the point: 123.5000000000000.
      text.append(digits, 0, integerDigits);
      text += '.';
      text.append(digits, integerDigits, std::string::npos);
    }
    return text;
  }
  text += digits[0];
  text += '.';
  text.append(digits, 1, std::string::npos);
  text += 'E';
  text += exponent < 0 ? '-' : '+';
  int magnitude = std::abs(exponent);
  // Pads to two digits: 1e-5 ends in E-05, 1e100 in E+100.
  if (magnitude < 10) text += '0';
  text += std::to_string(magnitude);
  return text;
}

std::string listRecord(std::span<const ListItem> items) {
  std::string record = " ";
  bool previousWasText = false;
  bool trailingBlank = false;
  for (const ListItem& item : items) {
    if (item.isText) {
      record.append(item.text);
      previousWasText = true;
      trailingBlank = false;
    } else {
      // Numbers bring their own blank behind them, texts do not, so neighbouring texts join
      // directly.
      if (previousWasText) record += ' ';
      record += formatListDouble(item.number);
      record += ' ';
      previousWasText = false;
      trailingBlank = true;
    }
  }
  if (trailingBlank) record.pop_back();
  return record;
}

void writeListLine(RecordSink& sink, std::span<const ListItem> items) {
  sink.putRecord(listRecord(items), false);
}

}  // namespace navsplice::textio
