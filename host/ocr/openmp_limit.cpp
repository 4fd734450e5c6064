#include "host/ocr/openmp_limit.h"

#include <cstdlib>
#include <unistd.h>

namespace mirvanto::host {

namespace {
constexpr auto kThreadLimitVariable = "OMP_THREAD_LIMIT";
constexpr auto kSelf = "/proc/self/exe";
} // namespace

void ensureOpenMpThreadLimit(char** argv)
{
    if (std::getenv(kThreadLimitVariable) != nullptr)
        return;
    if (::setenv(kThreadLimitVariable, "1", 1) != 0)
        return;
    ::execv(kSelf, argv);
    // Could not run again: carry on; recognition is slower but still correct.
}

} // namespace mirvanto::host
