// How many threads a run takes when -threads is not given: the cores this process may run
// on, which on a shared server or in a container is often fewer than the machine has.
#pragma once

#include <string>

// Runs without -threads use the cores available up to this many: beyond it the loading pass
// waits on the disk and the gene stage's batches only take more memory.
inline constexpr int DEFAULT_THREADS_MAX = 16;

// Cores of a CPU quota of `quota` microseconds per `period` (cgroup v1 cpu.cfs_quota_us and
// cpu.cfs_period_us): quota / period rounded up, at least 1; 0 for no quota (-1, "max") or
// words that are not one.
int cores_of_quota(const std::string &quota, const std::string &period);

// The same of a cgroup v2 cpu.max line, "QUOTA PERIOD" or "max PERIOD".
int cores_of_cpu_max(const std::string &line);

// The CPUs of the process's affinity mask, lowered to the CPU quota of its cgroup or of any
// parent group (v2 cpu.max, v1 cpu.cfs_quota_us, at their usual mount points); at least 1.
int available_cores();

// The thread count of a run without -threads: available_cores(), at most DEFAULT_THREADS_MAX.
int default_thread_count();
