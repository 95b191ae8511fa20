// The rows of a tab-separated text and the fields of each row, for checks of result files.
#pragma once

#include <string>
#include <vector>

// One row per line (a last line without its newline counts too); a line's fields are split at
// every tab, so an empty field or a trailing tab shows as an empty string.
inline std::vector<std::vector<std::string>> table_of(const std::string &text)
{
    std::vector<std::vector<std::string>> rows;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        std::vector<std::string> fields;
        size_t f = 0;
        for (size_t tab; (tab = line.find('\t', f)) != std::string::npos; f = tab + 1) fields.push_back(line.substr(f, tab - f));
        fields.push_back(line.substr(f));
        rows.push_back(fields);
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return rows;
}
