#include "common/out_of_memory.h"

#include <cerrno>
#include <cstring>
#include <new>

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include "common/files.h"
#include "common/interrupt.h"

namespace common {
namespace {

int stopStatus = 1;

// Allocates nothing: the message is put together from fixed texts with write().
void onOutOfMemory() {
    // An interrupt now would run the same clean-up a second time, half-way through this one.
    const sigset_t held = interruptSignalSet();
    sigprocmask(SIG_BLOCK, &held, nullptr);
    writeAll(STDERR_FILENO, program_invocation_short_name);
    writeAll(STDERR_FILENO, ": ");
    writeAll(STDERR_FILENO, std::strerror(ENOMEM));
    writeAll(STDERR_FILENO, "\n");
    cleanUpBeforeExit();
    ::_exit(stopStatus);
}

}  // namespace

void installOutOfMemoryStop(int status) {
    stopStatus = status;
    std::set_new_handler(onOutOfMemory);
}

}  // namespace common
