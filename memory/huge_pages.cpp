/*
 * Holds the process's huge page setting in a lock-free atomic, caches the system's mode at the
 * first call that asks for it, and supplies the cost comparison that HugePageAccount applies to
 * its running average.
 */
#include "memory/huge_pages.hpp"

#include <atomic>
#include <fstream>
#include <string>

namespace navsplice::memory {
namespace {

std::atomic<HugePages> setting{HugePages::Auto};

SystemHugePages readSystemHugePages() {
  // The file lists the modes with the selected one in brackets, for example
  // "always [madvise] never".
  std::ifstream file("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  if (!std::getline(file, modes)) return SystemHugePages::Never;
  // The brackets must be part of the search: the unselected modes' names stand in the line too.
  if (modes.find("[always]") != std::string::npos) return SystemHugePages::Always;
  if (modes.find("[madvise]") != std::string::npos) return SystemHugePages::Madvise;
  return SystemHugePages::Never;
}

}  // namespace

void setHugePages(HugePages value) { setting.store(value, std::memory_order_relaxed); }
HugePages hugePages() { return setting.load(std::memory_order_relaxed); }

SystemHugePages systemHugePages() {
  static const SystemHugePages mode = readSystemHugePages();
  return mode;
}

bool hugePagePays(std::chrono::nanoseconds hugePageTouch, std::chrono::nanoseconds smallPageTouch) {
  // With ordinary faults of 250 ns the limit is 512 * 250 = 128,000 ns; a huge page taking exactly
  // that does not pay.
  return hugePageTouch < smallPageTouch * static_cast<long>(kHugePageBytes / kPageBytes);
}

}  // namespace navsplice::memory
