#include "parallel/halves.hpp"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <utility>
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

// What the two parts of a sideBySide share, so that the part that ends
// first helps the other with its splits: once the helper's part has ended,
// the caller's splits use the helper again (its lock is still the
// caller's); once the caller's part has ended, the caller runs the second
// halves the helper's part offers it, until that part ends.
struct SideBySideParts {
  std::mutex mutex;
  std::condition_variable changed;
  std::atomic<bool> helperPartEnded{false};
  bool helperTaskCollected = false;  // the caller waited for the helper's task
  bool callerPartEnded = false;
  // A half offered to the caller: the work, whether it was taken, whether
  // it is done, what it threw.
  const std::function<void()>* offered = nullptr;
  bool offeredTaken = false;
  bool offeredDone = false;
  std::exception_ptr offeredFailure;
};
// The sideBySide whose caller's part this thread runs, and the one whose
// helper's part it runs.
thread_local SideBySideParts* callerPartOf = nullptr;
thread_local SideBySideParts* helperPartOf = nullptr;

// The shared helper's lock when `steps` are worth a second core, this
// thread runs no part of a split and no other caller has the helper; an
// empty lock otherwise.
std::unique_lock<std::mutex> lendHelper(std::size_t steps) {
  if (steps < kStepsWorthSplitting || insideSplit) return {};
  return std::unique_lock(sharedHelper.inUse, std::try_to_lock);
}

// Runs work with insideSplit set on this thread, as the part of a
// sideBySide given (or of no sideBySide: work split inside is done alone).
template <class Work>
void asPartOfSplit(Work&& work, SideBySideParts* callerPart = nullptr,
                   SideBySideParts* helperPart = nullptr) {
  const bool outer = insideSplit;
  SideBySideParts* const outerCallerPart = callerPartOf;
  SideBySideParts* const outerHelperPart = helperPartOf;
  insideSplit = true;
  callerPartOf = callerPart;
  helperPartOf = helperPart;
  const auto restore = [&] {
    insideSplit = outer;
    callerPartOf = outerCallerPart;
    helperPartOf = outerHelperPart;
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
  SideBySideParts* const parts = callerPartOf;
  if (parts == nullptr || !parts->helperPartEnded.load(std::memory_order_acquire)) return false;
  if (!parts->helperTaskCollected) {
    // Returns at once: the task has ended; what it threw is kept in its
    // wrapper, not here.
    sharedHelper.helper.wait();
    parts->helperTaskCollected = true;
  }
  return true;
}

// On the helper, in the helper's part of a sideBySide whose caller's part
// has ended: runs first() here and second() on the caller, and returns
// true; false (nothing run) when the caller's part goes on.
bool splitWithTheCaller(const std::function<void()>& first, const std::function<void()>& second) {
  SideBySideParts* const parts = helperPartOf;
  if (parts == nullptr) return false;
  {
    std::lock_guard lock(parts->mutex);
    if (!parts->callerPartEnded) return false;
    parts->offered = &second;
    parts->offeredTaken = false;
    parts->offeredDone = false;
    parts->offeredFailure = nullptr;
  }
  parts->changed.notify_all();
  std::exception_ptr firstFailure;
  try {
    asPartOfSplit(first);
  } catch (...) {
    firstFailure = std::current_exception();
  }
  std::exception_ptr secondFailure;
  {
    std::unique_lock lock(parts->mutex);
    parts->changed.wait(lock, [&] { return parts->offeredDone; });
    parts->offered = nullptr;
    secondFailure = std::exchange(parts->offeredFailure, nullptr);
  }
  if (firstFailure) std::rethrow_exception(firstFailure);
  if (secondFailure) std::rethrow_exception(secondFailure);
  return true;
}

// On the caller, once its part of the sideBySide has ended: runs the
// halves the helper's part offers until that part ends.
void serveTheHelpersPart(SideBySideParts& parts) {
  std::unique_lock lock(parts.mutex);
  parts.callerPartEnded = true;
  for (;;) {
    parts.changed.wait(lock, [&] {
      return parts.helperPartEnded.load(std::memory_order_relaxed) ||
             (parts.offered != nullptr && !parts.offeredTaken);
    });
    if (parts.offered == nullptr || parts.offeredTaken) return;  // the helper's part ended
    parts.offeredTaken = true;
    const std::function<void()>& work = *parts.offered;
    lock.unlock();
    std::exception_ptr failure;
    try {
      asPartOfSplit(work);
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    parts.offeredFailure = failure;
    parts.offeredDone = true;
    parts.changed.notify_all();
  }
}

}  // namespace

void inTwoHalves(std::size_t count, std::size_t steps,
                 const std::function<void(std::size_t from, std::size_t to)>& work) {
  const std::size_t middle = count / 2;
  const std::size_t worth = middle == 0 ? 0 : steps;
  // Two references each: small enough for std::function to hold without
  // allocating.
  const std::size_t bounds[3] = {0, middle, count};
  const std::function<void()> first = [&work, &bounds] { work(bounds[0], bounds[1]); };
  const std::function<void()> second = [&work, &bounds] { work(bounds[1], bounds[2]); };
  if (worth >= kStepsWorthSplitting) {
    if (helperPartHasEnded()) {
      runSplit(first, second);
      return;
    }
    if (splitWithTheCaller(first, second)) return;
  }
  const std::unique_lock lent = lendHelper(worth);
  if (!lent.owns_lock()) {
    work(0, middle);
    work(middle, count);
    return;
  }
  runSplit(first, second);
}

void sideBySide(std::size_t steps, const std::function<void()>& here,
                const std::function<void()>& there) {
  const std::unique_lock lent = lendHelper(steps);
  if (!lent.owns_lock()) {
    there();
    here();
    return;
  }
  SideBySideParts parts;
  std::exception_ptr thereFailure;
  HelperThread& helper = sharedHelper.helper;
  helper.start([&] {
    try {
      asPartOfSplit(there, nullptr, &parts);
    } catch (...) {
      thereFailure = std::current_exception();
    }
    {
      std::lock_guard lock(parts.mutex);
      parts.helperPartEnded.store(true, std::memory_order_release);
    }
    parts.changed.notify_all();
  });
  std::exception_ptr hereFailure;
  try {
    asPartOfSplit(here, &parts);
  } catch (...) {
    hereFailure = std::current_exception();
  }
  // Also after a failure here: the helper's part may be waiting for a half
  // it offered.
  if (!parts.helperTaskCollected) {
    serveTheHelpersPart(parts);
    helper.wait();  // what there() threw is in thereFailure
  }
  if (hereFailure) std::rethrow_exception(hereFailure);
  if (thereFailure) std::rethrow_exception(thereFailure);
}

}  // namespace navsplice::parallel
