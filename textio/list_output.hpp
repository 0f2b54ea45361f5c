#pragma once
#include <span>
#include <string>
#include <string_view>

#include "textio/line_template.hpp"

namespace navsplice::textio {

// One item of a list output line: a text written as it is, or a double.
struct ListItem {
  ListItem(std::string_view t) : isText(true), text(t), number(0.0) {}
  ListItem(double v) : isText(false), text(), number(v) {}
  bool isText;
  std::string_view text;
  double number;
};

// The list text of a double: 16 significant digits, fixed form for
// 0.1 <= |x| < 10^16, exponent form otherwise; "Inf"/"NaN" with a minus
// when the sign bit is set.
std::string formatListDouble(double x);

// The record of one list output line: a leading blank, text items as they
// are, doubles with a blank before (after a text) and after them, and no
// trailing blank left by a last double.
std::string listRecord(std::span<const ListItem> items);

// Writes one list output line as one record.
void writeListLine(RecordSink& sink, std::span<const ListItem> items);

inline void writeListLine(RecordSink& sink, std::initializer_list<ListItem> items) {
  writeListLine(sink, std::span<const ListItem>(items.begin(), items.size()));
}

}  // namespace navsplice::textio
