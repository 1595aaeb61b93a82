#pragma once

#include <cstddef>
#include <functional>

// Runs task(0) to task(count - 1) at the same time: task(0) on this thread, each other one on a
// thread of its own. A task no thread can be had for runs on this thread after task(0). Returns
// once every task has ended.
void runOnThreads(size_t count, const std::function<void(size_t)>& task);

// The processors this process may run on (its CPU affinity, as taskset, cpusets and batch
// schedulers set it), at least 1.
size_t usableProcessors();
