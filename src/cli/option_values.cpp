#include "option_values.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "config.h"
#include "numeric/error.h"

// Length of the longest prefix of s that is a decimal number: sign, digits, optional point
// and fraction, optional exponent. Returns 0 when there are no digits.
static size_t number_prefix(const char *s, bool allow_real)
{
    size_t i = 0;
    if (s[i] == '+' || s[i] == '-') i++;
    size_t digits = 0;
    while (std::isdigit(static_cast<unsigned char>(s[i]))) i++, digits++;
    if (allow_real && s[i] == '.') {
        i++;
        while (std::isdigit(static_cast<unsigned char>(s[i]))) i++, digits++;
    }
    if (digits == 0) return 0;
    if (allow_real && (s[i] == 'e' || s[i] == 'E')) {
        size_t j = i + 1;
        if (s[j] == '+' || s[j] == '-') j++;
        if (std::isdigit(static_cast<unsigned char>(s[j]))) {
            while (std::isdigit(static_cast<unsigned char>(s[j]))) j++;
            i = j;
        }
    }
    return i;
}

static const char *skip_space(const char *s)
{
    while (std::isspace(static_cast<unsigned char>(*s))) s++;
    return s;
}

double option_real(const char *word)
{
    const char *s = skip_space(word);
    size_t n = number_prefix(s, true);
    if (n == 0) return 0.0;
    return std::strtod(std::string(s, n).c_str(), nullptr);
}

// The leading integer of the word, or 0; beyond 64 bits strtoll saturates.
static long long leading_integer(const char *word)
{
    const char *s = skip_space(word);
    size_t n = number_prefix(s, false);
    if (n == 0) return 0;
    return std::strtoll(std::string(s, n).c_str(), nullptr, 10);
}

int32_t option_int(const char *word)
{
    long long v = leading_integer(word);
    return static_cast<int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

// A value that leaves the run without meaning stops it at its word, before any file is read.
[[noreturn]] static void bad_value(const std::string &opt, const char *arg, const char *why)
{
    kill_KOVRAf("\nError: The value '%s' of %s %s.\n", arg, opt.c_str(), why);
}

double finite_real(const std::string &opt, const char *arg)
{
    double v = option_real(arg);
    if (!std::isfinite(v)) bad_value(opt, arg, "is not a finite number");
    return v;
}

double maf_bound(const std::string &opt, const char *arg)
{
    double v = finite_real(opt, arg);
    if (v < 0) bad_value(opt, arg, "is negative: no variant would count as rare");
    return v;
}

double call_rate(const std::string &opt, const char *arg)
{
    double v = finite_real(opt, arg);
    if (v > 1) bad_value(opt, arg, "is above 1: no variant could reach that call rate");
    return v;
}

double common_threshold(const std::string &opt, const char *arg)
{
    double v = finite_real(opt, arg);
    if (v >= 1) bad_value(opt, arg, "is 1 or more: no variant has a MAF above it");
    return v;
}

// A count that does not fit in 32 bits; -resample leaves such counts to its own checks.
int32_t count(const std::string &opt, const char *arg)
{
    long long v = leading_integer(arg);
    if (v < INT32_MIN || v > INT32_MAX) bad_value(opt, arg, "is out of range (-2147483648 to 2147483647)");
    return static_cast<int32_t>(v);
}

// Threads beyond this gain nothing on any machine the program meets and only cost memory.
static constexpr int MAX_THREADS = 1024;

int thread_count(const std::string &opt, const char *arg)
{
    const int32_t v = count(opt, arg);
    if (v < 1 || v > MAX_THREADS) bad_value(opt, arg, "is not a thread count from 1 to 1024");
    return v;
}

double memory_value(const std::string &opt, const char *arg)
{
    const double v = finite_real(opt, arg);
    if (!(v > 0) || v > 1e12) bad_value(opt, arg, "is not a memory budget in MB above 0");
    return v;
}

Chunk chunk_value(const std::string &opt, const char *arg)
{
    Chunk c;
    if (!parse_chunk(arg, c)) bad_value(opt, arg, "is not a part K/N of whole numbers with 1 <= K <= N <= 1000000");
    return c;
}
