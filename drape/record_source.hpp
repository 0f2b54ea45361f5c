#pragma once
#include <cstddef>

#include "navsplice/splice.hpp"

namespace navsplice::drape {

// Columns of an EGI record that the merge picks by position.
inline constexpr std::size_t kEgiHeightA = 3;  // column 4
inline constexpr std::size_t kEgiHeading = 6;  // column 7
inline constexpr std::size_t kEgiHeightB = 7;  // column 8

// The time and the channels of an EGI record, with the selected height.
inline ChannelValues egiChannels(const EgiRecord& r, HeightColumn height) {
  const double h = height == HeightColumn::Fourth ? r[kEgiHeightA] : r[kEgiHeightB];
  return {r[1], r[2], h, r[4], r[5], r[kEgiHeading]};
}

}  // namespace navsplice::drape
