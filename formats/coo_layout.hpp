#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "textio/fixed_field.hpp"
#include "textio/fixed_field_inline.hpp"
#include "navsplice/splice.hpp"
#include "textio/line_template.hpp"

namespace navsplice::formats::layouts {

using textio::fixedField;
using textio::integerField;
using textio::literal;
using textio::recordBreak;

// One row of "navsplice.coo" (eight values) or "navsplice.dif" (seven).
inline constexpr std::array dataRow{
    literal(" "),      fixedField(10, 7), fixedField(12, 7), fixedField(13, 7), fixedField(9, 2),
    fixedField(8, 3),  fixedField(8, 3),  fixedField(9, 3),  integerField(3),
};

// The dataRow layout with its widths fixed at compile time, for the bulk
// writers: the same bytes as writeTemplate(dataRow) with seven values
// (a "navsplice.dif" line) or with the flag as the eighth.
inline constexpr std::size_t kDifferenceRowColumns = 70;
inline constexpr std::size_t kMergedRowColumns = 73;

inline void renderDifferenceRow(char* out, double time, const ChannelValues& v) {
  // The values first: the field stores (through char*) could otherwise
  // alias them and make each one a fresh load.
  const double v0 = v[0], v1 = v[1], v2 = v[2], v3 = v[3], v4 = v[4], v5 = v[5];
  out[0] = ' ';
  textio::renderFixedField<10, 7>(out + 1, time);
  textio::renderFixedField<12, 7>(out + 11, v0);
  textio::renderFixedField<13, 7>(out + 23, v1);
  textio::renderFixedField<9, 2>(out + 36, v2);
  textio::renderFixedField<8, 3>(out + 45, v3);
  textio::renderFixedField<8, 3>(out + 53, v4);
  textio::renderFixedField<9, 3>(out + 61, v5);
}

inline void renderMergedRow(char* out, double time, const ChannelValues& v, RowFlag flag) {
  renderDifferenceRow(out, time, v);
  textio::renderIntegerField<3>(out + kDifferenceRowColumns, static_cast<std::int32_t>(flag));
}

// The same rows from the seven values in one array (time first).
inline void renderDifferenceRow(char* out, const std::array<double, 7>& v) {
  renderDifferenceRow(out, v[0], {v[1], v[2], v[3], v[4], v[5], v[6]});
}

inline void renderMergedRow(char* out, const std::array<double, 7>& v, std::int32_t flag) {
  renderDifferenceRow(out, v);
  textio::renderIntegerField<3>(out + kDifferenceRowColumns, flag);
}

}  // namespace navsplice::formats::layouts
