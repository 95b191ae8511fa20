// The help text and the version, asked for instead of a run.
#pragma once

#include <string>

std::string help_text();
std::string version_text();

// When the command line asks for help or the version (a help or version word where an
// option may stand), prints it on standard output and returns true.
bool print_information(int argc, const char *const *argv);
