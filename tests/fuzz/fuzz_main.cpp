// One libFuzzer target; KOVRA_FUZZ_TARGET names its wrapper in targets.h.
#include <cstdio>

#include "targets.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The readers' progress lines would drown the fuzzer's own report.
    if (!std::freopen("/dev/null", "w", stdout)) return 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KOVRA_FUZZ_TARGET(data, size);
    return 0;
}
