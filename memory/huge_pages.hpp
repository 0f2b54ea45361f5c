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
  // while they prove cheap: each huge page is timed as it is first written,
  // and once they took longer on average than the 512 ordinary faults each
  // replaces (HugePageAccount), the process asks for no more.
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

// The huge pages of a process timed one after the other: they go on
// paying while, on average, they cost less than the ordinary pages they
// replace, so that a slow one among quick ones is paid for by the others
// and slow ones from the start cost one page.
class HugePageAccount {
 public:
  // Notes one more huge page; false once they no longer pay.
  bool stillPays(std::chrono::nanoseconds hugePageTouch, std::chrono::nanoseconds smallPageTouch) {
    ++pages_;
    spent_ += hugePageTouch;
    return hugePagePays(spent_ / pages_, smallPageTouch);
  }

 private:
  long pages_ = 0;
  std::chrono::nanoseconds spent_{0};
};

}  // namespace navsplice::memory
