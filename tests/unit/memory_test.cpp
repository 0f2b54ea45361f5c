// Tests of the memory blocks: reuse of the pages of a block given back,
// what is kept, huge pages by setting, and the packed arrays that grow and
// are packed to their final length without losing a value.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

#include "drape/stored_track.hpp"
#include "memory/block.hpp"
#include "memory/huge_pages.hpp"
#include "memory/packed_arrays.hpp"

namespace {

using navsplice::memory::Block;
using navsplice::memory::HugePages;
using navsplice::memory::kHugePageBytes;
using navsplice::memory::PackedArrays;
using navsplice::memory::poolState;
using std::chrono::microseconds;

// Sets the process's huge-page setting for one test.
class HugePagesSetting {
 public:
  explicit HugePagesSetting(HugePages setting) : before_(navsplice::memory::hugePages()) {
    navsplice::memory::setHugePages(setting);
  }
  ~HugePagesSetting() { navsplice::memory::setHugePages(before_); }

 private:
  HugePages before_;
};

bool systemOffersHugePages() {
  return navsplice::memory::systemHugePages() != navsplice::memory::SystemHugePages::Never;
}

TEST(MemoryBlock, FreshMemoryReadsZeroAndIsAtLeastTheCapacityAsked) {
  const Block block(100000, 100000);
  ASSERT_GE(block.capacity(), 100000u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.data()) % 4096, 0u);
  std::vector<std::byte> zeros(block.capacity());
  EXPECT_EQ(std::memcmp(block.data(), zeros.data(), zeros.size()), 0);
  EXPECT_TRUE(Block().empty());
  EXPECT_TRUE(Block(0, 0).empty());
}

// A later phase gets the pages an earlier one gave back while others were
// out, with what they held; once no block is out, nothing is kept.
TEST(MemoryBlock, ABlockGivenBackServesTheNextWhileOthersAreOut) {
  ASSERT_EQ(poolState().blocksOut, 0u);
  {
    const Block phase(1 << 20, 1 << 20);  // out for the whole test
    std::byte* earlier = nullptr;
    {
      Block reading(300000, 300000);
      std::memset(reading.data(), 7, 300000);
      earlier = reading.data();
    }
    EXPECT_EQ(poolState().mappingsKept, 1u);
    const Block writing(200000, 200000);  // no larger than the one given back
    EXPECT_EQ(writing.data(), earlier);
    EXPECT_EQ(writing.as<unsigned char>()[299999], 7);
    EXPECT_EQ(poolState().mappingsKept, 0u);
    EXPECT_EQ(poolState().blocksOut, 2u);
  }
  EXPECT_EQ(poolState().blocksOut, 0u);
  EXPECT_EQ(poolState().mappingsKept, 0u);
}

TEST(MemoryBlock, KeepsNoMoreThanItsShareOfPagesWritten) {
  const Block phase(1 << 20, 1 << 20);
  constexpr std::size_t kUsed = 300 << 10;
  std::vector<Block> blocks;
  for (int k = 0; k < 8; ++k) {
    blocks.emplace_back(kUsed, 0);
    blocks.back().noteUse(kUsed);
  }
  blocks.clear();
  EXPECT_EQ(poolState().mappingsKept, Block::kKeptBytes / kUsed);
  // A block written past the share is not kept at all.
  { Block large(4 * Block::kKeptBytes, 4 * Block::kKeptBytes); }
  EXPECT_EQ(poolState().mappingsKept, Block::kKeptBytes / kUsed);
}

TEST(MemoryBlock, GivesBackThePagesPastAPoint) {
  Block block(1 << 20, 1 << 20);
  std::memset(block.data(), 1, block.capacity());
  block.releaseAfter(5000);  // from the next page on
  EXPECT_EQ(block.as<unsigned char>()[8191], 1);
  EXPECT_EQ(block.as<unsigned char>()[8192], 0);
  EXPECT_EQ(block.as<unsigned char>()[block.capacity() - 1], 0);
}

TEST(HugePages, AskedForBySetting) {
  {
    const HugePagesSetting never(HugePages::Never);
    EXPECT_FALSE(Block(64 << 20, 64 << 20).hugePages());
  }
  {
    const HugePagesSetting always(HugePages::Always);
    const Block small(4096, 4096);
    EXPECT_EQ(small.hugePages(), systemOffersHugePages());
    if (small.hugePages()) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(small.data()) % kHugePageBytes, 0u);
    }
  }
  {
    // Below a large block's expected use, ordinary pages; above it, huge
    // pages if the first one arrived quickly enough (timed, so either may
    // happen): the memory is the same to its user.
    const HugePagesSetting automatic(HugePages::Auto);
    EXPECT_FALSE(Block(64 << 20, navsplice::memory::kLargeBlockBytes - 1).hugePages());
    const Block large(16 << 20, 16 << 20);
    if (!systemOffersHugePages()) {
      EXPECT_FALSE(large.hugePages());
    }
    auto* words = large.as<std::uint64_t>();
    const std::size_t count = large.capacity() / sizeof(std::uint64_t);
    for (std::size_t i = 0; i < count; i += 512) words[i] = i;
    for (std::size_t i = 0; i < count; i += 512) ASSERT_EQ(words[i], i);
  }
}

// A huge page replaces 512 ordinary ones: it pays when it costs less.
TEST(HugePages, PayWhenCheaperThanTheOrdinaryPagesTheyReplace) {
  struct Case {
    microseconds huge;
    double small;  // microseconds
    bool pays;
  };
  const Case cases[] = {
      {microseconds(100), 2.0, true},   // warm memory
      {microseconds(6000), 2.0, false},  // a hypervisor backing a fresh 2 MiB page
      {microseconds(1024), 2.0, false},  // exactly 512 faults' worth
      {microseconds(1023), 2.0, true},
      {microseconds(4000), 9.0, true},  // where every small fault is dear
  };
  for (const Case& c : cases) {
    const auto small = std::chrono::nanoseconds(static_cast<long>(c.small * 1000));
    EXPECT_EQ(navsplice::memory::hugePagePays(c.huge, small), c.pays)
        << c.huge.count() << " us against " << c.small << " us";
  }
}

// Huge pages timed one after the other pay while their average does.
TEST(HugePages, GoOnPayingWhileTheirAverageDoes) {
  const auto small = std::chrono::nanoseconds(2000);  // 512 of them: 1,024 us
  struct Case {
    const char* name;
    std::vector<long> huge;  // microseconds, in order
    std::vector<bool> pays;  // after each
  };
  const Case cases[] = {
      {"quick ones", {100, 100, 100}, {true, true, true}},
      {"a slow one among quick ones", {100, 100, 100, 2500, 100}, {true, true, true, true, true}},
      {"slow from the start", {6000}, {false}},
      {"quick, then slow ones", {100, 4000, 4000}, {true, false, false}},
      {"an average of exactly 512 faults", {1000, 1048}, {true, false}},
  };
  for (const Case& c : cases) {
    navsplice::memory::HugePageAccount account;
    for (std::size_t k = 0; k < c.huge.size(); ++k) {
      EXPECT_EQ(account.stillPays(microseconds(c.huge[k]), small), c.pays[k]) << c.name << " " << k;
    }
  }
}

// Array a holds a * 1000 + i at i.
void fill(PackedArrays<double>& arrays, std::size_t from, std::size_t to, std::size_t inUse) {
  for (std::size_t a = 0; a < inUse; ++a) {
    for (std::size_t i = from; i < to; ++i) arrays.array(a)[i] = static_cast<double>(a * 1000 + i);
  }
}
void expectFilled(const PackedArrays<double>& arrays, std::size_t length, std::size_t inUse) {
  for (std::size_t a = 0; a < inUse; ++a) {
    for (std::size_t i = 0; i < length; ++i) {
      ASSERT_EQ(arrays.array(a)[i], static_cast<double>(a * 1000 + i)) << a << " " << i;
    }
  }
}

TEST(PackedArrays, GrowWithinTheBlockAndBeyondItKeepingWhatTheyHold) {
  PackedArrays<double> arrays(5, 100, 1000);  // four arrays in use, a fifth empty
  ASSERT_EQ(arrays.stride(), 104u);           // whole 64-byte lines
  fill(arrays, 0, 100, 4);
  const double* base = arrays.array(0);
  arrays.reserve(900, 100, 4);  // moved apart within the block
  EXPECT_EQ(arrays.array(0), base);
  EXPECT_GE(arrays.stride(), 900u);
  expectFilled(arrays, 100, 4);
  fill(arrays, 100, 900, 4);
  arrays.reserve(100000, 900, 4);  // into a larger block
  EXPECT_GE(arrays.stride(), 100000u);
  expectFilled(arrays, 900, 4);
}

TEST(PackedArrays, ArePackedToTheirLengthOnlyWhereTheSlackCostsMemory) {
  const HugePagesSetting setting(systemOffersHugePages() ? HugePages::Always : HugePages::Never);
  PackedArrays<double> arrays(6, 400000, 400000);
  fill(arrays, 0, 1000, 3);
  arrays.fit(1000, 3);
  expectFilled(arrays, 1000, 3);
  // With huge pages the arrays' slack would be written memory: packed.
  EXPECT_EQ(arrays.stride() == 1000, arrays.hugePages());
  // A slack of a sixteenth is kept.
  PackedArrays<double> close(6, 400000, 400000);
  fill(close, 0, 380000, 3);
  close.fit(380000, 3);
  EXPECT_EQ(close.stride(), 400000u);
  expectFilled(close, 380000, 3);
}

TEST(StoredTrack, GrowsPastWhatItWasSizedForAndViewsItsColumns) {
  navsplice::drape::StoredTrack track(2, 10, 10);
  for (int k = 0; k < 5000; ++k) {
    const double v = k;
    track.append(v / 10, {v, v + 1, v + 2, v + 3, v + 4, v + 5});
  }
  track.fit();
  const navsplice::TrackView view = track.view();
  ASSERT_EQ(view.size(), 5000u);
  for (std::size_t k = 0; k < 5000; k += 499) {
    EXPECT_EQ(view.time[k], static_cast<double>(k) / 10);
    EXPECT_EQ(view.valuesAt(k)[5], static_cast<double>(k) + 5);
  }
  EXPECT_EQ(track.extra(1).size(), 5000u);
}

}  // namespace
