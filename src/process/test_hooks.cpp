/*
 * Lets a test hold the run at a named point, in builds with KOVRA_TEST_HOOKS, until it deletes a
 * flag file.
 */
#include "test_hooks.h"

#ifdef KOVRA_TEST_HOOKS
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <unistd.h>

void test_pause(const char *point)
{
    const char *request = std::getenv("KOVRA_TEST_PAUSE");
    if (!request) return;
    const std::string s = request;
    const size_t colon = s.find(':');
    if (colon == std::string::npos || s.compare(0, colon, point) != 0) return;
    const std::string flag = s.substr(colon + 1);
    static bool paused = false;  // once per run
    if (paused) return;
    paused = true;
    std::ofstream(flag) << getpid() << '\n';
    // Gives up after 6000 waits of 10 ms, about a minute, so a forgotten flag cannot block the
    // run.
    for (int i = 0; i < 6000 && access(flag.c_str(), F_OK) == 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}
#endif
