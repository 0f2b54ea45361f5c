#include "parallel/halves.hpp"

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

// The shared helper's lock when `steps` are worth a second core, this
// thread runs no part of a split and no other caller has the helper; an
// empty lock otherwise.
std::unique_lock<std::mutex> lendHelper(std::size_t steps) {
  if (steps < kStepsWorthSplitting || insideSplit) return {};
  return std::unique_lock(sharedHelper.inUse, std::try_to_lock);
}

// Runs work with insideSplit set on this thread.
template <class Work>
void asPartOfSplit(Work&& work) {
  const bool outer = insideSplit;
  insideSplit = true;
  try {
    work();
  } catch (...) {
    insideSplit = outer;
    throw;
  }
  insideSplit = outer;
}

// Runs here() on this thread and there() on the helper, both as parts of
// a split.
void runSplit(const std::function<void()>& here, const std::function<void()>& there) {
  runInParallel(
      sharedHelper.helper, [&] { asPartOfSplit(here); }, [&] { asPartOfSplit(there); });
}

}  // namespace

void inTwoHalves(std::size_t count, std::size_t steps,
                 const std::function<void(std::size_t from, std::size_t to)>& work) {
  const std::size_t middle = count / 2;
  const std::unique_lock lent = lendHelper(middle == 0 ? 0 : steps);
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
  runSplit(here, there);
}

}  // namespace navsplice::parallel
