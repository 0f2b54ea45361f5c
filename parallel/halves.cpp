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

}  // namespace

void inTwoHalves(std::size_t count, std::size_t steps,
                 const std::function<void(std::size_t from, std::size_t to)>& work) {
  const std::size_t middle = count / 2;
  std::unique_lock lock(sharedHelperMutex, std::defer_lock);
  if (steps < kStepsWorthSplitting || middle == 0 || !lock.try_lock()) {
    work(0, middle);
    work(middle, count);
    return;
  }
  runInParallel(sharedHelper(), [&] { work(0, middle); }, [&] { work(middle, count); });
}

void sideBySide(std::size_t steps, const std::function<void()>& here,
                const std::function<void()>& there) {
  std::unique_lock lock(sharedHelperMutex, std::defer_lock);
  if (steps < kStepsWorthSplitting || !lock.try_lock()) {
    there();
    here();
    return;
  }
  runInParallel(sharedHelper(), here, [&] { there(); });
}

}  // namespace navsplice::parallel
