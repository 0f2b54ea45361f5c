#pragma once
#include <csignal>

#include "textio/diagnostics.hpp"

namespace navsplice::textio {

// The signal (SIGINT or SIGTERM) that asked the run to end, or 0.
inline volatile std::sig_atomic_t pendingInterruption = 0;

// Called at record boundaries and when a system call was interrupted.
inline void throwIfInterrupted() {
  if (pendingInterruption != 0) throw RunInterrupted{static_cast<int>(pendingInterruption)};
}

}  // namespace navsplice::textio
