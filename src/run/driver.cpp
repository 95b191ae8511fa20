#include "driver.h"

#include <cstdio>
#include <ctime>

#include "banner.h"
#include "config.h"

static void print_clock_line(const char *fmt)
{
    std::printf(fmt, clock_text(std::time(nullptr)).c_str());
}

int run_kovra(int argc, const char *const *argv)
{
    print_banner();
    print_clock_line("\nKOVRA started: %s\n");
    std::printf("\n*---------------- Loading options...----------------*\n");

    RunConfig cfg;
    read_options(argc, argv, cfg);

    std::printf("\n*---------------- START KOVRA TEST ----------------*\n");
    print_clock_line("              %s\n");

    std::printf("\n*----------------- END KOVRA TEST -----------------*\n");
    print_clock_line("              %s");
    return 0;
}
