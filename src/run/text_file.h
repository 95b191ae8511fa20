// Result and log files are created once and then reopened for appending for every row or
// block, so that each row is complete on disk as soon as it is written.
#pragma once

#include <string>

// Writes text to path, from empty (append = false) or at its end. False when the file cannot
// be opened or fully written; the caller prints its own message.
bool write_text_file(const std::string &path, const std::string &text, bool append);
