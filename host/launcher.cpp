// The program a user starts. Tesseract's LSTM runs on OpenMP, and OpenMP reads
// OMP_THREAD_LIMIT once, when it is loaded: two recognition passes side by side
// with its default thread count slow each other down by orders of magnitude.
// This program loads neither Qt nor Tesseract; it sets the limit and runs the
// application (mirvanto-app, beside it) in its place, with the same process id
// and arguments. Setting the limit inside the application itself would mean
// loading every library twice.

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {
constexpr auto kThreadLimitVariable = "OMP_THREAD_LIMIT";
constexpr auto kApplicationName = "mirvanto-app";
} // namespace

int main(int argc, char** argv)
{
    (void)argc;
    if (std::getenv(kThreadLimitVariable) == nullptr) {
        ::setenv(kThreadLimitVariable, "1", 1);
    }

    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        std::fprintf(stderr, "mirvanto: cannot find its own location: %s\n", std::strerror(errno));
        return 127;
    }
    self[length] = '\0';
    std::string application(self);
    application.resize(application.rfind('/') + 1);
    application += kApplicationName;

    ::execv(application.c_str(), argv);
    std::fprintf(stderr, "mirvanto: cannot start %s: %s\n", application.c_str(), std::strerror(errno));
    return 127;
}
