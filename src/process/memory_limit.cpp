#include "memory_limit.h"

#include <cstdio>
#include <fstream>
#include <string>

#include <sys/resource.h>

static const char *run_step = "starting";

void set_run_step(const char *step) { run_step = step; }

static std::string megabytes(double bytes)
{
    char b[64];
    std::snprintf(b, sizeof b, "%.0f MB", bytes / 1048576.0);
    return b;
}

// The memory.max of the process's control group (cgroup v2), or "" when none is set.
static std::string cgroup_limit()
{
    std::ifstream self("/proc/self/cgroup");
    std::string line, group;
    while (std::getline(self, line))
        if (line.rfind("0::", 0) == 0) group = line.substr(3);
    if (group.empty()) return "";
    std::ifstream max("/sys/fs/cgroup" + (group == "/" ? std::string() : group) + "/memory.max");
    std::string value;
    if (!(max >> value) || value == "max") return "";
    try {
        return megabytes(std::stod(value));
    } catch (...) {
        return "";
    }
}

std::string out_of_memory_message()
{
    std::string limits;
    struct rlimit as;
    if (getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY)
        limits = "the process may use " + megabytes(static_cast<double>(as.rlim_cur)) +
                 " of address space (ulimit -v)";
    const std::string group = cgroup_limit();
    if (!group.empty()) limits += (limits.empty() ? "" : " and ") + ("its control group " + group + " (memory.max)");
    if (limits.empty()) limits = "no limit is set on the process, so the machine's memory ran out";
    return std::string("Error: out of memory while ") + run_step + "; " + limits +
           ". Give the run more memory, or fewer -threads.\n";
}
