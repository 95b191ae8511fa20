/*
 * Timers read their own thread's CPU clock at construction and destruction and add the difference
 * to shared atomic per-phase totals.
 */
#include "cpu_split.h"

#include <time.h>

#include <atomic>

static std::atomic<bool> split_on{false};
static std::atomic<long long> phase_ns[CPU_PHASES];

static long long thread_cpu_ns()
{
    struct timespec t;
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return 0;
    // Whole nanoseconds: 2 s and 5 ns give 2000000005.
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

void cpu_split_switch_on() { split_on.store(true); }

bool cpu_split_on() { return split_on.load(std::memory_order_relaxed); }

void cpu_split_seconds(double *seconds)
{
    for (int p = 0; p < CPU_PHASES; p++) seconds[p] = static_cast<double>(phase_ns[p].load()) * 1e-9;
}

CpuPhaseTimer::CpuPhaseTimer(CpuPhase phase) : phase_(phase)
{
    if (cpu_split_on()) start_ = thread_cpu_ns();
}

CpuPhaseTimer::~CpuPhaseTimer()
{
    // Tests start_, not the switch, so a timer built before switching on adds nothing.
    if (start_ >= 0) phase_ns[static_cast<int>(phase_)].fetch_add(thread_cpu_ns() - start_, std::memory_order_relaxed);
}
