#include "parallel/halves.hpp"

#include <atomic>
#include <exception>
#include <mutex>
#include <new>

#include <pthread.h>

#include "parallel/helper_thread.hpp"

namespace navsplice::parallel {
namespace {

// One helper for the whole process, started at the first split, and the
// lock that lends it to one caller at a time; a caller that finds it busy
// (another thread of a library user) works alone.
struct SharedHelper {
  std::mutex inUse;
  HelperThread helper;
};

SharedHelper sharedHelper;

// In a child forked from a process that has a helper, only the forking
// thread goes on: the helper thread is not there (a task handed to it would
// wait for ever), and a lock that another thread held at the fork stays held.
// The child gets a new, idle helper of its own in the same place, started
// when a split first needs it. The old objects are written over, not
// destroyed: destroying them would join a thread that does not exist in the
// child. Nothing here locks or allocates, and the parent is not touched, so
// a fork never waits for a merge running in another thread.
void startAfreshInChild() { new (&sharedHelper) SharedHelper; }

// Registered as the library is loaded, before any helper thread can exist.
[[maybe_unused]] const int forkHandlerRegistered =
    pthread_atfork(nullptr, nullptr, startAfreshInChild);

// Whether this thread runs one part of a split: work split again inside it
// is done alone (the helper is taken, and its lock may be this thread's).
thread_local bool insideSplit = false;

// What the caller's part of a sideBySide knows of the helper's part: once
// that has ended, the helper is free for the caller's own splits (the lock
// is still the caller's), so that the part that takes longer gets both
// cores for its rest.
struct OtherPart {
  std::atomic<bool> ended{false};
  bool waitedFor = false;  // the helper's task collected
};
thread_local OtherPart* otherPartOfSideBySide = nullptr;

// The shared helper's lock when `steps` are worth a second core, this
// thread runs no part of a split and no other caller has the helper; an
// empty lock otherwise.
std::unique_lock<std::mutex> lendHelper(std::size_t steps) {
  if (steps < kStepsWorthSplitting || insideSplit) return {};
  return std::unique_lock(sharedHelper.inUse, std::try_to_lock);
}

// Runs work with insideSplit set on this thread (and no helper's part
// ended that it could use).
template <class Work>
void asPartOfSplit(Work&& work, OtherPart* otherPart = nullptr) {
  const bool outer = insideSplit;
  OtherPart* const outerOtherPart = otherPartOfSideBySide;
  insideSplit = true;
  otherPartOfSideBySide = otherPart;
  const auto restore = [&] {
    insideSplit = outer;
    otherPartOfSideBySide = outerOtherPart;
  };
  try {
    work();
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

// Runs here() on this thread and there() on the helper, both as parts of
// a split.
void runSplit(const std::function<void()>& here, const std::function<void()>& there) {
  runInParallel(
      sharedHelper.helper, [&] { asPartOfSplit(here); }, [&] { asPartOfSplit(there); });
}

// Whether this thread runs the caller's part of a sideBySide whose helper
// part has ended: the helper is then this thread's to split with.
bool helperPartHasEnded() {
  OtherPart* const other = otherPartOfSideBySide;
  if (other == nullptr || !other->ended.load(std::memory_order_acquire)) return false;
  if (!other->waitedFor) {
    // Returns at once: the task has ended; what it threw is kept in its
    // wrapper, not here.
    sharedHelper.helper.wait();
    other->waitedFor = true;
  }
  return true;
}

}  // namespace

void inTwoHalves(std::size_t count, std::size_t steps,
                 const std::function<void(std::size_t from, std::size_t to)>& work) {
  const std::size_t middle = count / 2;
  const std::size_t worth = middle == 0 ? 0 : steps;
  if (worth >= kStepsWorthSplitting && helperPartHasEnded()) {
    runSplit([&] { work(0, middle); }, [&] { work(middle, count); });
    return;
  }
  const std::unique_lock lent = lendHelper(worth);
  if (!lent.owns_lock()) {
    work(0, middle);
    work(middle, count);
    return;
  }
  runSplit([&] { work(0, middle); }, [&] { work(middle, count); });
}

void sideBySide(std::size_t steps, const std::function<void()>& here,
                const std::function<void()>& there) {
  const std::unique_lock lent = lendHelper(steps);
  if (!lent.owns_lock()) {
    there();
    here();
    return;
  }
  OtherPart otherPart;
  std::exception_ptr thereFailure;
  HelperThread& helper = sharedHelper.helper;
  helper.start([&] {
    try {
      asPartOfSplit(there);
    } catch (...) {
      thereFailure = std::current_exception();
    }
    otherPart.ended.store(true, std::memory_order_release);
  });
  try {
    asPartOfSplit(here, &otherPart);
  } catch (...) {
    if (!otherPart.waitedFor) helper.waitQuietly();
    throw;
  }
  if (!otherPart.waitedFor) helper.wait();
  if (thereFailure) std::rethrow_exception(thereFailure);
}

}  // namespace navsplice::parallel
