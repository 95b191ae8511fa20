// SIGINT and SIGTERM stop the run at once: the handler removes the temporary files of the
// outputs not finished, prints one line and exits with 128 + the signal's number.
#pragma once

void stop_on_signals();
