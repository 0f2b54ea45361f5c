#include "parallel/background_queue.hpp"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "parallel/helper_thread.hpp"

namespace navsplice::parallel {
namespace {

// The queue of one process and its thread. A child forked while the
// parent's queue existed cannot use it (the thread is not there, and the
// mutex and condition may be held by threads that are not either): it
// makes a queue of its own and leaves the parent's alone.
class BackgroundQueue {
 public:
  BackgroundQueue() : owner_(::getpid()), thread_(startQuietThread([this] { serve(); })) {}
  ~BackgroundQueue() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  pid_t owner() const { return owner_; }

  void post(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    changed_.notify_all();
  }

  void waitForAll() {
    std::unique_lock lock(mutex_);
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

  const pid_t owner_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> tasks_;
  bool running_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

// The queue, made at the first task of the process (two threads making
// one at once keep the first). A forked child leaves the parent's queue,
// which it cannot stop, unfreed.
std::atomic<BackgroundQueue*> current{nullptr};

struct Owner {
  ~Owner() {
    BackgroundQueue* queue = current.exchange(nullptr);
    if (queue != nullptr && queue->owner() == ::getpid()) delete queue;
  }
} owner;

BackgroundQueue& queueOfThisProcess() {
  BackgroundQueue* queue = current.load();
  if (queue == nullptr || queue->owner() != ::getpid()) {
    auto* made = new BackgroundQueue;
    if (current.compare_exchange_strong(queue, made)) return *made;
    delete made;  // another thread made one first
    return *current.load();
  }
  return *queue;
}

}  // namespace

void postInBackground(std::function<void()> task) { queueOfThisProcess().post(std::move(task)); }

void waitForBackgroundTasks() {
  BackgroundQueue* queue = current.load();
  if (queue != nullptr && queue->owner() == ::getpid()) queue->waitForAll();
}

}  // namespace navsplice::parallel
