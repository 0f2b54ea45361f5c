#pragma once
// The engine's own storage of a track: the time and channel columns packed
// in one memory block, and optionally more columns of the same length after
// them (the matched EGI records keep their six differences there, so that
// the largest phase of the run lies in one block). The hooks see it through
// TrackView.
#include <array>
#include <cstddef>
#include <span>

#include "memory/packed_arrays.hpp"
#include "navsplice/track.hpp"

namespace navsplice::drape {

class StoredTrack {
 public:
  static constexpr std::size_t kTrackColumns = 1 + kChannelCount;  // time, then the channels

  // Room for no sample yet; appending makes it.
  explicit StoredTrack(std::size_t extraColumns = 0) : arrays_(kTrackColumns + extraColumns, 0, 0) {}
  // Room for `expected` samples, in a block that takes `most` without moving.
  StoredTrack(std::size_t extraColumns, std::size_t expected, std::size_t most)
      : arrays_(kTrackColumns + extraColumns, expected, most) {}

  std::size_t size() const { return size_; }
  std::size_t capacity() const { return arrays_.stride(); }
  bool full() const { return size_ == arrays_.stride(); }
  bool hugePages() const { return arrays_.hugePages(); }

  // Room for `samples` in all.
  void reserve(std::size_t samples) { arrays_.reserve(samples, size_, kTrackColumns); }
  // Grows by a quarter when full (reserve first to grow otherwise).
  void append(double time, const ChannelValues& values) {
    if (size_ == arrays_.stride()) arrays_.reserve(size_ + size_ / 4 + 1024, size_, kTrackColumns);
    double* const at = arrays_.array(0) + size_;
    const std::size_t stride = arrays_.stride();
    at[0] = time;
    for (std::size_t c = 0; c < kChannelCount; ++c) at[(1 + c) * stride] = values[c];
    ++size_;
  }

  std::span<const double> time() const { return {arrays_.array(0), size_}; }
  std::span<const double> operator[](Channel c) const {
    return {arrays_.array(1 + static_cast<std::size_t>(c)), size_};
  }
  ChannelValues valuesAt(std::size_t i) const { return view().valuesAt(i); }
  TrackView view() const {
    std::array<std::span<const double>, kChannelCount> channels;
    for (std::size_t c = 0; c < kChannelCount; ++c) channels[c] = (*this)[kChannels[c]];
    return TrackView(time(), channels);
  }

  // Extra column `k`, size() long.
  std::span<double> extra(std::size_t k) { return {arrays_.array(kTrackColumns + k), size_}; }
  std::span<const double> extra(std::size_t k) const {
    return {arrays_.array(kTrackColumns + k), size_};
  }

  // No sample will be appended any more: the columns are packed to the
  // track's length where the slack would cost memory (before the extra
  // columns are written).
  void fit() { arrays_.fit(size_, kTrackColumns); }

 private:
  memory::PackedArrays<double> arrays_;
  std::size_t size_ = 0;
};

}  // namespace navsplice::drape
