// Start banner and the clock text of the start, START and END lines.
#pragma once

#include <ctime>
#include <string>

// "Www Mmm dd hh:mm:ss yyyy\n" in local time, the 24-character layout plus newline.
std::string clock_text(std::time_t t);

// The empty line and the six banner lines.
void print_banner();
