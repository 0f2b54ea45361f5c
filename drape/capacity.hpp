#pragma once
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <string>

namespace navsplice::drape {

// Capacity of every track array, of the matched EGI records and of the
// spool. Set by the build (NAVSPLICE_MAXN); storage grows with the data
// actually read, up to this count.
#ifndef NAVSPLICE_MAXN
#define NAVSPLICE_MAXN 250000
#endif
inline constexpr int maxn = NAVSPLICE_MAXN;

// How many records to make room for at once, for a track file of this name:
// as many as the file can hold at `minimumRecordBytes` each, up to the
// capacity. Only a hint: storage still grows if the guess is short, and
// room that is never filled takes no memory.
inline std::size_t expectedRecords(const std::string& path, std::size_t minimumRecordBytes) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return 0;
  const auto fileRecords = static_cast<std::size_t>(status.st_size) / minimumRecordBytes + 1;
  return std::min(fileRecords, static_cast<std::size_t>(maxn));
}

template <class Arrays>
void reserveEach(const Arrays& arrays, std::size_t records) {
  for (auto* array : arrays) array->reserve(records);
}

}  // namespace navsplice::drape
