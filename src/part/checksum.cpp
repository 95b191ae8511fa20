/*
 * Hashes a file's bytes with 64-bit XXH3 in blocks of 64 KiB and returns 16 hexadecimal digits, or
 * an empty string on failure.
 */
#include "checksum.h"

#include <cstdio>
#include <memory>

#include <xxhash.h>

std::string file_checksum(const std::string &path)
{
    std::unique_ptr<FILE, int (*)(FILE *)> in(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!in) return "";
    std::unique_ptr<XXH3_state_t, XXH_errorcode (*)(XXH3_state_t *)> state(XXH3_createState(), XXH3_freeState);
    if (!state || XXH3_64bits_reset(state.get()) != XXH_OK) return "";
    char buf[1 << 16];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, in.get())) > 0) XXH3_64bits_update(state.get(), buf, got);
    // fread returns 0 at the end of the file and on an error alike; this tells them apart.
    if (std::ferror(in.get())) return "";
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(XXH3_64bits_digest(state.get())));
    return hex;
}
