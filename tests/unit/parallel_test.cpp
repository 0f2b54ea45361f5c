// The writers' helper thread: tasks run one at a time and in order, what a
// task throws reaches the caller at wait(), and runInParallel never returns
// or throws while the helper's half is still running. Work split again
// inside a part of a split runs on that part's thread, except in a part of
// a sideBySide once the other part has ended. The background
// queue runs its tasks in order, also in a process forked after using it.

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "parallel/background_queue.hpp"
#include "parallel/halves.hpp"
#include "parallel/helper_thread.hpp"

namespace {

using navsplice::parallel::HelperThread;
using navsplice::parallel::runInParallel;

// How many halves of an inTwoHalves over `steps` ran on a thread other than
// this one; `each` runs in every half.
template <class Each = void (*)(std::size_t, std::size_t)>
int halvesElsewhere(std::size_t steps, Each each = [](std::size_t, std::size_t) {}) {
  const auto caller = std::this_thread::get_id();
  std::atomic<int> elsewhere{0};
  navsplice::parallel::inTwoHalves(100, steps, [&](std::size_t from, std::size_t to) {
    if (std::this_thread::get_id() != caller) ++elsewhere;
    each(from, to);
  });
  return elsewhere;
}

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

// Inside the parts of a split, halves run on the part's own thread, one
// after the other, and give what they give alone.
TEST(Halves, SplitAgainInsideASplitRunOnThatPartsThread) {
  const std::size_t steps = 10 * navsplice::parallel::kStepsWorthSplitting;
  std::vector<std::thread::id> inner[2];
  std::vector<std::size_t> covered[2];
  std::thread::id partThread[2];
  // Neither part ends before the other has split its work (a part that
  // has ended helps the other with its splits).
  std::atomic<bool> callersSplitDone{false};
  std::atomic<bool> helpersSplitDone{false};
  navsplice::parallel::sideBySide(
      steps,
      [&] {
        partThread[0] = std::this_thread::get_id();
        navsplice::parallel::inTwoHalves(100, steps, [&](std::size_t from, std::size_t to) {
          inner[0].push_back(std::this_thread::get_id());
          for (std::size_t i = from; i < to; ++i) covered[0].push_back(i);
        });
        callersSplitDone = true;
        while (!helpersSplitDone) std::this_thread::yield();
      },
      [&] {
        while (!callersSplitDone) std::this_thread::yield();
        partThread[1] = std::this_thread::get_id();
        navsplice::parallel::inTwoHalves(100, steps, [&](std::size_t from, std::size_t to) {
          inner[1].push_back(std::this_thread::get_id());
          for (std::size_t i = from; i < to; ++i) covered[1].push_back(i);
        });
        helpersSplitDone = true;
      });
  for (int part = 0; part < 2; ++part) {
    ASSERT_EQ(inner[part].size(), 2u);
    EXPECT_EQ(inner[part][0], partThread[part]);
    EXPECT_EQ(inner[part][1], partThread[part]);
    ASSERT_EQ(covered[part].size(), 100u);
    for (std::size_t i = 0; i < 100; ++i) EXPECT_EQ(covered[part][i], i);
  }
  // Outside a split the two halves run on two threads again.
  EXPECT_EQ(halvesElsewhere(steps), 1);
}

// Once the helper's part of a sideBySide has ended, the caller's part
// splits its work on two threads again, and both parts' failures still
// reach the caller.
TEST(Halves, TheCallersPartGetsTheHelperOnceTheHelpersPartHasEnded) {
  const std::size_t steps = 10 * navsplice::parallel::kStepsWorthSplitting;
  bool splitOnTwoThreads = false;
  std::vector<int> covered(100, 0);
  navsplice::parallel::sideBySide(
      steps,
      [&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!splitOnTwoThreads && std::chrono::steady_clock::now() < until) {
          splitOnTwoThreads = halvesElsewhere(steps, [&](std::size_t from, std::size_t to) {
                                for (std::size_t i = from; i < to; ++i) ++covered[i];
                              }) == 1;
        }
      },
      [] {});
  EXPECT_TRUE(splitOnTwoThreads);
  for (int times : covered) EXPECT_GE(times, 1);

  EXPECT_THROW(navsplice::parallel::sideBySide(
                   steps,
                   [&] {
                     std::this_thread::sleep_for(std::chrono::milliseconds(20));
                     navsplice::parallel::inTwoHalves(100, steps, [](std::size_t, std::size_t) {});
                   },
                   [] { throw std::logic_error("helper's part"); }),
               std::logic_error);
  EXPECT_THROW(navsplice::parallel::sideBySide(
                   steps,
                   [&] {
                     std::this_thread::sleep_for(std::chrono::milliseconds(20));
                     navsplice::parallel::inTwoHalves(100, steps, [](std::size_t from, std::size_t) {
                       if (from > 0) throw std::runtime_error("second half");
                     });
                   },
                   [] {}),
               std::runtime_error);
  // The helper is free for the next caller.
  EXPECT_EQ(halvesElsewhere(steps), 1);
}

// Once the caller's part of a sideBySide has ended, the helper's part
// splits its work with the caller's thread, and the failures of the halves
// the caller runs reach the caller.
TEST(Halves, TheHelpersPartGetsTheCallerOnceTheCallersPartHasEnded) {
  const std::size_t steps = 10 * navsplice::parallel::kStepsWorthSplitting;
  const auto caller = std::this_thread::get_id();
  std::atomic<bool> splitOnTheCaller{false};
  std::vector<int> covered(100, 0);
  navsplice::parallel::sideBySide(
      steps, [] {},
      [&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!splitOnTheCaller && std::chrono::steady_clock::now() < until) {
          navsplice::parallel::inTwoHalves(100, steps, [&](std::size_t from, std::size_t to) {
            if (std::this_thread::get_id() == caller) splitOnTheCaller = true;
            for (std::size_t i = from; i < to; ++i) ++covered[i];
          });
        }
      });
  EXPECT_TRUE(splitOnTheCaller);
  for (int times : covered) EXPECT_GE(times, 1);

  // A failure in the half the caller runs.
  std::atomic<bool> raised{false};
  EXPECT_THROW(navsplice::parallel::sideBySide(
                   steps, [] {},
                   [&] {
                     const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                     while (std::chrono::steady_clock::now() < until) {
                       navsplice::parallel::inTwoHalves(100, steps, [&](std::size_t, std::size_t) {
                         if (std::this_thread::get_id() == caller) {
                           raised = true;
                           throw std::runtime_error("caller's half");
                         }
                       });
                     }
                   }),
               std::runtime_error);
  EXPECT_TRUE(raised);
  // The caller's own failure still waits for the helper's part, serving it.
  std::atomic<bool> helperDone{false};
  EXPECT_THROW(navsplice::parallel::sideBySide(
                   steps, [] { throw std::logic_error("caller's part"); },
                   [&] {
                     std::this_thread::sleep_for(std::chrono::milliseconds(20));
                     navsplice::parallel::inTwoHalves(100, steps, [](std::size_t, std::size_t) {});
                     helperDone = true;
                   }),
               std::logic_error);
  EXPECT_TRUE(helperDone);
}

TEST(BackgroundQueue, TasksRunInOrderAndAreWaitedFor) {
  std::vector<int> done;
  for (int i = 0; i < 200; ++i) {
    navsplice::parallel::postInBackground([&done, i] {
      if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      done.push_back(i);
    });
  }
  navsplice::parallel::waitForBackgroundTasks();
  ASSERT_EQ(done.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(done[static_cast<std::size_t>(i)], i);
  navsplice::parallel::waitForBackgroundTasks();  // nothing left: at once
}

// A child forked after the queue was used has no thread of the parent's:
// its tasks run on a thread of its own.
TEST(BackgroundQueue, AForkedChildRunsItsTasks) {
  std::atomic<int> ran{0};
  navsplice::parallel::postInBackground([&] { ++ran; });
  navsplice::parallel::waitForBackgroundTasks();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int mine = 0;
    navsplice::parallel::postInBackground([&] { mine = 1; });
    navsplice::parallel::waitForBackgroundTasks();
    ::_exit(mine == 1 ? 0 : 1);
  }
  int status = 0;
  // A child that hung would end the test by its time limit.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ran, 1);
}

}  // namespace
