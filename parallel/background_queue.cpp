#include "parallel/background_queue.hpp"

#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "parallel/helper_thread.hpp"

namespace navsplice::parallel {
namespace {

class BackgroundQueue {
 public:
  ~BackgroundQueue() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable() && owner_ == ::getpid()) thread_.join();
  }

  void post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    if (owner_ != ::getpid()) {
      // Not started yet, or a forked child: the parent's thread is not here.
      if (thread_.joinable()) thread_.detach();
      tasks_.clear();
      running_ = false;
      owner_ = ::getpid();
      thread_ = startQuietThread([this] { serve(); });
    }
    tasks_.push_back(std::move(task));
    changed_.notify_all();
  }

  void waitForAll() {
    std::unique_lock lock(mutex_);
    if (owner_ != ::getpid()) return;  // nothing posted in this process
    changed_.wait(lock, [this] { return tasks_.empty() && !running_; });
  }

 private:
  void serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return !tasks_.empty() || stopping_; });
      if (tasks_.empty()) return;
      std::function<void()> task = std::move(tasks_.front());
      tasks_.pop_front();
      running_ = true;
      lock.unlock();
      task();  // the tasks raise nothing they care about
      lock.lock();
      running_ = false;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> tasks_;
  bool running_ = false;
  bool stopping_ = false;
  pid_t owner_ = 0;
  std::thread thread_;
};

BackgroundQueue& queue() {
  static BackgroundQueue instance;
  return instance;
}

}  // namespace

void postInBackground(std::function<void()> task) { queue().post(std::move(task)); }

void waitForBackgroundTasks() { queue().waitForAll(); }

}  // namespace navsplice::parallel
