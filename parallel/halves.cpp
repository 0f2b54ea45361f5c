#include "parallel/halves.hpp"

#include <mutex>

#include "parallel/helper_thread.hpp"

namespace navsplice::parallel {
namespace {

// One helper for the whole process, started at the first split; a caller
// that finds it busy (another thread of a library user) works alone.
std::mutex sharedHelperMutex;
HelperThread& sharedHelper() {
  static HelperThread helper;
  return helper;
}

// Whether this thread runs one part of a split: work split again inside it
// is done alone (the helper is taken, and the mutex may be this thread's).
thread_local bool insideSplit = false;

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
      sharedHelper(), [&] { asPartOfSplit(here); }, [&] { asPartOfSplit(there); });
}

}  // namespace

void inTwoHalves(std::size_t count, std::size_t steps,
                 const std::function<void(std::size_t from, std::size_t to)>& work) {
  const std::size_t middle = count / 2;
  std::unique_lock lock(sharedHelperMutex, std::defer_lock);
  if (steps < kStepsWorthSplitting || middle == 0 || insideSplit || !lock.try_lock()) {
    work(0, middle);
    work(middle, count);
    return;
  }
  runSplit([&] { work(0, middle); }, [&] { work(middle, count); });
}

void sideBySide(std::size_t steps, const std::function<void()>& here,
                const std::function<void()>& there) {
  std::unique_lock lock(sharedHelperMutex, std::defer_lock);
  if (steps < kStepsWorthSplitting || insideSplit || !lock.try_lock()) {
    there();
    here();
    return;
  }
  runSplit(here, there);
}

}  // namespace navsplice::parallel
