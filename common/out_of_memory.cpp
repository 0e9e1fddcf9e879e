#include "common/out_of_memory.h"

#include <cerrno>
#include <cstring>
#include <new>

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include "common/interrupt.h"

namespace common {
namespace {

int stopStatus = 1;

void writeText(const char* text) {
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, text, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        left -= static_cast<std::size_t>(n);
    }
}

// Allocates nothing: the message is put together from fixed texts with write().
void onOutOfMemory() {
    // An interrupt now would run the same clean-up a second time, half-way through this one.
    const sigset_t held = interruptSignalSet();
    sigprocmask(SIG_BLOCK, &held, nullptr);
    writeText(program_invocation_short_name);
    writeText(": ");
    writeText(std::strerror(ENOMEM));
    writeText("\n");
    cleanUpBeforeExit();
    ::_exit(stopStatus);
}

}  // namespace

void installOutOfMemoryStop(int status) {
    stopStatus = status;
    std::set_new_handler(onOutOfMemory);
}

}  // namespace common
