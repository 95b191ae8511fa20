// A checksum of a file's bytes, with which kovra-merge tells an output edited since its part
// wrote it, even at the same size.
#pragma once

#include <string>

// XXH3 64-bit hash of the file as 16 hexadecimal digits; "" when it cannot be read.
std::string file_checksum(const std::string &path);
