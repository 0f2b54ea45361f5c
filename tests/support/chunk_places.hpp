#pragma once
// Where in a file read in chunks the first line that is not plain stands:
// the places the chunked reading tests put it.
#include <array>

namespace navsplice::testsupport {

enum class Place { ChunkStart, ChunkMiddle, ChunkEnd, LastLine };

inline constexpr std::array<Place, 4> kPlaces{Place::ChunkStart, Place::ChunkMiddle,
                                              Place::ChunkEnd, Place::LastLine};

inline const char* nameOf(Place place) {
  switch (place) {
    case Place::ChunkStart: return "at the start of a chunk";
    case Place::ChunkMiddle: return "in the middle of a chunk";
    case Place::ChunkEnd: return "at the end of a chunk";
    default: return "as the last line";
  }
}

}  // namespace navsplice::testsupport
