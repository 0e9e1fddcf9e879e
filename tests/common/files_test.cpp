// common/files.h: every create is exclusive and registered before a signal can land.
#include "common/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/interrupt.h"
#include "probe.h"
#include "support/files.h"

namespace {

using testsupport::Bytes;
using testsupport::bytesOf;
using testsupport::TempDir;

// Runs `body` in a child process and gives its exit status (-1 when it did not exit).
int exitOf(const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CreateExclusive, NeverOpensWhatStandsAtTheName) {
    TempDir dir;
    dir.write("there", "someone else's");
    std::filesystem::create_symlink("there", dir / "link");
    std::filesystem::create_symlink("nowhere", dir / "dangling");
    std::filesystem::create_directory(dir / "folder");
    const int folder = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    const struct {
        const char* why;
        const char* name;
        int error;  // 0: made
    } cases[] = {
        {"a new name", "new", 0},
        {"a file", "there", EEXIST},
        {"a link to a file: not written through", "link", EEXIST},
        {"a link to nothing: not made at its target", "dangling", EEXIST},
        {"a folder", "folder", EEXIST},
        {"in a folder that is not there", "missing/new", ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        common::CreatedFile file;
        errno = 0;
        const bool made = common::createExclusive(folder, c.name, file);
        EXPECT_EQ(made, c.error == 0);
        if (!made) {
            EXPECT_EQ(errno, c.error);
            EXPECT_EQ(file.fd, -1);
            EXPECT_EQ(file.cleanup, -1);
            continue;
        }
        EXPECT_GE(file.cleanup, 0);
        EXPECT_TRUE(common::writeAll(file.fd, bytesOf("mine")));
        close(file.fd);
        common::dropCleanup(file.cleanup);
    }
    close(folder);
    EXPECT_EQ(dir.read("new"), bytesOf("mine"));
    EXPECT_EQ(dir.read("there"), bytesOf("someone else's"));
    EXPECT_FALSE(dir.exists("nowhere"));
}

TEST(CreateExclusive, WhatCannotBeRegisteredIsNotMade) {
    // A file the clean-up would not know of could be left by an interrupt.
    TempDir dir;
    const std::string path = (dir / "f").string();
    const int status = exitOf([&] {
        while (common::addCleanup(AT_FDCWD, "placeholder") >= 0) {
        }
        common::CreatedFile file;
        if (common::createExclusive(AT_FDCWD, path.c_str(), file)) return 1;
        return errno == ENOBUFS ? 0 : 2;
    });
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(dir.exists("f"));
}

TEST(CreateExclusive, FailedCreateRegistersNothing) {
    // Someone else's file at the name must not become this run's to remove.
    TempDir dir;
    dir.write("theirs", "keep me");
    const std::string path = (dir / "theirs").string();
    const pid_t pid = fork();
    if (pid == 0) {
        common::installInterruptCleanup();
        common::CreatedFile file;
        if (common::createExclusive(AT_FDCWD, path.c_str(), file)) _exit(1);
        raise(SIGTERM);
        _exit(2);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(commontest::endedBy(status, SIGTERM)) << status;
    EXPECT_EQ(dir.read("theirs"), bytesOf("keep me"));
}

TEST(CreateExclusive, FilesMadeUnderOneHoldAreRemovedByTheSignalItHeldBack) {
    // A batch of creates under one hold of the caller's: a signal raised among them
    // waits for the hold to end and then removes every file still registered; one
    // dropped in between (kept by the run) stays. Holds nest: an inner one leaves the
    // signals held.
    TempDir dir;
    const std::string first = (dir / "first").string();
    const std::string kept = (dir / "kept").string();
    const std::string last = (dir / "last").string();
    const std::string reached = (dir / "reached").string();
    const pid_t pid = fork();
    if (pid == 0) {
        common::installInterruptCleanup();
        if (common::interruptsHeld()) _exit(1);
        {
            const common::BlockInterrupts held;
            common::CreatedFile a, b, c;
            if (!common::interruptsHeld() || !common::createExclusiveHeld(AT_FDCWD, first.c_str(), a)) _exit(2);
            if (!common::createExclusive(AT_FDCWD, kept.c_str(), b)) _exit(3);  // a hold of its own inside
            common::dropCleanup(b.cleanup);
            raise(SIGTERM);
            if (!common::createExclusiveHeld(AT_FDCWD, last.c_str(), c)) _exit(4);
            if (access(first.c_str(), F_OK) != 0 || access(last.c_str(), F_OK) != 0) _exit(5);
            close(open(reached.c_str(), O_WRONLY | O_CREAT, 0666));  // not registered: stays
        }
        _exit(6);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(commontest::endedBy(status, SIGTERM)) << status;
    EXPECT_FALSE(std::filesystem::exists(first));
    EXPECT_FALSE(std::filesystem::exists(last));
    EXPECT_TRUE(std::filesystem::exists(kept));
    EXPECT_TRUE(std::filesystem::exists(reached));  // the signal waited for the outer hold
}

TEST(CreateWorkFolder, NewFolderOfItsOwnEachTime) {
    TempDir dir;
    common::CreatedFolder first, second;
    ASSERT_TRUE(common::createWorkFolder(AT_FDCWD, (dir.path().string() + "/voxpack-").c_str(), first));
    ASSERT_TRUE(common::createWorkFolder(AT_FDCWD, (dir.path().string() + "/voxpack-").c_str(), second));
    EXPECT_NE(first.name, second.name);
    for (const auto* folder : {&first, &second}) {
        const std::string name = std::filesystem::path(folder->name).filename().string();
        EXPECT_EQ(name.size(), 14u) << name;
        EXPECT_EQ(name.rfind("voxpack-", 0), 0u) << name;
        EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789", 8), std::string::npos) << name;
        struct stat st {};
        ASSERT_EQ(stat(folder->name.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);  // the work of this run, nobody else's to look into
        EXPECT_GE(folder->cleanup, 0);
        common::dropCleanup(folder->cleanup);
    }
}

TEST(CreateExclusive, SignalAtAnyMomentOfTheCreatesLeavesNothing) {
    // Signals to the group while the probe makes files and work folders as fast as it
    // can: each is either not made yet or registered, never made and unknown to the
    // clean-up (which left empty files behind after an interrupt).
    std::mt19937 random(7);
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        TempDir dir;
        commontest::Probe probe = commontest::startProbe(dir, {"create", "300"});
        ASSERT_TRUE(probe.started);
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        const int signal = common::interruptSignals[round % std::size(common::interruptSignals)];
        ASSERT_EQ(killpg(probe.pid, signal), 0);
        const int status = commontest::waitProbe(probe);
        EXPECT_TRUE(commontest::endedBy(status, signal)) << "wait status " << status;
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
            left.push_back(entry.path().lexically_relative(dir.path()).string());
        }
        EXPECT_EQ(left, std::vector<std::string>{});
    }
}

TEST(WriteAll, WritesEverythingAndReportsFailure) {
    TempDir dir;
    const int fd = open((dir / "f").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    const Bytes big(3u << 20, 0x5A);
    EXPECT_TRUE(common::writeAll(fd, big));
    close(fd);
    EXPECT_EQ(dir.read("f"), big);
    errno = 0;
    EXPECT_FALSE(common::writeAll(fd, big));  // closed
    EXPECT_EQ(errno, EBADF);
}

}  // namespace
