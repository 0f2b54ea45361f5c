// GPS-UTC: the leap seconds since the GPS epoch (1980-01-06), from the IERS
// announcements (Bulletin C). A leap second announced after the last entry
// needs a new line here.
#include "formats/time_bases.hpp"

namespace navsplice::formats {
namespace {

// The Unix times (UTC) from which GPS-UTC took each value, in order.
struct Step {
  double unixTime;
  int gpsMinusUtc;
};
constexpr Step kSteps[] = {
    {362793600.0, 1},   // 1981-07-01
    {394329600.0, 2},   // 1982-07-01
    {425865600.0, 3},   // 1983-07-01
    {489024000.0, 4},   // 1985-07-01
    {567993600.0, 5},   // 1988-01-01
    {631152000.0, 6},   // 1990-01-01
    {662688000.0, 7},   // 1991-01-01
    {709948800.0, 8},   // 1992-07-01
    {741484800.0, 9},   // 1993-07-01
    {773020800.0, 10},  // 1994-07-01
    {820454400.0, 11},  // 1996-01-01
    {867715200.0, 12},  // 1997-07-01
    {915148800.0, 13},  // 1999-01-01
    {1136073600.0, 14}, // 2006-01-01
    {1230768000.0, 15}, // 2009-01-01
    {1341100800.0, 16}, // 2012-07-01
    {1435708800.0, 17}, // 2015-07-01
    {1483228800.0, 18}, // 2017-01-01
};

}  // namespace

int gpsMinusUtcAtGps(double gpsSeconds) {
  int leap = 0;
  for (const Step& step : kSteps) {
    // The step's instant on the GPS time scale.
    if (gpsSeconds >= step.unixTime - kGpsEpochUnix + step.gpsMinusUtc) leap = step.gpsMinusUtc;
  }
  return leap;
}

int latestGpsMinusUtc() { return kSteps[std::size(kSteps) - 1].gpsMinusUtc; }

}  // namespace navsplice::formats
