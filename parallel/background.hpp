#pragma once
#include <exception>
#include <optional>
#include <thread>
#include <utility>

#include "parallel/helper_thread.hpp"

namespace navsplice::parallel {

// Work that the run does not wait for until it needs the result: run on a
// thread of its own while the caller goes on. (Not at a lower priority: on a
// busy machine such a thread may hardly run at all, and the caller then
// waits for it at the end.) The work must not touch what the caller changes
// meanwhile. Going out of scope waits for it.
template <class Result>
class BackgroundTask {
 public:
  template <class Work>
  explicit BackgroundTask(Work work)
      : thread_(startQuietThread([this, work = std::move(work)]() mutable {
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
