// The values of command-line options: leading-number conversions and the checks that stop a
// run whose value would leave it without meaning. The option table's setters use them.
#pragma once

#include <cstdint>
#include <string>

#include "part/chunk.h"

// Each check takes the option as given (`opt`, for its message) and its word, and stops the
// run with "Error: The value '<word>' of <opt> <why>." when the value is out of bounds.
double finite_real(const std::string &opt, const char *arg);
double maf_bound(const std::string &opt, const char *arg);        // not negative
double call_rate(const std::string &opt, const char *arg);        // at most 1
double common_threshold(const std::string &opt, const char *arg); // below 1
int32_t count(const std::string &opt, const char *arg);           // within 32 bits
int thread_count(const std::string &opt, const char *arg);        // 1 to 1024
double memory_value(const std::string &opt, const char *arg);     // MB, above 0
Chunk chunk_value(const std::string &opt, const char *arg);       // K/N
