#pragma once
#include <array>
#include <cstddef>
#include <vector>

#include "navsplice/track.hpp"

namespace navsplice::drape {

// The six channel columns of a series whose times are kept elsewhere: the
// differences at the matched EGI times are not worth a second copy of those
// times.
struct ChannelSeries {
  std::array<std::vector<double>, kChannelCount> channels;

  std::size_t size() const { return channels.front().size(); }
  std::vector<double>& operator[](Channel c) { return channels[static_cast<std::size_t>(c)]; }
  const std::vector<double>& operator[](Channel c) const {
    return channels[static_cast<std::size_t>(c)];
  }
  ChannelValues valuesAt(std::size_t i) const {
    ChannelValues values;
    for (std::size_t c = 0; c < kChannelCount; ++c) values[c] = channels[c][i];
    return values;
  }
  // The series as a track at the given times.
  Track at(const std::vector<double>& time) const { return Track{time, channels}; }
};

}  // namespace navsplice::drape
