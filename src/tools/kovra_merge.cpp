// kovra-merge: joins the parts of a run split with -chunk into the files of one run.
#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "numeric/error.h"
#include "part/merge.h"

// Returns 1 so that main can print the usage text and end with a failing status in one return.
static int usage()
{
    std::fputs("Usage: kovra-merge -o OUTDIR [-console NAME] PARTDIR...\n", stderr);
    return 1;
}

int main(int argc, char **argv)
{
    std::setlocale(LC_ALL, "C");
    std::string out_dir, console;
    std::vector<std::string> parts;
    for (int i = 1; i < argc; i++) {
        const std::string w = argv[i];
        if (w == "-o" || w == "-console") {
            // The word after an option is taken as its value even if it starts with a dash; a
            // repeated option keeps the last value.
            if (i + 1 >= argc) return usage();
            (w == "-o" ? out_dir : console) = argv[++i];
        } else if (!w.empty() && w[0] == '-') {
            return usage();
        } else {
            parts.push_back(w);
        }
    }
    // An empty -o value counts as a missing one.
    if (out_dir.empty() || parts.empty()) return usage();
    try {
        merge_parts(out_dir, parts, console);
    } catch (const kovra::Error &e) {
        std::fputs(e.text.c_str(), stderr);
        return e.status;
    }
    std::printf("Merged %zu part(s) into '%s'.\n", parts.size(), out_dir.c_str());
    return 0;
}
