// common/input_file.h: an input taken whole, mapped or read, or refused with the
// reason; never a wait on a FIFO, never an abort for want of memory.
#include "common/input_file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/run_program.h"
#include "support/sanitizers.h"

namespace {

using testsupport::Bytes;
using testsupport::bytesOf;
using testsupport::TempDir;
using Kind = common::InputFailure::Kind;

TEST(InputFile, GivesTheBytesOrTheReason) {
    TempDir dir;
    dir.write("data", "some bytes");
    dir.write("empty", Bytes{});
    std::filesystem::create_directory(dir / "folder");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((dir / "fed fifo").c_str(), 0600), 0);
    // A FIFO that has a writer would open even without O_NONBLOCK; it is still refused.
    const int writer = open((dir / "fed fifo").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    std::filesystem::create_symlink("data", dir / "link");
    const struct {
        const char* why;
        std::string path;
        bool allowEmpty;
        Kind kind;  // None: the bytes are read
        int error;
        std::string text;
    } cases[] = {
        {"a regular file", (dir / "data").string(), false, Kind::None, 0, ""},
        {"a link to one", (dir / "link").string(), false, Kind::None, 0, ""},
        {"missing", (dir / "missing").string(), false, Kind::System, ENOENT, "No such file or directory"},
        {"a file as a folder", (dir / "data/x").string(), false, Kind::System, ENOTDIR, "Not a directory"},
        {"empty", (dir / "empty").string(), false, Kind::Empty, 0, "empty file"},
        {"empty, where that is allowed", (dir / "empty").string(), true, Kind::None, 0, ""},
        {"a folder", (dir / "folder").string(), false, Kind::Directory, EISDIR, "Is a directory"},
        {"a FIFO with no writer: refused at once", (dir / "fifo").string(), true, Kind::NotRegular, 0,
         "not a regular file"},
        {"a FIFO with a writer", (dir / "fed fifo").string(), true, Kind::NotRegular, 0, "not a regular file"},
        {"a device", "/dev/zero", true, Kind::NotRegular, 0, "not a regular file"},
    };
    for (const auto& c : cases) {
        for (const bool map : {true, false}) {
            SCOPED_TRACE(std::string(c.why) + (map ? ", mapped" : ", read"));
            common::InputFailure failure;
            common::InputFile input;
            const bool opened = input.open(c.path.c_str(), failure, {.map = map, .allowEmpty = c.allowEmpty});
            EXPECT_EQ(failure.kind, c.kind);
            EXPECT_EQ(failure.error, c.error);
            EXPECT_EQ(failure.text(), c.text);
            if (c.kind != Kind::None) {
                EXPECT_FALSE(opened);
                EXPECT_TRUE(input.bytes().empty());
                continue;
            }
            ASSERT_TRUE(opened);
            const Bytes expected = c.allowEmpty ? Bytes{} : bytesOf("some bytes");
            EXPECT_EQ(Bytes(input.bytes().begin(), input.bytes().end()), expected);
            EXPECT_EQ(input.mapped(), map && !expected.empty());
            input.close();
            EXPECT_TRUE(input.bytes().empty());
        }
    }
    close(writer);
}

TEST(InputFile, ChangedBytesNeverReachTheFile) {
    // A program that decodes its input in place (an XOR key) must not write the
    // decoded bytes back into the user's file through a mapping.
    for (const bool map : {true, false}) {
        SCOPED_TRACE(map ? "mapped" : "read");
        TempDir dir;
        dir.write("data", "abc");
        common::InputFailure failure;
        common::InputFile input;
        ASSERT_TRUE(input.open((dir / "data").c_str(), failure, {.map = map}));
        const auto bytes = input.writableBytes();
        ASSERT_EQ(bytes.size(), 3u);
        for (auto& b : bytes) b ^= 0x69;
        EXPECT_EQ(input.bytes()[0], 'a' ^ 0x69);
        input.close();
        EXPECT_EQ(dir.read("data"), bytesOf("abc"));
    }
}

TEST(InputFile, FileLargerThanTheMemoryItMayHaveIsNoMemory) {
    // A sparse 1 GiB file under a 64 MiB address-space limit (ulimit -v): neither
    // mapped nor read, and said so, where an allocation that throws would abort.
    if (testsupport::underAsan) GTEST_SKIP() << "needs an address-space limit";
    TempDir dir;
    const std::string path = (dir / "huge").string();
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t{1} << 30), 0);
    close(fd);
    for (const bool map : {true, false}) {
        SCOPED_TRACE(map ? "mapped" : "read");
        const pid_t pid = fork();
        if (pid == 0) {
            const rlimit limit{64u << 20, 64u << 20};
            setrlimit(RLIMIT_AS, &limit);
            common::InputFailure failure;
            common::InputFile input;
            const bool opened = input.open(path.c_str(), failure, {.map = map});
            const bool asExpected = !opened && failure.kind == Kind::System && failure.error == ENOMEM &&
                                    std::strcmp(failure.text(), "Cannot allocate memory") == 0;
            _exit(asExpected ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    }
}

TEST(InputFile, TextFormKeepsTheMessagesOfUnpress) {
    TempDir dir;
    dir.write("empty", Bytes{});
    dir.write("data", "xyz");
    std::string error;
    common::InputFile input;
    EXPECT_FALSE(input.open((dir / "empty").string(), error));
    EXPECT_EQ(error, "empty file");
    ASSERT_TRUE(input.open((dir / "data").string(), error));
    EXPECT_TRUE(input.mapped());
    ASSERT_TRUE(input.open((dir / "data").string(), error, false));
    EXPECT_FALSE(input.mapped());
    EXPECT_EQ(Bytes(input.bytes().begin(), input.bytes().end()), bytesOf("xyz"));
}

}  // namespace

namespace {

TEST(InputFile, LostPagesOfAMappedFileStopWithTheLineAndTheCleanUp) {
    // Another process truncates a mapped input: the read of a lost page would end the
    // program by SIGBUS (status 135) with its files under way left and no word said.
    const auto dir = std::make_shared<TempDir>();
    dir->write("input", Bytes(3 * 4096, 0xFF));
    const testsupport::Run run = testsupport::runIn(dir, PROGRAM_PATH, {"lost", "input"});
    EXPECT_EQ(run.status, 3) << "signal " << run.signal;
    EXPECT_EQ(run.err, "common_probe: input: file changed size while being read\n");
    EXPECT_FALSE(std::filesystem::exists(dir->path() / "partial"));
}

}  // namespace
