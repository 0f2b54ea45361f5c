#pragma once
#include <array>
#include <vector>

#include "drape/control_input.hpp"
#include "drape/oxts_track.hpp"

namespace navsplice::drape {

// One EGI line as read: eight columns, kept in one buffer from line to line.
struct EgiRecord {
  double time = 0.0;
  double lat = 0.0;
  double lon = 0.0;
  double heightA = 0.0;  // column 4
  double att1 = 0.0;
  double att2 = 0.0;
  double heading = 0.0;
  double heightB = 0.0;  // column 8
  double height(bool selectorTrue) const { return selectorTrue ? heightA : heightB; }
};

// OXTS minus EGI at each matched EGI time (index 0 holds match 1); NEG is
// the number of matches. Smoothed in place before the merge.
struct DifferenceSeries {
  std::vector<double> egiTime;
  std::vector<double> dLat;
  std::vector<double> dLon;
  std::vector<double> dHeight;
  std::vector<double> dAtt1;
  std::vector<double> dAtt2;
  std::vector<double> dHeading;
  int count() const { return static_cast<int>(egiTime.size()); }  // NEG

  // The time and the six differences, in "navsplice.dif" column order.
  std::array<std::vector<double>*, 7> columns() {
    return {&egiTime, &dLat, &dLon, &dHeight, &dAtt1, &dAtt2, &dHeading};
  }
  void append(double time, const std::array<double, 6>& differences) {
    auto arrays = columns();
    arrays[0]->push_back(time);
    for (std::size_t c = 0; c < differences.size(); ++c) arrays[c + 1]->push_back(differences[c]);
  }
};

// Reads the EGI file, matches the records inside the OXTS time span, writes
// "navsplice.dif", fills the spool, prints the EGI report; stops the run on
// too many or too few matches.
class EgiRecordSource;
DifferenceSeries matchEgiRecords(textio::Connections& run, EgiRecordSource& source,
                                 const OxtsTrack& track, const ControlInput& control);

// A heading difference folded once into -180..180.
inline double foldHeading(double d) {
  if (d < -180.0) d = d + 360.0;
  if (d > 180.0) d = d - 360.0;
  return d;
}

}  // namespace navsplice::drape
