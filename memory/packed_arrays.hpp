#pragma once
// Arrays of one length packed one after the other in one block, array a at
// a * stride() elements: the arrays of one phase of work, so that the
// rounding up to whole huge pages is paid once for all of them, not once
// per array. The stride starts at the length the caller expects; the arrays
// may grow past it (moved apart within the block, or into a larger block when
// it is full), and fit() packs them to their final length when the slack
// would cost memory.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

#include "memory/block.hpp"

namespace navsplice::memory {

template <class T>
class PackedArrays {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  // Slack up to this, or up to a sixteenth of the arrays, is kept by fit()
  // (packing costs a copy of the arrays); more is given back when the block
  // has huge pages (with ordinary pages the slack is never written and takes
  // no memory).
  static constexpr std::size_t kSlackKept = std::size_t{256} << 10;

  PackedArrays() = default;
  // `count` arrays with room for `expected` elements each, in a block that
  // can take `most` elements each (at least `expected`) without moving.
  PackedArrays(std::size_t count, std::size_t expected, std::size_t most)
      : block_(count * std::max(roundedLength(most), roundedLength(expected)) * sizeof(T),
               count * roundedLength(expected) * sizeof(T)),
        count_(count),
        stride_(roundedLength(expected)) {}

  std::size_t count() const { return count_; }
  std::size_t stride() const { return stride_; }
  T* array(std::size_t a) const { return block_.as<T>() + a * stride_; }
  bool hugePages() const { return block_.hugePages(); }

  // Room for `length` elements in every array. The first `filled` elements
  // of the first `inUse` arrays are kept; the other arrays hold nothing yet.
  void reserve(std::size_t length, std::size_t filled, std::size_t inUse) {
    if (length <= stride_) return;
    const std::size_t stride = roundedLength(length);
    if (filled == 0) inUse = 0;  // nothing to keep (and maybe no block yet)
    const std::size_t bytes = count_ * stride * sizeof(T);
    if (bytes <= block_.capacity()) {
      block_.expectUse(bytes);
      // From the last array down: each moves up past where the ones before
      // it still are.
      for (std::size_t a = inUse; a-- > 1;) {
        std::memmove(block_.as<T>() + a * stride, array(a), filled * sizeof(T));
      }
    } else {
      Block larger(std::max(bytes, 2 * block_.capacity()), bytes);
      for (std::size_t a = 0; a < inUse; ++a) {
        std::memcpy(larger.as<T>() + a * stride, array(a), filled * sizeof(T));
      }
      block_ = std::move(larger);
    }
    stride_ = stride;
  }

  // The arrays hold `length` elements for good (the first `inUse` of them
  // filled): when the block has huge pages and the slack above `length`
  // is more than kSlackKept allows, they are packed to that length and the
  // pages past all of them are given back.
  void fit(std::size_t length, std::size_t inUse) {
    const std::size_t stride = roundedLength(length);
    const std::size_t slack = stride < stride_ ? (stride_ - stride) * count_ * sizeof(T) : 0;
    if (!block_.hugePages() || slack <= std::max(kSlackKept, stride * count_ * sizeof(T) / 16)) {
      return;
    }
    for (std::size_t a = 1; a < inUse; ++a) {
      std::memmove(block_.as<T>() + a * stride, array(a), length * sizeof(T));
    }
    stride_ = stride;
    block_.releaseAfter(count_ * stride * sizeof(T));
  }

 private:
  // Each array starts on a 64-byte line.
  static std::size_t roundedLength(std::size_t n) {
    constexpr std::size_t kLine = 64 / sizeof(T) > 0 ? 64 / sizeof(T) : 1;
    return (n + kLine - 1) / kLine * kLine;
  }

  Block block_;
  std::size_t count_ = 0;
  std::size_t stride_ = 0;
};

}  // namespace navsplice::memory
