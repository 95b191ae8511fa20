/*
 * Builds the text for a failed allocation from the step last set and the limits in force, joined
 * by "and" when there are two.
 */
#include "memory_limit.h"

#include "memory_budget.h"

#include <cstdio>
#include <string>

#include <sys/resource.h>

static const char *run_step = "starting";

// Stores the pointer and not a copy, so the text must stay alive until the next call, as a string
// literal does.
void set_run_step(const char *step) { run_step = step; }

static std::string megabytes(double bytes)
{
    char b[64];
    std::snprintf(b, sizeof b, "%.0f MB", bytes / 1048576.0);
    return b;
}

std::string out_of_memory_message()
{
    std::string limits;
    struct rlimit as;
    if (getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY)
        limits = "the process may use " + megabytes(static_cast<double>(as.rlim_cur)) +
                 " of address space (ulimit -v)";
    const double group = cgroup_memory_limit();
    if (group > 0) limits += (limits.empty() ? "" : " and ") + ("its control group's limit of " + megabytes(group));
    // Neither limit was found, which leaves the machine itself.
    if (limits.empty()) limits = "no limit is set on the process, so the machine's memory ran out";
    return std::string("Error: out of memory while ") + run_step + "; " + limits +
           ". Give the run more memory, or fewer -threads.\n";
}
