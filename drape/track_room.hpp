#pragma once
// How much room a track read from a record source gets, decided once when
// its first record to keep has arrived: a track file then tells its likely
// count from the bytes its first records took, and the file's size bounds it.
#include <algorithm>
#include <cstddef>

#include "navsplice/splice.hpp"

namespace navsplice::drape {

struct TrackRoom {
  std::size_t expected = 0;  // the samples the storage is laid out for
  std::size_t most = 0;      // the samples it takes without moving
};

// The room for the records of `source` from the one just read on, after
// `readBefore` records before it; `maxRecords` (0: none) caps it. A little
// is added to the likely count, which is an estimate; without any count
// the storage starts small and grows.
template <std::size_t Width>
TrackRoom roomFor(const RecordSource<Width>& source, std::size_t readBefore,
                  std::size_t maxRecords) {
  constexpr std::size_t kUnknownCount = 4096;
  const auto fromHere = [readBefore](std::size_t total) {
    return total > readBefore ? total - readBefore : std::size_t{1};
  };
  std::size_t most = source.sizeHint() != 0 ? fromHere(source.sizeHint()) : 0;
  if (maxRecords != 0) most = most != 0 ? std::min(most, maxRecords) : maxRecords;
  const std::size_t likely = source.likelyRecords();
  std::size_t expected = kUnknownCount;
  if (likely != 0) {
    expected = fromHere(likely);
    expected += expected / 64 + 64;
  } else if (most != 0) {
    expected = most;
  }
  if (most != 0) expected = std::min(expected, most);
  return {expected, std::max(most, expected)};
}

// The room to grow to when `stored` records fill what was given: the likely
// count asked again (the source has read more by now), and at least a
// quarter more; never past maxRecords (0: none).
template <std::size_t Width>
std::size_t grownRoom(const RecordSource<Width>& source, std::size_t readBefore, std::size_t stored,
                      std::size_t maxRecords) {
  const std::size_t likely = source.likelyRecords();
  std::size_t room = stored + stored / 4 + 1024;
  if (likely > readBefore) room = std::max(room, likely - readBefore + (likely - readBefore) / 64);
  return maxRecords != 0 ? std::min(room, maxRecords) : room;
}

}  // namespace navsplice::drape
