#include "common/progress.h"

#include <csignal>
#include <cstdio>

#include <unistd.h>

#include "common/interrupt.h"

namespace common {
namespace {

// Carriage return, then erase to the end of the line.
constexpr char clearLine[] = "\r\033[K";

// Whether a line is on the screen, for the interrupt hook: one terminal line per process.
volatile std::sig_atomic_t onScreen = 0;

void clearOnInterrupt(int) {
    if (onScreen != 0) {
        const ssize_t ignored = write(STDERR_FILENO, clearLine, sizeof clearLine - 1);
        (void)ignored;
    }
}

}  // namespace

bool stderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

void ProgressLine::show(const char* what, std::uint64_t k, std::uint64_t n, const char* name) {
    if (!enabled_) return;
    if (onScreen == 0) {
        addInterruptHook(clearOnInterrupt);
        onScreen = 1;
    }
    const auto kk = static_cast<unsigned long long>(k);
    const auto nn = static_cast<unsigned long long>(n);
    // One write per update (standard error is unbuffered), erasing what a longer
    // earlier update left to the right.
    if (name != nullptr) {
        std::fprintf(stderr, "\r%s %llu of %llu (%s)\033[K", what, kk, nn, name);
    } else {
        std::fprintf(stderr, "\r%s %llu of %llu\033[K", what, kk, nn);
    }
}

void ProgressLine::showThinned(const char* what, std::uint64_t k, std::uint64_t n, const char* name) {
    if (!enabled_ || (n > 1000 && k % (n / 1000) != 0 && k != n)) return;
    show(what, k, n, name);
}

void ProgressLine::clear() {
    if (!enabled_ || onScreen == 0) return;
    std::fputs(clearLine, stderr);
    onScreen = 0;
}

}  // namespace common
