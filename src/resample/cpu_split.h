// The resampling's CPU time by phase, for the benchmarks: the thread CPU clock of every
// worker, summed per phase over the threads. Kept only once switched on; a run that does not
// switch it on reads no clock.
#pragma once

enum class CpuPhase {
    generation,   // the resampled traits: draws, permutations, cases
    refits,       // the refitted coefficients of the resampled traits
    null_models,  // their null models: residuals, weights, inverse information
    scoring,      // the resampled statistics of every variant and gene, and their counts
};
inline constexpr int CPU_PHASES = 4;

void cpu_split_switch_on();
bool cpu_split_on();
// Seconds of thread CPU spent in each phase since the run began, into seconds[CPU_PHASES].
void cpu_split_seconds(double *seconds);

// Adds the calling thread's CPU time from its construction to its destruction to a phase,
// when the split is on.
class CpuPhaseTimer {
public:
    explicit CpuPhaseTimer(CpuPhase phase);
    ~CpuPhaseTimer();
    CpuPhaseTimer(const CpuPhaseTimer &) = delete;
    CpuPhaseTimer &operator=(const CpuPhaseTimer &) = delete;

private:
    CpuPhase phase_;
    long long start_ = -1;  // thread CPU nanoseconds; -1 when the split is off
};
