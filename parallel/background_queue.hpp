#pragma once
#include <functional>

namespace navsplice::parallel {

// Small tasks that nobody waits for until later (starting the write of a
// file's pages to disk), run one after the other on a thread of their own,
// in the order they were posted. The thread mostly waits for the system,
// so it needs no core of its own. A process forked after tasks were posted
// starts a thread of its own for its tasks.
void postInBackground(std::function<void()> task);

// Waits until every task posted so far has run.
void waitForBackgroundTasks();

}  // namespace navsplice::parallel
