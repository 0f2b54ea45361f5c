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

// What the process asks for.
enum class HugePages {
  Auto,    // for large blocks, where the system offers them, while they prove cheap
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
