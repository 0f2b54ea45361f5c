// The fixed layouts of the report lines on standard output.
#pragma once
#include <array>

#include "textio/line_template.hpp"

namespace navsplice::program::layouts {

using textio::fixedField;
using textio::integerField;
using textio::literal;
using textio::recordBreak;

// Takes one value, the time constant.
inline constexpr std::array timeConstantEcho{
    literal(" draping time constant OXTS to EGI (sec): "),
    fixedField(6, 1),
};

// Takes six values in this order: count, first time, last time, average spacing, largest spacing
// and the time of the largest. The count stands before all times, which lets printOxtsReport pass
// it alone for an empty track.
inline constexpr std::array oxtsReport{
    literal(" read"),         integerField(7),     literal(" oxts data, time interval:"),
    fixedField(9, 4),         fixedField(9, 4),    recordBreak(),
    literal(" average time spacing:"), fixedField(6, 3), literal(" sec, max gap:"),
    fixedField(6, 3),         literal(" at"),      fixedField(9, 4),
};

// Takes four values: count, average spacing, largest spacing and its time. There is no time
// interval, unlike in the OXTS report.
inline constexpr std::array egiReport{
    literal(" number of egi data read in oxts time interval: "),
    integerField(7),
    recordBreak(),
    literal(" average time spacing: "),
    fixedField(6, 3),
    literal(" sec, max gap:"),
    fixedField(6, 3),
    literal(" sec at "),
    fixedField(8, 4),
};

// The leading record break makes the empty line before the summary.
inline constexpr std::array summary{
    recordBreak(),     literal(" Output egi recs:"),
    integerField(7),   literal(", oxts draped recs:"),
    integerField(7),   recordBreak(),
    literal(" percentage of gaps vs. total time:"),
    fixedField(7, 2),
};

}  // namespace navsplice::program::layouts
