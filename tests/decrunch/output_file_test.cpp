// The output written in stretches from its end towards its start, named only at commit.
#include "decrunch/output_file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/files.h"

namespace {

using testsupport::Bytes;
using testsupport::bytesOf;
using testsupport::TempDir;

Bytes pattern(std::size_t size) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return b;
}

// Hands `bytes` to the output in stretches of `piece` bytes, the last stretch first,
// as the decoder does. False when a put was refused.
bool putBackwards(decrunch::OutputFile& output, const Bytes& bytes, std::size_t piece) {
    std::size_t end = bytes.size();
    while (end > 0) {
        const std::size_t from = end > piece ? end - piece : 0;
        if (!output.put(from, {bytes.data() + from, end - from})) return false;
        end = from;
    }
    return true;
}

TEST(OutputFile, CommitsDiscardsAndReplaces) {
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{3} << 20}) {
        for (bool older : {false, true}) {
            SCOPED_TRACE(std::to_string(size) + " bytes" + (older ? ", over an older file" : ""));
            TempDir dir;
            if (older) dir.write("o", "older");
            const Bytes bytes = pattern(size);
            {
                decrunch::OutputFile output;
                output.open(AT_FDCWD, (dir / "o").c_str(), size);
                ASSERT_TRUE(putBackwards(output, bytes, 100000));
                output.discard();
            }
            EXPECT_EQ(dir.read("o"), older ? std::optional<Bytes>(bytesOf("older")) : std::nullopt);
            EXPECT_EQ(dir.files(), older ? std::vector<std::string>{"o"} : std::vector<std::string>{});
            {
                decrunch::OutputFile output;
                output.open(AT_FDCWD, (dir / "o").c_str(), size);
                ASSERT_TRUE(putBackwards(output, bytes, 100000));
            }  // destroyed without a commit
            EXPECT_EQ(dir.files(), older ? std::vector<std::string>{"o"} : std::vector<std::string>{});

            decrunch::OutputFile output;
            output.open(AT_FDCWD, (dir / "o").c_str(), size);
            ASSERT_TRUE(putBackwards(output, bytes, 100000));
            const char* error = nullptr;
            ASSERT_TRUE(output.commit(error)) << error;
            EXPECT_EQ(dir.read("o"), bytes);
            EXPECT_EQ(dir.files(), std::vector<std::string>{"o"});
        }
    }
}

TEST(OutputFile, FailuresAreReportedAtCommit) {
    // The file cannot be created, or cannot take the bytes (a file size limit of
    // 64 KiB, with SIGXFSZ ignored so the write fails instead of killing the run): the
    // reason comes at commit, and nothing is left. Each case runs in a child process,
    // which reports through its status.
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
        SCOPED_TRACE(c.why);
        TempDir dir;
        dir.write("keep", "kept");
        const std::string path = (dir / c.name).string();
        const pid_t pid = fork();
        if (pid == 0) {
            if (c.limit) {
                std::signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{64 << 10, 64 << 10};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            decrunch::OutputFile output;
            output.open(AT_FDCWD, path.c_str(), 1 << 20);
            // The first stretch is the output's end: a limit refuses it at once.
            if (putBackwards(output, pattern(1 << 20), 4096)) _exit(2);
            const char* error = nullptr;
            if (output.commit(error)) _exit(3);
            _exit(std::string(error) == c.error ? 0 : 4);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
        EXPECT_EQ(dir.files(), std::vector<std::string>{"keep"});
    }
}

TEST(OutputFile, TemporaryTruncatedByAnotherProcessIsNeverCommitted) {
    // Over an older file the output is a hidden temporary with a name: cut short
    // part-way by someone else, the later stretches would leave zeros at its end.
    TempDir dir;
    dir.write("o", "older");
    decrunch::OutputFile output;
    output.open(AT_FDCWD, (dir / "o").c_str(), 8192);
    const Bytes bytes = pattern(8192);
    ASSERT_TRUE(output.put(4096, {bytes.data() + 4096, 4096}));
    std::string hidden;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        if (e.path().filename().string().rfind(".~", 0) == 0) hidden = e.path();
    if (hidden.empty()) GTEST_SKIP() << "the output has no name another process could reach";
    std::filesystem::resize_file(hidden, 100);
    ASSERT_TRUE(output.put(0, {bytes.data(), 4096}));
    const char* error = nullptr;
    EXPECT_FALSE(output.commit(error));
    EXPECT_STREQ(error, "file changed size while being written");
    EXPECT_EQ(dir.files(), std::vector<std::string>{"o"});
    EXPECT_EQ(dir.read("o"), bytesOf("older"));
}

}  // namespace
