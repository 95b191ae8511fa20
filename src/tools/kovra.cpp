#include <clocale>
#include <cstdio>
#include <new>

#include "cli/config.h"
#include "numeric/error.h"
#include "output/console.h"
#include "output/result_files.h"
#include "run/driver.h"
#include "process/memory_limit.h"

int main(int argc, char **argv)
{
    std::setlocale(LC_ALL, "C");
    try {
        try {
            return run_kovra(argc, argv);
        } catch (const std::bad_alloc &) {
            // An allocation that failed ends the run like any other fatal error.
            kill_KOVRA(out_of_memory_message());
        }
    } catch (const kovra::Error &e) {
        // No file under a final name may look complete: the unfinished ones go.
        discard_outputs();
        print_error(e);
        // A first run without arguments fails on the default phenotype file: point to the help.
        if (argc == 1) {
            FILE *f = std::fopen(RunConfig{}.phenotype.c_str(), "r");
            if (f) std::fclose(f);
            else std::fputs("Run 'kovra -help' for the options.\n", stderr);
        }
        return e.status;
    }
}
