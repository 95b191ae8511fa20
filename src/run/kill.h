// The one fatal-exit routine of the program: the caller prints its own message first.
#pragma once

#include "numeric/fatal.h"

// Ends the run with status 1 after the stop message (main writes it when it catches this).
[[noreturn]] inline void kill_KOVRA()
{
    throw FatalExit{"", false, true};
}
