// The analysis driver: the stages of one run in their fixed order.
#pragma once

// Runs KOVRA on the command line; returns 0 after a complete run. Fatal errors leave
// through a kovra::Error exception (see numeric/error.h), which main writes and turns into
// its exit status.
int run_kovra(int argc, const char *const *argv);
