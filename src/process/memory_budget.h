// The run's memory budget: what gene batches and resampling blocks may hold at once.
#pragma once

#include <cstddef>

// Half of the memory this process may use: the machine's physical memory, lowered to the
// address-space limit (RLIMIT_AS) and to the cgroup's memory limit when either is set.
size_t default_memory_budget();

// The memory limit of this process's control group in bytes (version 2, then version 1); 0 when
// none is set.
double cgroup_memory_limit();

// The budget of the run: -memory MB when given (mb > 0), else the default.
size_t memory_budget(double mb);

// The budget's shares: the genes read and waiting for their tests (an eighth), the genes of a
// resampling batch with what they keep for the engine (half, the chunk included), and a block
// of resamples (a quarter). The rest is left to the run's fixed data.
inline double chunk_share(size_t budget) { return static_cast<double>(budget) / 8; }
inline double batch_share(size_t budget) { return static_cast<double>(budget) / 2; }
inline double block_share(size_t budget) { return static_cast<double>(budget) / 4; }
