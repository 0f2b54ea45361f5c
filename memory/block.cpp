#include "memory/block.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "memory/huge_pages.hpp"

namespace navsplice::memory {

struct Block::Mapping {
  std::byte* base = nullptr;
  std::size_t length = 0;
  std::size_t used = 0;     // bytes from base that were, or are about to be, written
  std::size_t advised = 0;  // bytes from base that asked for huge pages
  bool hugeAligned = false;  // base is a huge page boundary
};

namespace {

using Mapping = Block::Mapping;
using Clock = std::chrono::steady_clock;

constexpr std::size_t roundUp(std::size_t n, std::size_t unit) { return (n + unit - 1) / unit * unit; }
constexpr std::size_t roundDown(std::size_t n, std::size_t unit) { return n / unit * unit; }

// Set once a huge page took longer to arrive than the ordinary pages it
// replaces: the process asks for no more.
std::atomic<bool> hugePagesProvedSlow{false};

// The cost of a fault on an ordinary page: the least of a few, so that an
// interruption in one of them does not count.
std::chrono::nanoseconds measureSmallPageTouch() {
  constexpr std::size_t kPages = 16;
  void* p = ::mmap(nullptr, kPages * kPageBytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return std::chrono::nanoseconds::max();
  ::madvise(p, kPages * kPageBytes, MADV_NOHUGEPAGE);
  auto least = std::chrono::nanoseconds::max();
  for (std::size_t k = 0; k < kPages; ++k) {
    volatile char* page = static_cast<char*>(p) + k * kPageBytes;
    const Clock::time_point start = Clock::now();
    *page = 0;
    least = std::min(least, std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start));
  }
  ::munmap(p, kPages * kPageBytes);
  return least;
}

std::chrono::nanoseconds smallPageTouch() {
  static const std::chrono::nanoseconds cost = measureSmallPageTouch();
  return cost;
}

// Asks for huge pages on [base + from, base + to) of `m`.
void adviseHuge(Mapping& m, std::size_t from, std::size_t to) {
  if (to > from) ::madvise(m.base + from, to - from, MADV_HUGEPAGE);
  m.advised = std::max(m.advised, to);
}

// The huge pages of the process timed so far.
std::mutex accountMutex;
HugePageAccount account;

bool hugePagesStillPay(std::chrono::nanoseconds took) {
  std::lock_guard lock(accountMutex);
  return account.stillPays(took, smallPageTouch());
}

// Asks for huge pages on [base + from, base + to) of `m` one huge page at a
// time, writing each page that nothing wrote yet (from `written` on) at
// once and timing it, while the process's huge pages pay (HugePageAccount):
// once they do not (a host whose free memory went back to its hypervisor
// backs each fresh huge page slowly), the asking ends for this block and
// the process, and the rest is written on ordinary pages.
void adviseHugeWhilePaying(Mapping& m, std::size_t from, std::size_t to, std::size_t written) {
  for (std::size_t page = from; page < to; page += kHugePageBytes) {
    adviseHuge(m, page, page + kHugePageBytes);
    if (page < written) continue;  // its pages are there already
    volatile std::byte* first = m.base + page;
    const Clock::time_point start = Clock::now();
    *first = std::byte{0};  // memory nothing wrote: the value it already holds
    const auto took = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
    if (!hugePagesStillPay(took)) {
      hugePagesProvedSlow.store(true, std::memory_order_relaxed);
      return;
    }
  }
}

// How far from its start `m` should ask for huge pages once `bytes` are to
// be used: only whole huge pages inside them (the last, partly used one
// would be rounded up, so it keeps ordinary pages), or for the test
// setting every huge page they touch.
std::size_t hugePageEnd(const Mapping& m, std::size_t bytes) {
  const HugePages setting = hugePages();
  if (!m.hugeAligned || setting == HugePages::Never || systemHugePages() == SystemHugePages::Never) {
    return 0;
  }
  const std::size_t whole = roundDown(m.length, kHugePageBytes);
  if (setting == HugePages::Always) return std::min(roundUp(bytes, kHugePageBytes), whole);
  if (hugePagesProvedSlow.load(std::memory_order_relaxed)) return 0;
  return std::min(roundDown(bytes, kHugePageBytes), whole);
}

// A mapping for a block whose first `expectedUse` bytes are likely to be
// written; it starts on a huge page boundary when that part may get huge
// pages.
Mapping* newMapping(std::size_t capacity, std::size_t expectedUse) {
  const HugePages setting = hugePages();
  const bool offered = systemHugePages() != SystemHugePages::Never;
  const bool mayBeHuge = offered && (setting == HugePages::Always ||
                                     (setting == HugePages::Auto && expectedUse >= kLargeBlockBytes));
  const std::size_t alignment = mayBeHuge ? kHugePageBytes : kPageBytes;
  const std::size_t length = roundUp(capacity, alignment);
  auto m = std::make_unique<Mapping>();
  // Mapped with room to slide to the alignment; the rest is cut off.
  const std::size_t padded = length + alignment - kPageBytes;
  void* p = ::mmap(nullptr, padded, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  auto* const start = static_cast<std::byte*>(p);
  const auto address = reinterpret_cast<std::uintptr_t>(start);
  std::byte* const base = start + (roundUp(address, alignment) - address);
  if (base > start) ::munmap(start, static_cast<std::size_t>(base - start));
  std::byte* const end = base + length;
  if (end < start + padded) ::munmap(end, static_cast<std::size_t>(start + padded - end));
  // Where the system gives huge pages unasked, a block keeps ordinary pages
  // unless it asks.
  if (systemHugePages() == SystemHugePages::Always) ::madvise(base, length, MADV_NOHUGEPAGE);
  m->base = base;
  m->length = length;
  m->hugeAligned = mayBeHuge;
  return m.release();
}

void unmap(Mapping* m) {
  ::munmap(m->base, m->length);
  delete m;
}

// Blocks are made in sizes of powers of two, so that one given back serves
// any later one of its size or less (only the pages written take memory).
std::size_t sizeClassOf(std::size_t capacity) {
  std::size_t size = std::size_t{64} << 10;
  while (size < capacity) size *= 2;
  return size;
}

// The blocks out and the mappings kept for reuse, for the whole process.
class Pool {
 public:
  // A kept mapping of at least `capacity` bytes, the one given back last,
  // or nullptr; either way one more block is out.
  Mapping* take(std::size_t capacity) {
    std::lock_guard lock(mutex_);
    ++out_;
    for (auto k = kept_.rbegin(); k != kept_.rend(); ++k) {
      Mapping* m = *k;
      if (m->length < capacity) continue;
      kept_.erase(std::next(k).base());
      keptBytes_ -= m->used;
      return m;
    }
    return nullptr;
  }

  // A block that could not be made after all.
  void cancelTake() {
    std::lock_guard lock(mutex_);
    --out_;
  }

  void give(Mapping* m) {
    std::vector<Mapping*> done;
    {
      std::lock_guard lock(mutex_);
      --out_;
      if (out_ == 0) {
        done.swap(kept_);
        done.push_back(m);
        keptBytes_ = 0;
      } else if (m->used > Block::kKeptBytes) {
        done.push_back(m);
      } else {
        kept_.push_back(m);
        keptBytes_ += m->used;
        while (keptBytes_ > Block::kKeptBytes) {
          done.push_back(kept_.front());
          keptBytes_ -= kept_.front()->used;
          kept_.erase(kept_.begin());
        }
      }
    }
    for (Mapping* d : done) unmap(d);
  }

  PoolState state() {
    std::lock_guard lock(mutex_);
    return {out_, kept_.size()};
  }

 private:
  std::mutex mutex_;
  std::vector<Mapping*> kept_;  // given back while others were out, the latest last
  std::size_t keptBytes_ = 0;   // their use
  std::size_t out_ = 0;
};

// Never destroyed: blocks may be given back by static objects at exit.
Pool& pool() {
  static Pool* const thePool = new Pool;
  return *thePool;
}

}  // namespace

Block::Block(std::size_t capacity, std::size_t expectedUse) {
  if (capacity == 0) return;
  capacity = sizeClassOf(capacity);
  mapping_ = pool().take(capacity);
  if (mapping_ == nullptr) {
    try {
      mapping_ = newMapping(capacity, expectedUse);
    } catch (...) {
      pool().cancelTake();
      throw;
    }
  }
  data_ = mapping_->base;
  capacity_ = mapping_->length;
  expectUse(expectedUse);
}

Block::~Block() {
  if (mapping_ != nullptr) pool().give(mapping_);
}

Block::Block(Block&& other) noexcept
    : mapping_(std::exchange(other.mapping_, nullptr)),
      data_(std::exchange(other.data_, nullptr)),
      capacity_(std::exchange(other.capacity_, 0)) {}

Block& Block::operator=(Block&& other) noexcept {
  std::swap(mapping_, other.mapping_);
  std::swap(data_, other.data_);
  std::swap(capacity_, other.capacity_);
  return *this;
}

bool Block::hugePages() const { return mapping_ != nullptr && mapping_->advised > 0; }

void Block::expectUse(std::size_t bytes) {
  if (mapping_ == nullptr) return;
  Mapping& m = *mapping_;
  const std::size_t written = roundUp(m.used, kPageBytes);
  noteUse(bytes);
  const std::size_t end = hugePageEnd(m, bytes);
  if (end <= m.advised) return;
  // Under Auto every huge page is timed as it comes; where the process
  // asked for them outright, they are all asked for.
  if (memory::hugePages() == HugePages::Auto) {
    adviseHugeWhilePaying(m, m.advised, end, written);
  } else {
    adviseHuge(m, m.advised, end);
  }
}

void Block::noteUse(std::size_t bytes) {
  if (mapping_ != nullptr) mapping_->used = std::max(mapping_->used, std::min(bytes, mapping_->length));
}

void Block::releaseAfter(std::size_t bytes) {
  if (mapping_ == nullptr) return;
  Mapping& m = *mapping_;
  const std::size_t from = roundUp(bytes, kPageBytes);
  if (from >= m.length) return;
  ::madvise(m.base + from, m.length - from, MADV_DONTNEED);
  m.used = std::min(m.used, from);
}

PoolState poolState() { return pool().state(); }

}  // namespace navsplice::memory
