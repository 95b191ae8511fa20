#include <clocale>
#include <cstdio>
#include <new>

#include "cli/config.h"
#include "run/driver.h"
#include "output/kill.h"
#include "run/memory_limit.h"
#include "numeric/fatal.h"
#include "output/result_files.h"

int main(int argc, char **argv)
{
    std::setlocale(LC_ALL, "C");
    try {
        try {
            return run_kovra(argc, argv);
        } catch (const std::bad_alloc &) {
            // An allocation that failed ends the run like any other fatal error.
            stop_run(out_of_memory_message());
        }
    } catch (const FatalExit &e) {
        // No file under a final name may look complete: the unfinished ones go.
        discard_outputs();
        if (e.to_stderr) {
            std::fflush(stdout);
            std::fputs(e.text.c_str(), stderr);
        } else {
            std::fputs(e.text.c_str(), stdout);
            if (!e.text.empty()) echo_error_to_stderr(e.text);
        }
        if (e.stop_message) std::fputs("\nKOVRA was stopped due to error(s) listed above.\n\n", stdout);
        std::fflush(stdout);
        // A first run without arguments fails on the default phenotype file: point to the help.
        if (argc == 1) {
            FILE *f = std::fopen(RunConfig{}.phenotype.c_str(), "r");
            if (f) std::fclose(f);
            else std::fputs("Run 'kovra -help' for the options.\n", stderr);
        }
        return 1;
    }
}
