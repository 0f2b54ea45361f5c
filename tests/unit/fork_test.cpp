// A process forked after the library has used its shared helper thread: the
// child has no such thread, yet its merges and splits must finish (on a
// helper of its own) and give the parent's results, and the parent must go
// on as before. Every child runs under an alarm, so that a hang fails the
// test instead of stopping it.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "navsplice/splice.hpp"
#include "parallel/halves.hpp"

namespace {

constexpr unsigned kChildSeconds = 60;

// Runs `body` in a forked child that ends with exit() (static destructors
// and all) or, with `quickExit`, with _exit(); status 0 when body returned
// true. Returns the child's wait status.
int statusOfChild(const std::function<bool()>& body, bool quickExit = false) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    alarm(kChildSeconds);
    bool ok = false;
    try {
      ok = body();
    } catch (...) {
    }
    if (quickExit) _exit(ok ? 0 : 1);
    std::exit(ok ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  return status;
}

std::string describe(int status) {
  if (status == -1) return "no child";
  if (WIFSIGNALED(status)) {
    return "killed by signal " + std::to_string(WTERMSIG(status)) +
           (WTERMSIG(status) == SIGALRM ? " (the alarm: it hung)" : "");
  }
  return "exit status " + std::to_string(WEXITSTATUS(status));
}

bool succeeded(int status) { return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// 200,000 OXTS samples at 100 Hz and EGI records at 50 Hz with a gap of
// 20 s every 200 s: enough work that the matching, the smoothing and the
// draping split over the helper.
std::vector<double> largeOxts() {
  std::vector<double> numbers;
  for (int k = 0; k < 200000; ++k) {
    const double t = 10.0 + k / 360000.0;
    numbers.insert(numbers.end(), {t, 47.0 + 1e-3 * std::sin(k * 1e-4), 8.0 + 1e-5 * k,
                                   400.0 + std::cos(k * 1e-3), 0.1 * std::sin(k * 1e-2),
                                   0.2 * std::cos(k * 1e-2), std::fmod(k * 0.01, 360.0)});
  }
  return numbers;
}

std::vector<double> largeEgi() {
  std::vector<double> numbers;
  for (int k = 0; k < 200000; k += 2) {
    if (k % 20000 > 18000) continue;
    const double t = 10.0 + k / 360000.0;
    numbers.insert(numbers.end(), {t, 47.0 + 1e-3 * std::sin(k * 1e-4) + 1e-6, 8.0 + 1e-5 * k,
                                   400.5 + std::cos(k * 1e-3), 0.1, 0.2,
                                   std::fmod(k * 0.01 + 0.5, 360.0), 401.0});
  }
  return numbers;
}

navsplice::SpliceResult largeSplice() {
  static const std::vector<double> oxts = largeOxts();
  static const std::vector<double> egi = largeEgi();
  navsplice::SpliceParameters parameters;
  parameters.gapThreshold = 0.5;
  parameters.drapingTimeConstant = 100.0;
  return navsplice::splice(oxts, egi, parameters);
}

bool sameTrack(const navsplice::Track& a, const navsplice::Track& b) {
  return a.time == b.time && a.channels == b.channels;
}

bool sameResult(const navsplice::SpliceResult& a, const navsplice::SpliceResult& b) {
  return sameTrack(a.merged.rows, b.merged.rows) && a.merged.flags == b.merged.flags &&
         sameTrack(a.rawDifferences, b.rawDifferences) &&
         sameTrack(a.smoothedDifferences, b.smoothedDifferences) && a.gaps.size() == b.gaps.size();
}

TEST(ForkedChild, MergesAfterTheParentsMergeUsedTheHelper) {
  const navsplice::SpliceResult parent = largeSplice();
  ASSERT_GT(parent.gaps.size(), 5u);
  ASSERT_GT(parent.merged.rows.size(), 100000u);
  // Twice in the child: its first merge starts its own helper, the second
  // uses it; then exit() with the static destructors.
  const int status = statusOfChild([&] {
    return sameResult(largeSplice(), parent) && sameResult(largeSplice(), parent);
  });
  EXPECT_TRUE(succeeded(status)) << describe(status);
  // A child of the child, and the parent itself afterwards.
  const int grandchild = statusOfChild([&] {
    largeSplice();
    return succeeded(statusOfChild([&] { return sameResult(largeSplice(), parent); }));
  });
  EXPECT_TRUE(succeeded(grandchild)) << describe(grandchild);
  EXPECT_TRUE(sameResult(largeSplice(), parent));
}

// The threads that ran the two halves of a split worth a second core.
std::vector<std::thread::id> threadsOfASplit() {
  std::vector<std::thread::id> ran(2);
  navsplice::parallel::inTwoHalves(2, navsplice::parallel::kStepsWorthSplitting,
                                   [&](std::size_t from, std::size_t) {
                                     ran[from] = std::this_thread::get_id();
                                   });
  return ran;
}

TEST(ForkedChild, GetsAHelperOfItsOwnWhenAnotherThreadHeldTheSharedOne) {
  // Another thread of the parent holds the shared helper, both halves of
  // its split waiting, while this thread forks.
  std::atomic<int> halvesStarted{0};
  std::atomic<bool> release{false};
  std::thread busy([&] {
    navsplice::parallel::inTwoHalves(2, navsplice::parallel::kStepsWorthSplitting,
                                     [&](std::size_t, std::size_t) {
                                       ++halvesStarted;
                                       while (!release) std::this_thread::yield();
                                     });
  });
  while (halvesStarted < 2) std::this_thread::yield();
  // The child splits on two threads: its own helper, not the parent's lock
  // held for ever (which would leave it on one) nor the parent's thread
  // (which would hang it). _exit: the parent's other threads' memory is
  // not the child's to free.
  const int status = statusOfChild(
      [] {
        const std::vector<std::thread::id> ran = threadsOfASplit();
        return ran[0] == std::this_thread::get_id() && ran[1] != ran[0];
      },
      true);
  EXPECT_TRUE(succeeded(status)) << describe(status);
  // The parent still has its helper, busy until released.
  const std::vector<std::thread::id> meanwhile = threadsOfASplit();
  EXPECT_EQ(meanwhile[0], meanwhile[1]) << "the helper was busy: one thread";
  release = true;
  busy.join();
  const std::vector<std::thread::id> after = threadsOfASplit();
  EXPECT_NE(after[0], after[1]);
}

}  // namespace
