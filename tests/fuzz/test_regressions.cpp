// Every input in regressions/<target>/ once made a reader fail under the fuzzer (or is kept
// as a hard case): each must now end in a result or a clean stop of the run.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "fuzz/targets.h"
#include "support/cli.h"

namespace {

namespace fs = std::filesystem;

class FuzzRegression : public testing::TestWithParam<const char *> {};

TEST_P(FuzzRegression, EveryKeptInputEndsCleanly)
{
    const std::string name = GetParam();
    FuzzTarget target = fuzz_target(name);
    ASSERT_NE(target, nullptr);
    const fs::path dir = fs::path(KOVRA_TEST_DATA) / "regressions" / name;
    ASSERT_TRUE(fs::is_directory(dir)) << dir;
    size_t replayed = 0;
    for (const auto &entry : fs::directory_iterator(dir)) {
        const std::string input = read_file(entry.path().string());
        SCOPED_TRACE(entry.path().filename().string());
        testing::internal::CaptureStdout();
        target(reinterpret_cast<const uint8_t *>(input.data()), input.size());
        testing::internal::GetCapturedStdout();
        replayed++;
    }
    EXPECT_GT(replayed, 0u);
}

INSTANTIATE_TEST_SUITE_P(Readers, FuzzRegression,
                         testing::Values("phenotype", "genotype", "mapping", "weights", "options"),
                         [](const testing::TestParamInfo<const char *> &i) { return std::string(i.param); });

} // namespace
