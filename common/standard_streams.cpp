/*
 * Fills closed descriptors 0 to 2 at the start of a run, and at its end folds stream errors, flush
 * and close into one result with one message.
 */
#include "common/standard_streams.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "common/interrupt.h"

namespace common {

bool holdClosedStandardDescriptors() {
    bool outputClosed = false;
    // Going upwards matters: open() takes the lowest free number, so with the lower ones filled it
    // normally lands on fd itself and needs no dup2.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        if (fd == STDOUT_FILENO) outputClosed = true;
        const int held = open("/dev/null", O_RDONLY | O_NOCTTY);
        if (held >= 0 && held != fd) {
            dup2(held, fd);
            close(held);
        }
    }
    return outputClosed;
}

bool finishStandardOutput(int knownCause) {
    const StdoutSection printing;
    bool failed = std::ferror(stdout) != 0 || knownCause != 0;
    int cause = knownCause;
    // Cleared so that a flush failing without setting errno leaves cause at 0, which selects the
    // message without a reason.
    errno = 0;
    if (std::fflush(stdout) != 0) {
        failed = true;
        if (cause == 0) cause = errno;
    }
    errno = 0;
    if (std::fclose(stdout) != 0) {
        failed = true;
        if (cause == 0) cause = errno;
    }
    if (!failed) return true;
    if (cause != 0) {
        std::fprintf(stderr, "%s: cannot write standard output: %s\n", program_invocation_short_name, std::strerror(cause));
    } else {
        std::fprintf(stderr, "%s: cannot write standard output\n", program_invocation_short_name);
    }
    return false;
}

}  // namespace common
