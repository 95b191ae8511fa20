// What the run was doing and how much memory it may have, for the message of an allocation
// that failed.
#pragma once

#include <string>

// The step under way ("loading the input files", ...), named in that message.
void set_run_step(const char *step);

// "Error: out of memory while <step>; <the limits in force>.\n".
std::string out_of_memory_message();
