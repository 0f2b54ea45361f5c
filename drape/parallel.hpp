#pragma once
#include <csignal>
#include <exception>
#include <thread>
#include <utility>

#include <pthread.h>

namespace navsplice::drape {

// Starts a thread that never takes SIGINT or SIGTERM: those stay with the
// main thread, which ends the run.
template <class Task>
std::thread startQuietThread(Task&& task) {
  sigset_t blocked;
  sigset_t previous;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGINT);
  sigaddset(&blocked, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  std::thread thread(std::forward<Task>(task));
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return thread;
}

// Runs `other` on a second thread while `own` runs here; returns when both
// are done. Both must be free of shared writes.
template <class Own, class Other>
void runInParallel(Own&& own, Other&& other) {
  std::exception_ptr failure;
  std::thread helper = startQuietThread([&] {
    try {
      other();
    } catch (...) {
      failure = std::current_exception();
    }
  });
  try {
    own();
  } catch (...) {
    helper.join();
    throw;
  }
  helper.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace navsplice::drape
