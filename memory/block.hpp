#pragma once
// Memory for large arrays straight from anonymous mappings, taken for a
// phase of work and given back when it ends. A block given back keeps its
// pages for the next block taken while others are still out, so that a later
// phase reuses pages an earlier one already faulted in instead of faulting in
// fresh ones; once no block is out, the mappings go back to the system. Only
// a little is kept that way (kKeptBytes), so that memory left over by one
// phase does not add to the next one's peak.
//
// Blocks are taken and given back from any thread; one block is used by one
// owner at a time.
#include <cstddef>

namespace navsplice::memory {

class Block {
 public:
  // How much memory, in pages written, given-back blocks keep for reuse.
  static constexpr std::size_t kKeptBytes = std::size_t{1} << 20;

  Block() = default;
  // At least `capacity` bytes, of which the first `expectedUse` are likely
  // to be written (see expectUse). Only the pages written take memory; fresh
  // pages read as zeros, reused ones hold what an earlier block left. Raises
  // std::bad_alloc when no mapping can be made.
  Block(std::size_t capacity, std::size_t expectedUse);
  ~Block();
  Block(Block&& other) noexcept;
  Block& operator=(Block&& other) noexcept;
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;

  std::byte* data() const { return data_; }
  std::size_t capacity() const { return capacity_; }
  bool empty() const { return mapping_ == nullptr; }
  template <class T>
  T* as() const {
    return reinterpret_cast<T*>(data());
  }

  // The first `bytes` are now likely to be written: they get huge pages as
  // huge_pages.hpp describes (a part already written keeps its pages).
  void expectUse(std::size_t bytes);
  // How far the block was written: what it takes in memory when kept.
  void noteUse(std::size_t bytes);
  // Whether some part of the block asked for huge pages.
  bool hugePages() const;
  // Gives the pages past the first `bytes` back to the system; reading them
  // gives zeros.
  void releaseAfter(std::size_t bytes);

  struct Mapping;

 private:
  Mapping* mapping_ = nullptr;
  std::byte* data_ = nullptr;  // the mapping's start and length, at hand
  std::size_t capacity_ = 0;
};

// Blocks out now, and mappings kept for reuse (for tests).
struct PoolState {
  std::size_t blocksOut = 0;
  std::size_t mappingsKept = 0;
};
PoolState poolState();

}  // namespace navsplice::memory
