/*
 * Works out how many threads to use by lowering the CPU count of the affinity mask to the tightest
 * cgroup quota. available_cores reads the mask and asks cgroup_cores, which finds the process's
 * groups in /proc and walks each path upwards with quota_up. Throughout, a quota of 0 means that
 * none was found, so unreadable files and malformed words drop out without an error and do not
 * lower the result.
 */
#include "cores.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

// from_chars must consume the whole word, so "max", "" and "12x" fail; "-1" parses and is turned
// down by the caller's sign test.
static bool whole_number(const std::string &w, long long &v)
{
    const char *b = w.data(), *e = b + w.size();
    auto [p, ec] = std::from_chars(b, e, v);
    return ec == std::errc() && p == e && !w.empty();
}

int cores_of_quota(const std::string &quota, const std::string &period)
{
    long long q = 0, p = 0;
    if (!whole_number(quota, q) || !whole_number(period, p) || q <= 0 || p <= 0) return 0;
    // Rounds up: 150000 per 100000 gives 2, and 50000 per 100000 gives 1.
    return static_cast<int>(std::clamp<long long>((q + p - 1) / p, 1, 1 << 20));
}

int cores_of_cpu_max(const std::string &line)
{
    std::istringstream words(line);
    std::string quota, period = "100000"; // the kernel's default period when only a quota is written
    // With no second word the extraction leaves period at its default.
    words >> quota >> period;
    return cores_of_quota(quota, period);
}

// The first line of a file, empty when it cannot be read.
static std::string first_line(const std::string &path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The smallest quota in the folders from base + path up to base (0: none found).
template <class Quota> static int quota_up(const std::string &base, std::string path, Quota quota_of)
{
    int least = 0;
    // For /a/b this asks base/a/b, base/a and base in turn, since a parent's limit also binds its
    // children.
    for (;;) {
        const int q = quota_of(base + path);
        if (q > 0) least = least ? std::min(least, q) : q;
        if (path.empty() || path == "/") return least;
        path.erase(path.find_last_of('/'));
    }
}

// The CPU quota of the process's cgroups, v2 and v1 (0: none).
static int cgroup_cores()
{
    std::ifstream in("/proc/self/cgroup");
    int least = 0;
    auto keep = [&](int q) {
        if (q > 0) least = least ? std::min(least, q) : q;
    };
    // Lines "ID:CONTROLLERS:PATH"; cgroup v2 has ID 0 and no controllers.
    for (std::string line; std::getline(in, line);) {
        const size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
        if (b == std::string::npos) continue;
        const std::string controllers = line.substr(a + 1, b - a - 1), path = line.substr(b + 1);
        if (controllers.empty()) {
            for (const char *base : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"})
                keep(quota_up(base, path, [](const std::string &dir) { return cores_of_cpu_max(first_line(dir + "/cpu.max")); }));
            continue;
        }
        std::istringstream list(controllers);
        bool cpu = false;
        for (std::string c; std::getline(list, c, ',');) cpu = cpu || c == "cpu";
        if (!cpu) continue;
        // The v1 folder may carry the whole controller list as its name, such as cpu,cpuacct, or
        // just cpu.
        for (const std::string &base : {"/sys/fs/cgroup/" + controllers, std::string("/sys/fs/cgroup/cpu")})
            keep(quota_up(base, path, [](const std::string &dir) {
                return cores_of_quota(first_line(dir + "/cpu.cfs_quota_us"), first_line(dir + "/cpu.cfs_period_us"));
            }));
    }
    return least;
}

int available_cores()
{
    int cores = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) cores = CPU_COUNT(&set);
    // hardware_concurrency may return 0 too, which the last line raises to 1.
    if (cores <= 0) cores = static_cast<int>(std::thread::hardware_concurrency());
    const int quota = cgroup_cores();
    if (quota > 0) cores = cores > 0 ? std::min(cores, quota) : quota;
    return std::max(cores, 1);
}

int default_thread_count() { return std::min(available_cores(), DEFAULT_THREADS_MAX); }
