#pragma once

#include "navsplice/splice.hpp"

namespace navsplice::drape {

// The designed capacity of the OXTS track and of the matched EGI records,
// which the standard-input form keeps. The library and the command-line
// form take theirs from SpliceParameters::maxRecords.
inline constexpr int maxn = static_cast<int>(kDesignedMaxRecords);

}  // namespace navsplice::drape
