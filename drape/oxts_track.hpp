#pragma once
#include <array>
#include <vector>

#include "textio/connections.hpp"

namespace navsplice::drape {

// The dense track, loaded whole: seven parallel arrays (index 0 holds
// sample 1) and the count NOX. Headings above 180 were folded once on load.
struct OxtsTrack {
  std::vector<double> time;  // hours
  std::vector<double> lat;
  std::vector<double> lon;
  std::vector<double> height;
  std::vector<double> att1;
  std::vector<double> att2;
  std::vector<double> heading;
  int count() const { return static_cast<int>(time.size()); }  // NOX

  // The seven arrays in file column order.
  std::array<std::vector<double>*, 7> columns() {
    return {&time, &lat, &lon, &height, &att1, &att2, &heading};
  }
  void append(const std::array<double, 7>& sample) {
    auto arrays = columns();
    for (std::size_t c = 0; c < arrays.size(); ++c) arrays[c]->push_back(sample[c]);
  }
};

// Count, first and last time, average and largest spacing (seconds) and the
// time at the end of the largest spacing.
struct SpacingReport {
  int count = 0;
  double firstTime = 0.0;
  double lastTime = 0.0;
  double averageSpacing = 0.0;
  double largestSpacing = 0.0;
  double timeAtLargest = 0.0;
};

// Reads the OXTS file to its end; stops the run on a 250001st record.
OxtsTrack loadOxtsTrack(textio::Connections& run);

// Computes the spacing report; stops the run at a time that runs backwards
// (printing that time first).
SpacingReport oxtsSpacing(textio::Connections& run, const OxtsTrack& track);

// Prints the report, then stops the run when fewer than two samples were
// loaded (interpolation needs two knots).
void reportOxtsSpacing(textio::Connections& run, const OxtsTrack& track);

}  // namespace navsplice::drape
