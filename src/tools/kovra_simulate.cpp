#include <clocale>
#include <cstdio>
#include <exception>

#include "numeric/error.h"
#include "simulate/simulate.h"

int main(int argc, char **argv)
{
    std::setlocale(LC_ALL, "C");
    try {
        SimConfig cfg;
        if (parse_sim_options(argc, argv, cfg)) run_simulate(cfg);
        std::fflush(stdout);
        return 0;
    } catch (const kovra::Error &e) {
        // Every message of this program goes to standard output.
        std::fputs(e.text.c_str(), stdout);
        if (e.stop_message) std::fputs("\nKOVRA was stopped due to error(s) listed above.\n\n", stdout);
        std::fflush(stdout);
        return e.status;
    } catch (const std::exception &e) {
        std::printf("Error: %s\n", e.what()); // out of memory, for one
        return 1;
    }
}
