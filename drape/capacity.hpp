#pragma once

namespace navsplice::drape {

// Capacity of the OXTS track and of the matched EGI records. Set by the
// build (NAVSPLICE_MAXN); storage grows with the data actually read, up to
// this count.
#ifndef NAVSPLICE_MAXN
#define NAVSPLICE_MAXN 250000
#endif
inline constexpr int maxn = NAVSPLICE_MAXN;

}  // namespace navsplice::drape
