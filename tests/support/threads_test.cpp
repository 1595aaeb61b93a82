/*
 * Checks that the processor count follows the calling thread's affinity mask, by narrowing the
 * mask and counting again. The mask outlasts the test body, so it is read first and put back last.
 */
#include "support/threads.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <vector>

namespace {

// The processors the calling thread may use now, in order.
std::vector<int> allowedProcessors()
{
    cpu_set_t mask;
    CPU_ZERO(&mask);
    EXPECT_EQ(sched_getaffinity(0, sizeof mask, &mask), 0);
    std::vector<int> allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &mask)) {
            allowed.push_back(cpu);
        }
    }
    return allowed;
}

void allowOnly(const std::vector<int>& processors)
{
    cpu_set_t mask;
    CPU_ZERO(&mask);
    for (int cpu : processors) {
        CPU_SET(cpu, &mask);
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof mask, &mask), 0);
}

TEST(UsableProcessors, CountsTheAffinityNotTheMachine)
{
    std::vector<int> allowed = allowedProcessors();
    ASSERT_FALSE(allowed.empty());
    EXPECT_EQ(usableProcessors(), allowed.size());

    allowOnly({allowed.back()});
    EXPECT_EQ(usableProcessors(), 1u);
    // With processors 0, 1 and 2 allowed this leaves 0 and 2, so counting up to the highest number
    // would give 3 instead of 2.
    if (allowed.size() >= 3) {
        allowOnly({allowed[0], allowed[2]});
        EXPECT_EQ(usableProcessors(), 2u);
    }
    allowOnly(allowed);
}

} // namespace
