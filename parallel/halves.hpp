#pragma once
#include <cstddef>
#include <functional>

namespace navsplice::parallel {

// The shared helper thread is the process's own: a child forked from the
// process, which has no such thread, starts a helper of its own when it
// first splits work.

// Work below this many elementary steps is not worth a second core. Work
// split again inside a part of a split runs on the thread of that part.
inline constexpr std::size_t kStepsWorthSplitting = 262144;

// Calls work(0, middle) and work(middle, count), middle = count / 2: on two
// cores when `steps` (the work's size in elementary steps) is at least
// kStepsWorthSplitting and the shared helper thread is free, otherwise one
// after the other on this thread. The two calls must not write the same
// data; the result is the same either way. A failure of either call is
// raised once both have ended.
void inTwoHalves(std::size_t count, std::size_t steps,
                 const std::function<void(std::size_t from, std::size_t to)>& work);

// Calls here() and there(): on two cores when `steps` is at least
// kStepsWorthSplitting and the shared helper thread is free (there() on the
// helper), otherwise there() and then here() on this thread. The two must
// not write the same data. Once either part has ended, work split inside
// the other runs on both cores again: the part that takes longer gets the
// second core for its rest. A failure of either is raised once both have
// ended.
void sideBySide(std::size_t steps, const std::function<void()>& here,
                const std::function<void()>& there);

}  // namespace navsplice::parallel
