/*
 * Starts the run and turns any FatalExit thrown below into its message and exit status 1.
 */
#include <clocale>
#include <cstdio>

#include "config.h"
#include "driver.h"
#include "numeric/fatal.h"

int main(int argc, char **argv)
{
    std::setlocale(LC_ALL, "C");
    try {
        return run_kovra(argc, argv);
    } catch (const FatalExit &e) {
        if (e.to_stderr) {
            // Flushing first keeps earlier output ahead of the error when both streams share a
            // terminal.
            std::fflush(stdout);
            std::fputs(e.text.c_str(), stderr);
        } else {
            std::fputs(e.text.c_str(), stdout);
        }
        if (e.stop_message) std::fputs("\nKOVRA was stopped due to error(s) listed above.\n\n", stdout);
        std::fflush(stdout);
        // A first run without arguments fails on the default phenotype file: point to the help.
        if (argc == 1) {
            // RunConfig{} supplies the default path; the hint appears only if that file cannot be
            // opened.
            FILE *f = std::fopen(RunConfig{}.phenotype.c_str(), "r");
            if (f) std::fclose(f);
            else std::fputs("Run 'kovra -help' for the options.\n", stderr);
        }
        return 1;
    }
}
