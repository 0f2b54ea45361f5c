#pragma once
#include <array>
#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "navsplice/track.hpp"

namespace navsplice::drape {

// An allocator whose resize leaves new doubles unset instead of zeroing
// them, for columns that are written whole right after (zeroing them first
// would touch every page twice, on one thread).
template <class T>
struct UnsetAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UnsetAllocator<U>;
  };
  UnsetAllocator() = default;
  template <class U>
  explicit UnsetAllocator(const UnsetAllocator<U>&) {}
  template <class U>
  void construct(U* p) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// A column of a ChannelSeries.
using SeriesColumn = std::vector<double, UnsetAllocator<double>>;

// The six channel columns of a series whose times are kept elsewhere: the
// differences at the matched EGI times are not worth a second copy of those
// times.
struct ChannelSeries {
  std::array<SeriesColumn, kChannelCount> channels;

  std::size_t size() const { return channels.front().size(); }
  SeriesColumn& operator[](Channel c) { return channels[static_cast<std::size_t>(c)]; }
  const SeriesColumn& operator[](Channel c) const {
    return channels[static_cast<std::size_t>(c)];
  }
  ChannelValues valuesAt(std::size_t i) const {
    ChannelValues values;
    for (std::size_t c = 0; c < kChannelCount; ++c) values[c] = channels[c][i];
    return values;
  }
  // The series as a track at the given times.
  Track at(const std::vector<double>& time) const {
    Track track{time, {}};
    for (std::size_t c = 0; c < kChannelCount; ++c) {
      track.channels[c].assign(channels[c].begin(), channels[c].end());
    }
    return track;
  }
};

}  // namespace navsplice::drape
