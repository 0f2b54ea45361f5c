// The writers' helper thread: tasks run one at a time and in order, what a
// task throws reaches the caller at wait(), and runInParallel never returns
// or throws while the helper's half is still running.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "parallel/helper_thread.hpp"

namespace {

using navsplice::parallel::HelperThread;
using navsplice::parallel::runInParallel;

TEST(HelperThread, RunsTasksOneAtATimeInOrder) {
  HelperThread helper;
  std::vector<int> done;
  for (int i = 0; i < 100; ++i) {
    // The tasks push to an unsynchronised vector from the helper thread, so each wait() must
    // finish before the next start() and before done is read.
    helper.start([&done, i] { done.push_back(i); });
    helper.wait();
  }
  ASSERT_EQ(done.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(done[static_cast<std::size_t>(i)], i);
}

// A stored exception is handed over only once: the second wait() returns normally, and the second
// waitQuietly() gives null. waitQuietly() returns the exception as a pointer instead of throwing
// it. The second start() also shows that the helper still takes tasks after one has failed.
TEST(HelperThread, WaitRaisesWhatTheTaskThrewOnce) {
  HelperThread helper;
  helper.start([] { throw std::runtime_error("render failed"); });
  EXPECT_THROW(helper.wait(), std::runtime_error);
  helper.wait();  // nothing left to raise
  helper.start([] { throw std::runtime_error("again"); });
  EXPECT_NE(helper.waitQuietly(), nullptr);
  EXPECT_EQ(helper.waitQuietly(), nullptr);
}

TEST(HelperThread, WaitingWithoutATaskReturnsAtOnce) {
  HelperThread helper;
  helper.wait();
  EXPECT_EQ(helper.waitQuietly(), nullptr);
}

TEST(RunInParallel, BothHalvesAreDoneWhenItReturns) {
  HelperThread helper;
  std::atomic<bool> otherDone{false};
  bool ownDone = false;
  runInParallel(
      helper, [&] { ownDone = true; },
      [&] {
        // The sleep makes the helper's half outlast the other one, so a return that did not wait
        // would find otherDone still false.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        otherDone = true;
      });
  EXPECT_TRUE(ownDone);
  EXPECT_TRUE(otherDone);
}

TEST(RunInParallel, OwnFailureWaitsForTheHelperBeforeRaising) {
  HelperThread helper;
  std::atomic<bool> otherDone{false};
  EXPECT_THROW(runInParallel(
                   helper, [] { throw std::runtime_error("own"); },
                   [&] {
                     // The own half throws at once while this half is still asleep, so otherDone
                     // is true afterwards only if the exception was held back until the helper
                     // finished.
                     std::this_thread::sleep_for(std::chrono::milliseconds(20));
                     otherDone = true;
                   }),
               std::runtime_error);
  EXPECT_TRUE(otherDone);
}

TEST(RunInParallel, HelperFailureIsRaisedAfterOwnHalf) {
  HelperThread helper;
  bool ownDone = false;
  // The exception must keep its type on its way from the helper to the caller, and the own half
  // must have run despite it.
  EXPECT_THROW(runInParallel(
                   helper, [&] { ownDone = true; }, [] { throw std::logic_error("other"); }),
               std::logic_error);
  EXPECT_TRUE(ownDone);
}

}  // namespace
