#include "support/threads.h"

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
