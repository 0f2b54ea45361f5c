#pragma once
// Whether large blocks of memory ask the kernel for transparent huge pages.
// A 2 MiB huge page is one page fault where ordinary 4 KiB pages take 512,
// but it is rounded up whole and, on some hosts, costs more than the 512
// faults it saves (a virtual machine whose hypervisor took back the free
// memory must back a fresh 2 MiB page at once). So huge pages are asked for
// only where the system offers them, for blocks large enough that the
// rounding pays, and only while they prove cheaper than ordinary pages.
#include <chrono>
#include <cstddef>

namespace navsplice::memory {

// The size of a transparent huge page on the systems this is for (x86-64,
// and arm64 with 4 KiB base pages).
inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
inline constexpr std::size_t kPageBytes = 4096;

// Under Auto, a block asks for huge pages only when it is expected to use
// at least this much: four whole huge pages save some 2,000 faults, worth
// the risk of one that arrives slowly (see HugePages::Auto); one would save
// 512, less than that risk on the hosts measured.
inline constexpr std::size_t kLargeBlockBytes = 4 * kHugePageBytes;

// What the process asks for.
enum class HugePages {
  // For blocks of kLargeBlockBytes or more where the system offers them,
  // while they prove cheap: the first huge page of each block is timed, and
  // once one took longer than the 512 ordinary faults it replaces, the
  // process asks for no more.
  Auto,
  Never,   // ordinary pages only (also where the system would use huge pages unasked)
  Always,  // for every block, small ones too, where the system offers them (tests)
};

// The process's setting (Auto at the start). Only blocks taken later
// follow a change.
void setHugePages(HugePages setting);
HugePages hugePages();

// The system's mode, from /sys/kernel/mm/transparent_hugepage/enabled
// (read once): huge pages for every mapping, only for those that ask, or
// none (also when the file cannot be read).
enum class SystemHugePages { Always, Madvise, Never };
SystemHugePages systemHugePages();

// Whether a huge page that took `hugePageTouch` to arrive was worth having
// over ordinary pages that take `smallPageTouch` each: it must cost less
// than the 512 faults it replaces.
bool hugePagePays(std::chrono::nanoseconds hugePageTouch, std::chrono::nanoseconds smallPageTouch);

}  // namespace navsplice::memory
