// common_probe: a small program made of the shared mechanisms alone, for tests that
// treat them as users meet them: started in a process group of its own and sent
// signals as a terminal sends them, under a file-size limit set by a shell, killed
// outright. Each mode prints "ready" (and what the test needs to know) on a line of
// its own once it is set up, then waits to be signalled, or does its one job.
//
//   common_probe leave NAME...   registers each NAME for removal (NAME/: a folder)
//   common_probe chatty NAME...  as leave, then prints a line every millisecond
//   common_probe stubborn        starts `sh -c 'trap "" TERM; exec sleep 30'` as its child
//                                and waits until its trap is set
//   common_probe write NAME      writes 64 KiB to a new file NAME; on failure prints
//                                the cause and exits 1
//   common_probe forked          starts a worker with forkChild that waits for ever;
//                                its ready line gives the worker's process id
//   common_probe processors      prints processorCount()
//   common_probe create N        prints ready, then makes N files with createExclusive,
//                                a work folder (createWorkFolder) for each ten of them,
//                                and waits to be signalled
//   common_probe hungry NAME     registers the new file NAME, prints a line without
//                                flushing it, then allocates until memory runs out
//   common_probe lost NAME       maps NAME (stopping on lost pages), makes the new file
//                                "partial", truncates NAME as another process could,
//                                then reads the mapping's last byte
//   common_probe progress N [wait]   shows "item K of N (a.dat)" for K = 1..N; with
//                                "wait", then waits to be signalled, else ends
#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/files.h"
#include "common/child.h"
#include "common/progress.h"
#include "common/input_file.h"
#include "common/interrupt.h"
#include "common/out_of_memory.h"

namespace {

[[noreturn]] void waitForSignals() {
    for (;;) pause();
}

void ready(const std::string& more = "") {
    const std::string line = more.empty() ? "ready\n" : "ready " + more + "\n";
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}

int leave(int count, char** names) {
    for (int i = 0; i < count; ++i) {
        std::string name = names[i];
        const common::BlockInterrupts held;
        if (!name.empty() && name.back() == '/') {
            name.pop_back();
            if (mkdir(name.c_str(), 0777) != 0) return 2;
            common::addCleanup(AT_FDCWD, name.c_str(), true);
        } else {
            const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
            if (fd < 0) return 2;
            close(fd);
            common::addCleanup(AT_FDCWD, name.c_str());
        }
    }
    ready();
    waitForSignals();
}

int chatty(int count, char** names) {
    for (int i = 0; i < count; ++i) {
        const common::BlockInterrupts held;
        const int fd = open(names[i], O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd < 0) return 2;
        close(fd);
        common::addCleanup(AT_FDCWD, names[i]);
    }
    ready();
    for (;;) {
        // A failed write: SIGPIPE was ignored by whoever started the probe.
        if (std::puts("more") < 0 || std::fflush(stdout) != 0) return 9;
        usleep(1000);
    }
}

int stubborn() {
    // The child says when its trap is set, so no signal can reach it before that.
    int armed[2];
    if (pipe(armed) != 0) return 2;
    pid_t pid;
    {
        const common::BlockInterrupts held;
        pid = fork();
        if (pid == 0) {
            const sigset_t all = common::interruptSignalSet();
            sigprocmask(SIG_UNBLOCK, &all, nullptr);
            dup2(armed[1], STDOUT_FILENO);
            close(armed[0]);
            close(armed[1]);
            execl("/bin/sh", "sh", "-c", "trap '' TERM; echo armed; exec sleep 30", static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid < 0) return 2;
        common::addChild(pid);
    }
    close(armed[1]);
    char line[8];
    if (read(armed[0], line, sizeof line) <= 0) return 2;
    close(armed[0]);
    ready(std::to_string(pid));
    waitForSignals();
}

int writeBig(const char* name) {
    const int fd = open(name, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) return 2;
    const std::vector<std::uint8_t> bytes(64 * 1024, 0x5A);
    if (!common::writeAll(fd, bytes)) {
        std::printf("%s\n", std::strerror(errno));
        return 1;
    }
    return close(fd) == 0 ? 0 : 1;
}

int forked() {
    common::ChildProcess worker;
    const pid_t pid = common::forkChild(worker);
    if (pid < 0) return 2;
    if (pid == 0) waitForSignals();
    ready(std::to_string(pid));
    waitForSignals();
}

int progress(int count, bool wait) {
    common::ProgressLine line;
    for (int k = 1; k <= count; ++k) line.show("item", static_cast<unsigned>(k), static_cast<unsigned>(count), "a.dat");
    if (wait) {
        ready();
        waitForSignals();
    }
    return 0;  // the line goes with the object
}

int create(int count) {
    ready();
    common::CreatedFolder folder;
    for (int i = 0; i < count; ++i) {
        if (i % 10 == 0 && !common::createWorkFolder(AT_FDCWD, "work-", folder)) return 2;
        const std::string name = folder.name + "/f" + std::to_string(i);
        common::CreatedFile file;
        if (!common::createExclusive(AT_FDCWD, name.c_str(), file)) return 2;
        close(file.fd);
    }
    waitForSignals();
}

int lost(const char* name) {
    common::InputFile input;
    common::InputFailure failure;
    if (!input.open(name, failure, {.map = true})) return 2;
    if (!input.mapped()) return 2;
    input.stopOnLostPages(name, 3);
    common::CreatedFile file;
    if (!common::createExclusive(AT_FDCWD, "partial", file)) return 2;
    if (truncate(name, 0) != 0) return 2;
    const volatile std::uint8_t* last = input.bytes().data() + input.bytes().size() - 1;
    return *last == 0xFF ? 4 : 5;  // not reached: the page is gone
}

int hungry(const char* name) {
    common::CreatedFile file;
    if (!common::createExclusive(AT_FDCWD, name, file)) return 2;
    std::fputs("printed before\n", stdout);  // a pipe: waits in the buffer
    std::vector<std::vector<char>> held;
    for (;;) held.emplace_back(std::size_t{64} << 20, 'x');
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    common::installInterruptCleanup();
    common::installOutOfMemoryStop(3);
    const std::string mode = argv[1];
    if (mode == "leave") return leave(argc - 2, argv + 2);
    if (mode == "lost" && argc == 3) return lost(argv[2]);
    if (mode == "hungry" && argc == 3) return hungry(argv[2]);
    if (mode == "stubborn") return stubborn();
    if (mode == "chatty") return chatty(argc - 2, argv + 2);
    if (mode == "write" && argc == 3) return writeBig(argv[2]);
    if (mode == "forked") return forked();
    if (mode == "create" && argc == 3) return create(std::atoi(argv[2]));
    if (mode == "progress" && argc >= 3) return progress(std::atoi(argv[2]), argc == 4);
    if (mode == "processors") {
        std::printf("%u\n", common::processorCount());
        return 0;
    }
    return 2;
}
