#pragma once
#include <cstdint>
#include <string>

#include "textio/connections.hpp"

namespace navsplice::drape {

// The control input, read once from standard input at start.
struct ControlInput {
  std::string egiPath;   // line 1, 72 characters
  std::string oxtsPath;  // line 2, 72 characters
  double spare1 = 0.0;
  double spare2 = 0.0;
  std::int32_t heightSelector = 0;  // nonzero: EGI column 4 is the height, else column 8
  double gapThreshold = 0.0;        // seconds
  double drapingTimeConstant = 0.0; // seconds; 0 or less disables smoothing
};

// Writes the banner, reads the two name lines and the five parameters, and
// echoes the draping time constant.
ControlInput readControlInput(textio::Connections& run);

// Connects the OXTS file, the EGI file, "navsplice.coo", "navsplice.dif"
// and the spool, in this order.
void connectFiles(textio::Connections& run, const ControlInput& control);

}  // namespace navsplice::drape
