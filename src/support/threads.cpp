#include "support/threads.h"

#include <algorithm>
#include <cerrno>
#include <sched.h>
#include <system_error>
#include <thread>
#include <vector>

void runOnThreads(size_t count, const std::function<void(size_t)>& task)
{
    if (count == 0) {
        return;
    }
    std::vector<std::jthread> threads;
    threads.reserve(count - 1);
    size_t next = 1;
    for (; next < count; ++next) {
        try {
            threads.emplace_back(task, next);
        } catch (const std::system_error&) {
            break; // Out of threads.
        }
    }
    task(0);
    for (; next < count; ++next) {
        task(next);
    }
}

size_t usableProcessors()
{
    // The kernel refuses a mask smaller than its own (EINVAL): grow until it fits.
    for (size_t processors = 1024; processors <= (size_t{1} << 22); processors *= 2) {
        cpu_set_t* mask = CPU_ALLOC(processors);
        if (mask == nullptr) {
            break;
        }
        size_t size = CPU_ALLOC_SIZE(processors);
        int result = sched_getaffinity(0, size, mask);
        int error = errno;
        size_t count = result == 0 ? static_cast<size_t>(CPU_COUNT_S(size, mask)) : 0;
        CPU_FREE(mask);
        if (result == 0) {
            return std::max<size_t>(count, 1);
        }
        if (error != EINVAL) {
            break;
        }
    }
    // Where the mask cannot be had at all, the machine's count is the best guess left.
    return std::max(1u, std::thread::hardware_concurrency());
}
