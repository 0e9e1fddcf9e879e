// scriptsplit: writes every script of a game's data file into a new folder, each cut
// out whole and decompiled as retrace6 prints it.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>

#include "common/interrupt.h"
#include "gamefiles/command_line.h"
#include "gamefiles/split.h"

namespace {

// A standard descriptor the caller closed (>&-) would be handed to the first file the
// run opens, and the run's own lines would be written into it. Each one closed is
// taken by /dev/null opened for reading: a write to it fails, as one to the closed
// descriptor would.
void holdClosedStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        const int held = ::open("/dev/null", O_RDONLY);
        if (held >= 0 && held != fd) ::close(held);  // fd was taken meanwhile: nothing to hold
    }
}

// What was printed goes out now; a failure shows here at the latest. Returns `status`,
// or 1 with one line naming the cause when standard output could not be written.
int finishOutput(int status) {
    const common::StdoutSection printing;
    errno = 0;
    const bool failedBefore = std::ferror(stdout) != 0;
    int cause = std::fflush(stdout) != 0 ? errno : 0;
    if (std::fclose(stdout) != 0 && cause == 0) cause = errno;
    if (!failedBefore && cause == 0) return status;
    if (cause != 0) std::fprintf(stderr, "scriptsplit: cannot write standard output: %s\n", std::strerror(cause));
    else std::fputs("scriptsplit: cannot write standard output\n", stderr);
    return 1;
}

int run(int argc, char** argv) {
    const auto parsed = gamefiles::parseSplitCommand(argc, argv);
    switch (parsed.action) {
        case gamefiles::ParsedCommand::Action::Help: std::fputs(gamefiles::usageText, stdout); return 0;
        case gamefiles::ParsedCommand::Action::Version: std::puts("scriptsplit " ADVTOOLS_VERSION); return 0;
        case gamefiles::ParsedCommand::Action::Usage: std::fputs(gamefiles::usageText, stderr); return 2;
        case gamefiles::ParsedCommand::Action::Split: break;
    }
    return gamefiles::runSplit(parsed.command);
}

}  // namespace

int main(int argc, char** argv) {
    holdClosedStandardDescriptors();
    return finishOutput(run(argc, argv));
}
