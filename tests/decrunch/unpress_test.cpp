// The unpress program as a user runs it: files on disk, arguments as typed.
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "decrunch/decrunch.h"
#include "support/cruncher.h"
#include "support/run_program.h"
#include "support/sanitizers.h"

namespace {

using testsupport::Bytes;
using testsupport::CrunchRow;
using testsupport::CrunchWriter;
using testsupport::hex;
using testsupport::runIn;
using testsupport::runProgram;
using testsupport::underAsan;

const std::string unpress = PROGRAM_PATH;
const Bytes abcabc = hex("C0 18 24 2C 00 00 02 48 00 00 00 06");
const Bytes badDistance = hex("20 18 24 2C 00 00 02 48 00 00 00 06");
const std::string usage =
    "usage: unpress FILE...\n"
    "       unpress --help | --version\n"
    "Expands each crunched FILE and writes the result beside it as FILE.out.\n";

// A crunched file that expands to `size` bytes of 'x' (a multiple of 256, plus one):
// one literal byte, then copies of 256 bytes at distance 1, 23 bits each.
Bytes crunchedRepeats(std::uint32_t size) {
    CrunchWriter w;
    w.literal({'x'});
    for (std::uint32_t made = 1; made < size; made += 256) w.copy(CrunchRow::LongCopy, 256, 1);
    return w.finish(size);
}

TEST(Unpress, StatusesAndMessages) {
    // What each kind of argument prints and how it sets the status: 1 when any
    // argument failed, after every argument was handled in order.
    const struct {
        const char* why;
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
        std::vector<std::string> files;  // left in the folder, beside the inputs below
    } cases[] = {
        {"no arguments: the usage on standard error", {}, 0, "", usage, {}},
        {"--version", {"--version"}, 0, "unpress 1.0.0\n", "", {}},
        {"--help", {"--help"}, 0, usage, "", {}},
        {"--version only as the first argument", {"good", "--version"}, 1, "",
         "unpress: --version: No such file or directory\n", {"good.out"}},
        {"a good file", {"good"}, 0, "", "", {"good.out"}},
        {"a decrunch error is the one line on standard output", {"bad", "good"}, 1, "bad: decrunch error\n", "",
         {"good.out"}},
        {"a missing file", {"missing", "good"}, 1, "", "unpress: missing: No such file or directory\n",
         {"good.out"}},
        {"a file under a missing folder", {"nowhere/x"}, 1, "", "unpress: nowhere/x: No such file or directory\n",
         {}},
        {"an empty file", {"empty"}, 1, "", "unpress: empty: empty file\n", {}},
        {"a folder", {"folder", "good"}, 1, "", "unpress: folder: Is a directory\n", {"good.out"}},
        {"a FIFO with no writer is refused, not waited on", {"fifo", "good"}, 1, "",
         "unpress: fifo: not a regular file\n", {"good.out"}},
        {"a device", {"/dev/null"}, 1, "", "unpress: /dev/null: not a regular file\n", {}},
        {"input shorter than a trailer", {"short"}, 1, "short: decrunch error\n", "", {}},
        {"an output that cannot be written", {"blocked", "good"}, 1, "",
         "blocked.out: cannot write output: Is a directory\n", {"blocked.out/keep", "good.out"}},
        {"every kind at once, in order", {"bad", "missing", "good", "empty", "bad"}, 1,
         "bad: decrunch error\nbad: decrunch error\n",
         "unpress: missing: No such file or directory\nunpress: empty: empty file\n", {"good.out"}},
    };
    const std::vector<std::string> inputs = {"bad", "blocked", "empty", "good", "short"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto dir = std::make_shared<testsupport::TempDir>();
        dir->write("good", abcabc);
        dir->write("bad", badDistance);
        dir->write("empty", Bytes{});
        dir->write("short", hex("00 00 01"));
        dir->write("blocked", abcabc);
        std::filesystem::create_directory(*dir / "folder");
        std::filesystem::create_directory(*dir / "blocked.out");  // even root cannot replace a folder
        dir->write("blocked.out/keep", "kept");
        ASSERT_EQ(mkfifo((*dir / "fifo").c_str(), 0600), 0);
        testsupport::RunOptions options;
        options.timeoutSeconds = 20;
        auto r = runIn(dir, unpress, c.args, options);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        std::vector<std::string> expected = inputs;
        expected.insert(expected.end(), c.files.begin(), c.files.end());
        if (std::find(expected.begin(), expected.end(), "blocked.out/keep") == expected.end())
            expected.push_back("blocked.out/keep");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(dir->files(), expected);
        if (!c.files.empty() && c.files.back() == "good.out") {
            EXPECT_EQ(dir->read("good.out"), testsupport::bytesOf("ABCABC"));
        }
    }
}

TEST(Unpress, ExpandsEachFileBesideItself) {
    Bytes big = testsupport::structuredSample(100000, 5);
    auto r = runProgram(unpress, {"one.bin", "a.out"}, {{"one.bin", abcabc}, {"a.out", testsupport::crunch(big).file}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.dir->read("one.bin.out"), testsupport::bytesOf("ABCABC"));
    EXPECT_EQ(r.dir->read("a.out.out"), big);  // a.out gives a.out.out
    // Nothing else: no temporary files left behind, inputs unchanged.
    EXPECT_EQ(r.dir->files(), (std::vector<std::string>{"a.out", "a.out.out", "one.bin", "one.bin.out"}));
    EXPECT_EQ(r.dir->read("one.bin"), abcabc);
}

TEST(Unpress, FailureNamesThePathAsTypedAndKeepsTheOlderOutput) {
    auto dir = std::make_shared<testsupport::TempDir>();
    std::filesystem::create_directory(*dir / "d");
    dir->write("d/bad", badDistance);
    dir->write("d/bad.out", "older result");
    dir->write("good", abcabc);
    auto r = runIn(dir, unpress, {"./d/../d/bad", "good", "./d/../d/bad"});
    EXPECT_EQ(r.status, 1);
    // The same path twice is handled twice.
    EXPECT_EQ(r.out,
              "./d/../d/bad: decrunch error\n"
              "./d/../d/bad: decrunch error\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir->read("d/bad.out"), testsupport::bytesOf("older result"));
    EXPECT_EQ(dir->read("good.out"), testsupport::bytesOf("ABCABC"));
    EXPECT_EQ(dir->files(), (std::vector<std::string>{"d/bad", "d/bad.out", "good", "good.out"}));
}

TEST(Unpress, WhatStandsAtTheOutputNameIsReplacedWhole) {
    // A longer older file must leave no tail; a symbolic link is replaced, never
    // written through; the same path twice writes twice.
    auto dir = std::make_shared<testsupport::TempDir>();
    dir->write("x", abcabc);
    dir->write("x.out", "a much longer older file that must not leave a tail behind");
    dir->write("y", abcabc);
    dir->write("target", "the link's target");
    std::filesystem::create_symlink("target", *dir / "y.out");
    auto r = runIn(dir, unpress, {"x", "x", "y"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(dir->read("x.out"), testsupport::bytesOf("ABCABC"));
    EXPECT_FALSE(std::filesystem::is_symlink(*dir / "y.out"));
    EXPECT_EQ(dir->read("y.out"), testsupport::bytesOf("ABCABC"));
    EXPECT_EQ(dir->read("target"), testsupport::bytesOf("the link's target"));
    EXPECT_EQ(dir->files(), (std::vector<std::string>{"target", "x", "x.out", "y", "y.out"}));
}

TEST(Unpress, OutputsOfEveryKindOfSize) {
    // Empty (no mapping at all), one byte, and one large enough for the fast decoder,
    // each once with no older output (an unnamed file) and once over one.
    const struct {
        const char* why;
        Bytes input;
        Bytes output;
    } cases[] = {
        {"unpacked size 0", hex("12 34 56 78 00 00 00 00"), {}},
        {"one byte", hex("00 00 2B 40 00 00 00 01"), hex("5A")},
        {"a megabyte", crunchedRepeats(1u << 20 | 1), Bytes((1u << 20) + 1, 'x')},
    };
    for (const auto& c : cases) {
        for (bool older : {false, true}) {
            SCOPED_TRACE(std::string(c.why) + (older ? ", over an older output" : ""));
            auto dir = std::make_shared<testsupport::TempDir>();
            dir->write("z", c.input);
            if (older) dir->write("z.out", "older");
            auto r = runIn(dir, unpress, {"z"});
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(dir->read("z.out"), c.output);
            EXPECT_EQ(dir->files(), (std::vector<std::string>{"z", "z.out"}));
            struct stat st {};
            ASSERT_EQ(stat((*dir / "z.out").c_str(), &st), 0);
            const mode_t mask = umask(0);
            umask(mask);
            EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);  // as a plain create would give
        }
    }
}

TEST(Unpress, LongOutputNames) {
    // FILE.out of up to 255 bytes fits a folder entry; a temporary named after it would
    // not, so the temporary's name is short whatever the output's.
    for (std::size_t inputLength : {241u, 245u, 250u, 251u, 252u}) {
        for (bool older : {false, true}) {
            SCOPED_TRACE("input name of " + std::to_string(inputLength) + (older ? ", over an older output" : ""));
            const std::string name(inputLength, 'n');
            auto dir = std::make_shared<testsupport::TempDir>();
            dir->write(name, abcabc);
            if (older && inputLength <= 251) dir->write(name + ".out", "older");
            auto r = runIn(dir, unpress, {name});
            std::vector<std::string> expected = {name};
            if (inputLength <= 251) {
                EXPECT_EQ(r.status, 0);
                EXPECT_EQ(r.err, "");
                EXPECT_EQ(dir->read(name + ".out"), testsupport::bytesOf("ABCABC"));
                expected.push_back(name + ".out");
            } else {
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(r.err, name + ".out: cannot write output: File name too long\n");
            }
            EXPECT_EQ(dir->files(), expected);
        }
    }
}

TEST(Unpress, HugeUnpackedSizeWithTooFewBitsIsADecrunchError) {
    // The trailer claims 4 GiB; no stream of 8 bytes makes that much, so no space is
    // reserved for it. No output, no crash.
    auto r = runProgram(unpress, {"huge"}, {{"huge", hex("00 00 2B 40 FF FF FF FF")}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "huge: decrunch error\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.dir->files(), std::vector<std::string>{"huge"});
}

TEST(Unpress, EveryPrefixOfACrunchedFileIsAnErrorOrAWholeResult) {
    // A file cut short loses its trailer: the last 4 bytes left are then some
    // stream word read as the unpacked size, often gigabytes. Each prefix must be
    // reported as a decrunch error with no output, or give an output of exactly
    // the size its trailer claims; the empty one is reported as empty; none crashes.
    const Bytes data = testsupport::structuredSample(300, 9);
    const Bytes whole = testsupport::crunch(data).file;
    auto dir = std::make_shared<testsupport::TempDir>();
    std::vector<std::string> args;
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
        std::string name = "p";
        name += std::to_string(cut);
        args.push_back(name);
        dir->write(args.back(), Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
    }
    auto r = runIn(dir, unpress, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "unpress: p0: empty file\n");

    std::string expectedOut;
    std::vector<std::string> expectedFiles = args;
    for (std::size_t cut = 1; cut <= whole.size(); ++cut) {
        SCOPED_TRACE("first " + std::to_string(cut) + " bytes");
        const std::string& name = args[cut];
        const Bytes prefix(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        const std::string error = name + ": decrunch error\n";
        const bool reported = r.out.find(error) != std::string::npos;
        auto output = dir->read(name + ".out");
        EXPECT_NE(reported, output.has_value());  // one or the other, never both
        if (cut < 8) {
            EXPECT_TRUE(reported);  // no whole trailer
        }
        if (cut == whole.size()) {
            EXPECT_FALSE(reported);
            EXPECT_EQ(output, data);
        }
        if (reported) expectedOut += error;
        if (output) {
            EXPECT_EQ(output->size(), decrunch::unpackedSize(prefix));
            expectedFiles.push_back(name + ".out");
        }
    }
    // The messages in command-line order, and no file but the inputs and outputs.
    EXPECT_EQ(r.out, expectedOut);
    std::sort(expectedFiles.begin(), expectedFiles.end());
    EXPECT_EQ(dir->files(), expectedFiles);
}

TEST(Unpress, FileSizeLimitIsAFailedWriteThatLeavesTheEarlierOutputAsItWas) {
    // A file size limit of 8 blocks cuts the 100 KB output short. Whether the shell
    // ignores SIGXFSZ or leaves its default action (which would kill the program
    // part-way), the write fails with "File too large", the temporary goes, the .out
    // of an earlier run keeps its bytes, and the next file is still handled.
    const char* scripts[] = {
        "trap '' XFSZ; ulimit -f 8 && exec \"$0\" big small",
        "ulimit -f 8 && exec \"$0\" big small",
    };
    const Bytes big = testsupport::crunch(testsupport::structuredSample(100000, 4)).file;
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        auto dir = std::make_shared<testsupport::TempDir>();
        dir->write("big", big);
        dir->write("big.out", "an earlier, good result");
        dir->write("small", abcabc);
        auto r = runIn(dir, "/bin/sh", {"-c", script, unpress});
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "big.out: cannot write output: File too large\n");
        EXPECT_EQ(dir->read("big.out"), testsupport::bytesOf("an earlier, good result"));
        EXPECT_EQ(dir->read("small.out"), testsupport::bytesOf("ABCABC"));
        EXPECT_EQ(dir->files(), (std::vector<std::string>{"big", "big.out", "small", "small.out"}));
    }
}

TEST(Unpress, FileWhoseBufferCannotBeHadIsReported) {
    // No more than 256 MiB of address space. The output of 512 MiB that a 6 MB file
    // can make, and a sparse 1 GiB input, both need more; each is one line naming the
    // file, and the next file is still handled. The address sanitizer cannot run in so
    // little address space.
    if (underAsan) GTEST_SKIP() << "needs an address-space limit";
    auto dir = std::make_shared<testsupport::TempDir>();
    constexpr std::uint32_t bigOutput = 512u << 20;
    Bytes input = crunchedRepeats(bigOutput);
    ASSERT_LE(bigOutput, decrunch::largestUnpackedSize(input.size()));
    dir->write("big-output", input);
    dir->write("big-output.out", "older");
    dir->write("huge-input", abcabc);
    std::filesystem::resize_file(*dir / "huge-input", std::uintmax_t{1} << 30);
    dir->write("good", abcabc);
    auto r = runIn(dir, "/bin/sh", {"-c", "ulimit -v 262144 && exec \"$0\" big-output huge-input good", unpress});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "unpress: big-output: Cannot allocate memory\n"
              "unpress: huge-input: Cannot allocate memory\n");
    EXPECT_EQ(dir->read("good.out"), testsupport::bytesOf("ABCABC"));
    EXPECT_EQ(dir->read("big-output.out"), testsupport::bytesOf("older"));
    EXPECT_EQ(dir->files(), (std::vector<std::string>{"big-output", "big-output.out", "good", "good.out", "huge-input"}));
}

// A run of unpress in a process group of its own, its standard output in a pipe.
testsupport::GroupRun startInGroup(const std::filesystem::path& dir, const std::vector<std::string>& args) {
    return testsupport::startInOwnGroup(unpress, args, dir.string());
}

// Whether `pid` is writing a large output in `dir`: a hidden temporary (".~" and ten
// letters) or an unnamed file, which shows as "DIR/#INODE (deleted)", sized already.
bool writingLargeOutputIn(pid_t pid, const std::filesystem::path& dir) {
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code linkError;
        const auto target = std::filesystem::read_symlink(fd.path(), linkError);
        if (linkError || target.parent_path() != dir) continue;
        const std::string name = target.filename().string();
        if (name.rfind(".~", 0) != 0 && name.rfind("#", 0) != 0) continue;
        std::error_code sizeError;
        if (std::filesystem::file_size(fd.path(), sizeError) > (1u << 20) && !sizeError) return true;
    }
    return false;
}

TEST(Unpress, InterruptLeavesOnlyTheOlderOutput) {
    // Each signal, sent to the whole process group while a 512 MiB output is being
    // written, with and without an older output under its name: the run ends by that
    // signal, what it printed before is there, and the folder holds the inputs and the
    // older output byte for byte, nothing else. The folder is on tmpfs where there is
    // one, so the test writes nothing to a disk.
    const Bytes large = crunchedRepeats(512u << 20);
    const std::filesystem::path base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        for (bool older : {true, false}) {
            SCOPED_TRACE(std::string(strsignal(signal)) + (older ? ", over an older output" : ""));
            std::string pattern = (base / "unpress-signal-XXXXXX").string();
            ASSERT_NE(mkdtemp(pattern.data()), nullptr);
            const std::filesystem::path dir = pattern;
            testsupport::writeFile(dir / "bad", badDistance);
            testsupport::writeFile(dir / "large", large);
            if (older) testsupport::writeFile(dir / "large.out", testsupport::bytesOf("older"));

            testsupport::GroupRun run = startInGroup(dir, {"bad", "large"});
            ASSERT_GT(run.pid, 0);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!writingLargeOutputIn(run.pid, dir) && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            kill(-run.pid, signal);
            int status = 0;
            waitpid(run.pid, &status, 0);
            const std::string out = testsupport::readAll(run.out);
            EXPECT_EQ(testsupport::readAll(run.err), "");

            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "wait status " << status;
            EXPECT_EQ(out, "bad: decrunch error\n");
            std::vector<std::string> left;
            for (const auto& entry : std::filesystem::directory_iterator(dir)) left.push_back(entry.path().filename());
            std::sort(left.begin(), left.end());
            EXPECT_EQ(left, older ? (std::vector<std::string>{"bad", "large", "large.out"})
                                  : (std::vector<std::string>{"bad", "large"}));
            if (older) {
                EXPECT_EQ(testsupport::readFile(dir / "large.out"), testsupport::bytesOf("older"));
            }
            std::filesystem::remove_all(dir);
        }
    }
}

}  // namespace
