#pragma once
#include <cstdint>
#include <string>

#include "navsplice/splice.hpp"
#include "textio/unit_table.hpp"

namespace navsplice::program {

// Length of the name fields of the control input.
inline constexpr std::size_t kNameFieldLength = 72;

// The control input, read once from standard input at start.
struct ControlInput {
  std::string egiPath;   // line 1, 72 characters
  std::string oxtsPath;  // line 2, 72 characters
  double spare1 = 0.0;
  double spare2 = 0.0;
  std::int32_t heightSelector = 0;  // nonzero: EGI column 4 is the height, else column 8
  double gapThreshold = 0.0;        // seconds
  double drapingTimeConstant = 0.0; // 0 or less disables smoothing

  HeightColumn heightColumn() const {
    return heightSelector != 0 ? HeightColumn::Fourth : HeightColumn::Eighth;
  }
};

// Writes the banner, reads the two name lines and the five parameters, and
// echoes the draping time constant.
ControlInput readControlInput(textio::UnitTable& units);

// Writes the banner and the echo of a control input given otherwise, as
// reading it would.
void showControlInput(textio::UnitTable& units, const ControlInput& control);

}  // namespace navsplice::program
