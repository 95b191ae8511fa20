/*
 * Frames the message in its fixed three-line report and throws it as FatalExit.
 */
#include "fatal.h"

#include <string>

[[noreturn]] void nrerror(const char *error_text)
{
    throw FatalExit{std::string("Numerical Recipes run-time error...\n") + error_text +
                        "\n...now exiting to system...\n",
                    true, false};
}
