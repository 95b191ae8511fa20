/*
 * Works out how many bytes the run may plan to use. The machine's memory, the address-space limit
 * and the control group's limit are compared, the smallest counts, and half of it becomes the
 * default budget.
 */
#include "memory_budget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>

// A limit file of the cgroup (one number, or "max" when unlimited); 0 when none is set.
static double cgroup_limit(const std::string &path)
{
    std::ifstream in(path);
    std::string word;
    // A missing or empty file also gives 0, so callers can try one path after another.
    if (!(in >> word) || word == "max") return 0;
    try {
        return std::stod(word);
    } catch (...) {
        return 0;
    }
}

double cgroup_memory_limit()
{
    std::ifstream self("/proc/self/cgroup");
    std::string line, own;
    // The version 2 entry has the form "0::/job/a", which leads to
    // /sys/fs/cgroup/job/a/memory.max.
    while (std::getline(self, line))
        if (line.rfind("0::", 0) == 0) own = line.substr(3);
    double limit = 0;
    if (!own.empty()) limit = cgroup_limit("/sys/fs/cgroup" + own + "/memory.max");
    if (limit <= 0) limit = cgroup_limit("/sys/fs/cgroup/memory.max");
    // Version 1 writes a huge number when there is no limit.
    const double v1 = cgroup_limit("/sys/fs/cgroup/memory/memory.limit_in_bytes");
    if (limit <= 0 && v1 > 0 && v1 < 1e18) limit = v1;
    return limit;
}

size_t default_memory_budget()
{
    double usable = static_cast<double>(sysconf(_SC_PHYS_PAGES)) * static_cast<double>(sysconf(_SC_PAGESIZE));
    struct rlimit as;
    if (getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY)
        usable = std::min(usable, static_cast<double>(as.rlim_cur));
    const double cg = cgroup_memory_limit();
    if (cg > 0) usable = std::min(usable, cg);
    if (!(usable > 0)) usable = 1024.0 * 1024 * 1024;  // nothing known: 1 GB
    // With 64 GB in the machine and a group limit of 16 GB this gives 8 GB; the fallback above
    // gives 512 MB.
    return static_cast<size_t>(usable / 2);
}

size_t memory_budget(double mb)
{
    return mb > 0 ? static_cast<size_t>(mb * 1024 * 1024) : default_memory_budget();
}
