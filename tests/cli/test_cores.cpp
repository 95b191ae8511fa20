// The thread count of a run without -threads: CPU quotas as the cgroup files write them, and
// the affinity mask of the process, which a quota can only lower.
#include <sched.h>

#include <string>

#include <gtest/gtest.h>

#include "cli/cores.h"

namespace {

TEST(Cores, QuotasOfBothCgroupVersions)
{
    struct Case {
        const char *cpu_max;       // v2 cpu.max
        const char *quota, *period; // v1 cpu.cfs_quota_us, cpu.cfs_period_us
        int cores;
    };
    const Case cases[] = {
        {"max 100000", "-1", "100000", 0},           // no quota
        {"200000 100000", "200000", "100000", 2},
        {"150000 100000", "150000", "100000", 2},    // a share of a core counts as one
        {"50000 100000", "50000", "100000", 1},
        {"100000 50000", "100000", "50000", 2},
        {"300000", "300000", "", 0},                 // v2's period defaults to 100000; v1 has none
        {"", "", "100000", 0},
        {"lots 100000", "lots", "100000", 0},
        {"0 100000", "0", "100000", 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(cores_of_cpu_max(c.cpu_max), c.cpu_max == std::string("300000") ? 3 : c.cores) << c.cpu_max;
        EXPECT_EQ(cores_of_quota(c.quota, c.period), c.cores) << c.quota << " / " << c.period;
    }
}

// The count follows the affinity mask: pinned to one CPU, one core is available.
TEST(Cores, AffinityMaskBoundsTheCount)
{
    const int all = available_cores();
    EXPECT_GE(all, 1);
    EXPECT_EQ(default_thread_count(), std::min(all, DEFAULT_THREADS_MAX));
    cpu_set_t saved, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    int first = 0;
    while (!CPU_ISSET(first, &saved)) first++;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(available_cores(), 1);
    EXPECT_EQ(default_thread_count(), 1);
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(available_cores(), all);
}

} // namespace
