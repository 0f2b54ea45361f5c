#pragma once
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <exception>
#include <optional>
#include <thread>
#include <utility>

#include "parallel/helper_thread.hpp"

namespace navsplice::parallel {

// Work that the run does not wait for until it needs the result: run on a
// thread of its own at the lowest priority, so that it takes the time the
// run's two busy threads leave idle rather than theirs. The work must not
// touch what the caller changes meanwhile. Going out of scope waits for it.
template <class Result>
class BackgroundTask {
 public:
  template <class Work>
  explicit BackgroundTask(Work work)
      : thread_(startQuietThread([this, work = std::move(work)]() mutable {
          // Linux gives each thread a nice value of its own.
          (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 19);
          try {
            result_ = work();
          } catch (...) {
            failure_ = std::current_exception();
          }
        })) {}
  ~BackgroundTask() {
    if (thread_.joinable()) thread_.join();
  }
  BackgroundTask(const BackgroundTask&) = delete;
  BackgroundTask& operator=(const BackgroundTask&) = delete;

  // Waits for the work; raises what it threw.
  Result result() {
    if (thread_.joinable()) thread_.join();
    if (failure_) std::rethrow_exception(failure_);
    return std::move(*result_);
  }

 private:
  std::optional<Result> result_;
  std::exception_ptr failure_;
  std::thread thread_;  // last: started once the members it sets exist
};

}  // namespace navsplice::parallel
