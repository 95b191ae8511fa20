/*
 * Starts the output anew unless appending; empty text still leaves a begun, empty output.
 */
#include "text_file.h"

#include "result_files.h"

void write_text_or_stop(const std::string &path, const std::string &text, bool append, const char *cannot_fmt)
{
    if (!append) begin_output(path, cannot_fmt);
    if (!text.empty()) write_output(path, text, cannot_fmt);
}
