#pragma once
#include <condition_variable>
#include <csignal>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include <pthread.h>

namespace navsplice::parallel {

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

// A second thread kept for a writer's blocks of work, one task at a time:
// start() hands it a task, wait() returns when the task is done and raises
// what it threw. The thread starts with the first task.
class HelperThread {
 public:
  HelperThread() = default;
  ~HelperThread() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  HelperThread(const HelperThread&) = delete;
  HelperThread& operator=(const HelperThread&) = delete;

  // The task must not write what the caller uses until wait() returns.
  void start(std::function<void()> task) {
    if (!thread_.joinable()) thread_ = startQuietThread([this] { serve(); });
    {
      std::lock_guard lock(mutex_);
      task_ = std::move(task);
      busy_ = true;
    }
    changed_.notify_all();
  }

  void wait() {
    std::exception_ptr failure = waitQuietly();
    if (failure) std::rethrow_exception(failure);
  }

  // Waits for the task; returns what it threw instead of raising it.
  std::exception_ptr waitQuietly() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
    return std::exchange(failure_, nullptr);
  }

 private:
  void serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return busy_ || stopping_; });
      if (!busy_) return;
      std::function<void()> task = std::move(task_);
      lock.unlock();
      std::exception_ptr failure;
      try {
        task();
      } catch (...) {
        failure = std::current_exception();
      }
      lock.lock();
      failure_ = failure;
      busy_ = false;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> task_;
  bool busy_ = false;
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::thread thread_;
};

// Runs `other` on the helper while `own` runs here; returns when both are
// done. Both must be free of shared writes.
template <class Own>
void runInParallel(HelperThread& helper, Own&& own, std::function<void()> other) {
  helper.start(std::move(other));
  try {
    own();
  } catch (...) {
    helper.waitQuietly();
    throw;
  }
  helper.wait();
}

}  // namespace navsplice::parallel
