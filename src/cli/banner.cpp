/*
 * Formats local times as text and prints the start banner, whose rows keep one width because each
 * variable field passes through centred.
 */
#include "banner.h"

#include <cstdio>
#include <cstring>

#include "version.h"

// Returns exactly width characters: longer text is cut, and an odd spare space goes to the right.
// KOVRA in 19 leaves 14 spaces, 7 on each side.
static std::string centred(const char *text, size_t width)
{
    size_t len = std::strlen(text);
    if (len >= width) return std::string(text, width);
    size_t left = (width - len) / 2;
    return std::string(left, ' ') + text + std::string(width - len - left, ' ');
}

std::string clock_text(std::time_t t)
{
    static const char *const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tmv{};
    localtime_r(&t, &tmv);
    char buf[64];
    // The fixed English names keep the text independent of the locale; %3d supplies the space
    // before the day.
    std::snprintf(buf, sizeof buf, "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n", days[tmv.tm_wday],
                  months[tmv.tm_mon], tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec,
                  1900 + tmv.tm_year);
    return buf;
}

void print_banner()
{
    std::printf("\n");
    std::printf("@------------------------------------------------------@\n");
    // Widths 19, 11 and 22 plus the two inner bars fill the 54 columns between the borders.
    std::printf("|%s|%s|%s|\n", centred("KOVRA", 19).c_str(), centred(KOVRA_VERSION, 11).c_str(),
                centred(KOVRA_RELEASE_DATE, 22).c_str());
    std::printf("--------------------------------------------------------\n");
    std::printf("|            For documentation & citation              |\n");
    std::printf("|%s|\n", centred(KOVRA_DOC_ADDRESS, 54).c_str());
    std::printf("@------------------------------------------------------@\n");
    std::printf("\n");
}
