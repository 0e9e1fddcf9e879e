// Reading an input whole, and the output file written in place, mapped or buffered.
#include "decrunch/whole_file.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/files.h"

namespace {

using testsupport::Bytes;
using testsupport::bytesOf;
using testsupport::TempDir;

// Each path is set up on disk before the table is read, apart from the missing one and /dev/zero.
// The expected texts are matched exactly, so a failure must give its precise reason.
TEST(ReadWholeFile, GivesTheBytesOrTheReason) {
    TempDir dir;
    dir.write("data", "some bytes");
    dir.write("empty", Bytes{});
    std::filesystem::create_directory(dir / "folder");
    // Nothing opens this FIFO for writing, so a reader that opened it in blocking mode would hang
    // the test instead of failing it.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    const struct {
        const char* why;
        std::string path;
        std::string error;  // empty when the bytes are read
    } cases[] = {
        {"a regular file", (dir / "data").string(), ""},
        {"missing", (dir / "missing").string(), "No such file or directory"},
        {"a file as a folder", (dir / "data/x").string(), "Not a directory"},
        {"empty", (dir / "empty").string(), "empty file"},
        {"a folder", (dir / "folder").string(), "Is a directory"},
        {"a FIFO with no writer: refused at once", (dir / "fifo").string(), "not a regular file"},
        {"a device", "/dev/zero", "not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::string error;
        auto bytes = decrunch::readWholeFile(c.path, error);
        if (c.error.empty()) {
            // Fatal on failure, because the next line dereferences the result.
            ASSERT_TRUE(bytes);
            EXPECT_EQ(Bytes(bytes->bytes().begin(), bytes->bytes().end()), bytesOf("some bytes"));
        } else {
            EXPECT_FALSE(bytes);
            EXPECT_EQ(error, c.error);
        }
    }
}

// Fills an open output with a pattern that shows any byte out of place.
void fill(decrunch::OutputFile& output) {
    auto bytes = output.bytes();
    // The i * 7 part alone repeats after 256 bytes; adding i / 251 makes distant blocks differ.
    // Byte 0 is 0, byte 256 is 1793 cut to 1, and byte 4096 is 16, so data shifted by a whole page
    // still shows.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
}

// Must keep the same formula as fill(), since the committed file is compared with this.
Bytes expectedFill(std::size_t size) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return b;
}

TEST(OutputFile, CommitsDiscardsAndReplacesInBothPlacements) {
    for (bool map : {true, false}) {
        // With size 0 the fill writes nothing, yet the commit must still leave an empty file.
        for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{3} << 20}) {
            for (bool older : {false, true}) {
                SCOPED_TRACE(std::string(map ? "mapped" : "buffered") + ", " + std::to_string(size) + " bytes" +
                             (older ? ", over an older file" : ""));
                TempDir dir;
                if (older) dir.write("o", "older");
                const std::string path = (dir / "o").string();
                {
                    decrunch::OutputFile output;
                    ASSERT_TRUE(output.open(path, size, map));
                    // An empty file cannot be mapped, so a request to map size 0 has to fall back
                    // to the buffer.
                    EXPECT_EQ(output.mapped(), map && size > 0);  // every file system here can reserve
                    ASSERT_EQ(output.bytes().size(), size);
                    fill(output);
                    output.discard();
                }
                // An older file must keep its content until a commit, even though a new output was
                // opened on its path and filled.
                EXPECT_EQ(dir.read("o"), older ? std::optional<Bytes>(bytesOf("older")) : std::nullopt);
                // Listing the folder also catches a temporary file left under another name.
                EXPECT_EQ(dir.files(), older ? std::vector<std::string>{"o"} : std::vector<std::string>{});

                {
                    decrunch::OutputFile output;
                    ASSERT_TRUE(output.open(path, size, map));
                    fill(output);
                }  // destroyed without a commit
                EXPECT_EQ(dir.files(), older ? std::vector<std::string>{"o"} : std::vector<std::string>{});

                // This output stays alive through the checks below, so the commit itself, not the
                // destructor, must put the file in place.
                decrunch::OutputFile output;
                ASSERT_TRUE(output.open(path, size, map));
                fill(output);
                std::string error;
                ASSERT_TRUE(output.commit(error)) << error;
                // Sizes 0 and 1 are shorter than the five bytes of "older", so a tail left from
                // the old file would show.
                EXPECT_EQ(dir.read("o"), expectedFill(size));
                EXPECT_EQ(dir.files(), std::vector<std::string>{"o"});
            }
        }
    }
}

TEST(OutputFile, FailuresAreReportedAtCommit) {
    // The file cannot be created, or cannot take the bytes (a file size limit of
    // 64 KiB, with SIGXFSZ ignored so the write fails instead of killing the run):
    // the output can still be filled, the reason comes at commit, and nothing is
    // left. Each case runs in a child process, which reports through its status.
    const struct {
        const char* why;
        std::string name;
        bool limit;
        const char* error;
    } cases[] = {
        {"folder missing", "missing/o", false, "No such file or directory"},
        {"name too long", std::string(256, 'n'), false, "File name too long"},
        {"file size limit", "o", true, "File too large"},
    };
    for (const auto& c : cases) {
        for (bool map : {true, false}) {
            SCOPED_TRACE(std::string(c.why) + (map ? ", mapped" : ", buffered"));
            TempDir dir;
            dir.write("keep", "kept");
            const std::string path = (dir / c.name).string();
            const pid_t pid = fork();
            if (pid == 0) {
                if (c.limit) {
                    std::signal(SIGXFSZ, SIG_IGN);
                    // The hard limit is lowered too, and an unprivileged process cannot raise it
                    // again, so this must stay in the child.
                    const rlimit limit{64 << 10, 64 << 10};
                    setrlimit(RLIMIT_FSIZE, &limit);
                }
                decrunch::OutputFile output;
                // Opening must succeed even when the file cannot be created. The 1 MiB asked for
                // is sixteen times the size limit. Exit status 2 means open refused, 3 that commit
                // claimed success, 4 that the reason was wrong.
                if (!output.open(path, 1 << 20, map)) _exit(2);
                fill(output);
                std::string error;
                if (output.commit(error)) _exit(3);
                // _exit runs no destructors, so commit alone must have cleaned up, and the child's
                // copy of dir leaves the folder for the parent to list.
                _exit(error == c.error ? 0 : 4);
            }
            int status = 0;
            waitpid(pid, &status, 0);
            // The exit status has meaning only after a normal exit; a child killed by a signal
            // fails here too.
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
            EXPECT_EQ(dir.files(), std::vector<std::string>{"keep"});
        }
    }
}

}  // namespace
