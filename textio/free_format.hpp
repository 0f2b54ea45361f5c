#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "textio/input_unit.hpp"

namespace navsplice::textio {

enum class TargetKind { Real, Logical };

// One destination of a free-format read.
struct FreeTarget {
  static FreeTarget real(double& v) { return {TargetKind::Real, &v, nullptr}; }
  static FreeTarget logical(std::int32_t& v) { return {TargetKind::Logical, nullptr, &v}; }
  TargetKind kind;
  double* realValue;
  std::int32_t* logicalValue;
};

enum class ReadOutcome { Complete, EndOfData };

// Whether the read has an end-of-data branch: without one, the end of the
// data is the end-of-file diagnostic.
enum class EndOfData { Allowed, Diagnosed };

// The longest value text the reader takes; a longer one is rejected at its
// next character as an invalid character.
inline constexpr std::size_t kMaxValueText = 255;

// Reads values separated by blanks, tabs, commas or line ends into the
// targets, starting with the unit's next record; nulls and a slash leave
// targets unchanged, r*v repeats. With EndOfData::Diagnosed the end of
// the data raises the end-of-file diagnostic. Every data error raises its
// diagnostic (RunFailure).
ReadOutcome readFreeFormat(InputUnit& unit, std::span<const FreeTarget> targets,
                           EndOfData endOfData);

// Reads the next line as a text field of `length` characters: cut when
// longer, filled with blanks when shorter. Raises the end-of-file diagnostic
// when no line is left.
std::string readTextField(InputUnit& unit, std::size_t length);

}  // namespace navsplice::textio
