// The analysis driver: the stages of one run in their fixed order.
#pragma once

// Runs KOVRA on the command line; returns 0 after a complete run. Fatal errors leave
// through a FatalExit exception (see numeric/fatal.h), which main turns into status 1.
int run_kovra(int argc, const char *const *argv);
