// The unpress program as a user runs it: files on disk, arguments as typed.
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decrunch/decrunch.h"
#include "support/sanitizers.h"
#include "support/cruncher.h"
#include "support/run_program.h"

namespace {

using testsupport::Bytes;
using testsupport::hex;
using testsupport::runIn;
using testsupport::runProgram;

const std::string unpress = PROGRAM_PATH;
const Bytes abcabc = hex("C0 18 24 2C 00 00 02 48 00 00 00 06");
const Bytes badDistance = hex("20 18 24 2C 00 00 02 48 00 00 00 06");

using testsupport::underAsan;

TEST(Unpress, NoArgumentsDoesNothing) {
    auto r = runProgram(unpress, {});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.dir->files().empty());
}

TEST(Unpress, ExpandsEachFileBesideItself) {
    Bytes big = testsupport::structuredSample(100000, 5);
    auto r = runProgram(unpress, {"one.bin", "missing/two", "a.out"},
                        {{"one.bin", abcabc}, {"a.out", testsupport::crunch(big).file}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.dir->read("one.bin.out"), testsupport::bytesOf("ABCABC"));
    EXPECT_EQ(r.dir->read("a.out.out"), big);  // a.out gives a.out.out
    // Nothing else: no temporary files left behind, inputs unchanged.
    EXPECT_EQ(r.dir->files(), (std::vector<std::string>{"a.out", "a.out.out", "one.bin", "one.bin.out"}));
    EXPECT_EQ(r.dir->read("one.bin"), abcabc);
}

TEST(Unpress, UnreadableAndEmptyFilesArePassedOverSilently) {
    auto dir = std::make_shared<testsupport::TempDir>();
    dir->write("empty", Bytes{});
    dir->write("good", abcabc);
    std::filesystem::create_directory(*dir / "folder");
    auto r = runIn(dir, unpress, {"missing", "empty", "folder", "good"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(dir->exists("missing.out"));
    EXPECT_FALSE(dir->exists("empty.out"));
    EXPECT_FALSE(dir->exists("folder.out"));
    EXPECT_EQ(dir->read("good.out"), testsupport::bytesOf("ABCABC"));
}

TEST(Unpress, FailureNamesThePathAsTypedAndWritesNothing) {
    auto dir = std::make_shared<testsupport::TempDir>();
    std::filesystem::create_directory(*dir / "d");
    dir->write("d/bad", badDistance);
    dir->write("d/bad.out", "older result");
    dir->write("short", hex("00 00 01"));
    dir->write("good", abcabc);
    auto r = runIn(dir, unpress, {"./d/../d/bad", "short", "good", "./d/../d/bad"});
    EXPECT_EQ(r.status, 0);
    // The same path twice is handled twice.
    EXPECT_EQ(r.out,
              "./d/../d/bad: decrunch error\n"
              "short: decrunch error\n"
              "./d/../d/bad: decrunch error\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir->read("d/bad.out"), testsupport::bytesOf("older result"));  // left as it was
    EXPECT_FALSE(dir->exists("short.out"));
    EXPECT_EQ(dir->read("good.out"), testsupport::bytesOf("ABCABC"));
}

TEST(Unpress, ExistingOutputIsReplacedAndTheSamePathTwiceWritesTwice) {
    auto dir = std::make_shared<testsupport::TempDir>();
    dir->write("x", abcabc);
    dir->write("x.out", "a much longer older file that must not leave a tail behind");
    auto r = runIn(dir, unpress, {"x", "x"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(dir->read("x.out"), testsupport::bytesOf("ABCABC"));
    EXPECT_EQ(dir->files(), (std::vector<std::string>{"x", "x.out"}));
}

TEST(Unpress, UnpackedSizeZeroGivesAnEmptyFile) {
    auto r = runProgram(unpress, {"z"}, {{"z", hex("12 34 56 78 00 00 00 00")}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.dir->read("z.out"), Bytes{});
}

TEST(Unpress, HugeUnpackedSizeWithTooFewBitsIsADecrunchError) {
    // The trailer claims 4 GiB; the bits run out long before. No output, no crash.
    auto r = runProgram(unpress, {"huge"}, {{"huge", hex("00 00 2B 40 FF FF FF FF")}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "huge: decrunch error\n");
    EXPECT_FALSE(r.dir->exists("huge.out"));
}

TEST(Unpress, OutputGetsTheUsualPermissions) {
    auto r = runProgram(unpress, {"x"}, {{"x", abcabc}});
    struct stat st {};
    ASSERT_EQ(stat((*r.dir / "x.out").c_str(), &st), 0);
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST(Unpress, OutputThatCannotBeWrittenIsReportedOnStandardError) {
    // A directory stands where the output would go: even root cannot replace it.
    auto dir = std::make_shared<testsupport::TempDir>();
    dir->write("x", abcabc);
    std::filesystem::create_directory(*dir / "x.out");
    dir->write("x.out/keep", "kept");
    dir->write("y", abcabc);
    auto r = runIn(dir, unpress, {"x", "y"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("x.out: cannot write output: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
    EXPECT_EQ(dir->read("x.out/keep"), testsupport::bytesOf("kept"));
    EXPECT_EQ(dir->read("y.out"), testsupport::bytesOf("ABCABC"));
    EXPECT_EQ(dir->files(), (std::vector<std::string>{"x", "x.out/keep", "y", "y.out"}));
}

TEST(Unpress, EveryPrefixOfACrunchedFileIsAnErrorOrAWholeResult) {
    // A file cut short loses its trailer: the last 4 bytes left are then some
    // stream word read as the unpacked size, often gigabytes. Each prefix must be
    // reported as a decrunch error with no output, or give an output of exactly
    // the size its trailer claims; the empty one is passed over; none crashes.
    // The address sanitizer takes most of a second over each buffer of gigabytes,
    // so under it buffers above 64 MiB are refused, and those prefixes are passed
    // over like any file whose buffer cannot be had.
    constexpr std::uint32_t asanLimit = 64u << 20;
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
    testsupport::RunOptions options;
    if (underAsan) options.env = {{"ASAN_OPTIONS", "allocator_may_return_null=1:max_allocation_size_mb=64"}};
    auto r = runIn(dir, unpress, args, options);
    EXPECT_EQ(r.status, 0);
    if (!underAsan) {
        EXPECT_EQ(r.err, "");  // the sanitizer warns of each buffer it refuses
    }

    std::string expectedOut;
    std::vector<std::string> expectedFiles = args;
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
        SCOPED_TRACE("first " + std::to_string(cut) + " bytes");
        const std::string& name = args[cut];
        const Bytes prefix(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        const std::string error = name + ": decrunch error\n";
        const bool reported = r.out.find(error) != std::string::npos;
        auto output = dir->read(name + ".out");
        if (cut == 0 || (underAsan && decrunch::unpackedSize(prefix) > asanLimit)) {
            EXPECT_FALSE(reported);
            EXPECT_FALSE(output);
            continue;
        }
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

TEST(Unpress, FailedOrKilledWriteLeavesTheEarlierOutputAsItWas) {
    // A file size limit of 8 blocks cuts the 100 KB output short. With SIGXFSZ
    // ignored the write fails and is reported; with its default action the
    // signal kills the program in the middle of the write. Either way the .out of
    // an earlier run keeps its bytes, never a truncated result in its place.
    const struct {
        const char* why;
        const char* script;
        int signal;
    } cases[] = {
        {"write fails", "trap '' XFSZ; ulimit -f 8 && exec \"$0\" big small", 0},
        {"killed part-way", "ulimit -f 8 && exec \"$0\" big small", SIGXFSZ},
    };
    const Bytes big = testsupport::crunch(testsupport::structuredSample(100000, 4)).file;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto dir = std::make_shared<testsupport::TempDir>();
        dir->write("big", big);
        dir->write("big.out", "an earlier, good result");
        dir->write("small", abcabc);
        auto r = runIn(dir, "/bin/sh", {"-c", c.script, unpress});
        EXPECT_EQ(r.signal, c.signal);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(dir->read("big.out"), testsupport::bytesOf("an earlier, good result"));
        if (c.signal == 0) {
            // Reported, the temporary file removed, and the next file still handled.
            EXPECT_EQ(r.err, "big.out: cannot write output: File too large\n");
            EXPECT_EQ(dir->read("small.out"), testsupport::bytesOf("ABCABC"));
            EXPECT_EQ(dir->files(), (std::vector<std::string>{"big", "big.out", "small", "small.out"}));
        }
    }
}

TEST(Unpress, FileWhoseBufferCannotBeHadIsPassedOverSilently) {
    // No more than 256 MiB of memory: an address-space limit, or under the address
    // sanitizer (which cannot run in one) its own allocation limit. A trailer
    // asking for 4 GiB and a sparse 1 GiB input both need more.
    auto dir = std::make_shared<testsupport::TempDir>();
    dir->write("huge-output", hex("00 00 2B 40 FF FF FF FF"));
    dir->write("huge-input", abcabc);
    std::filesystem::resize_file(*dir / "huge-input", std::uintmax_t{1} << 30);
    dir->write("good", abcabc);
    testsupport::RunOptions options;
    std::string script = "ulimit -v 262144 && exec \"$0\" huge-output huge-input good";
    if (underAsan) {
        options.env = {{"ASAN_OPTIONS", "allocator_may_return_null=1:max_allocation_size_mb=256"}};
        script = "exec \"$0\" huge-output huge-input good";
    }
    auto r = runIn(dir, "/bin/sh", {"-c", script, unpress}, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    if (!underAsan) {
        EXPECT_EQ(r.err, "");  // the sanitizer warns of its own
    }
    EXPECT_EQ(dir->read("good.out"), testsupport::bytesOf("ABCABC"));
    EXPECT_EQ(dir->files(), (std::vector<std::string>{"good", "good.out", "huge-input", "huge-output"}));
}

}  // namespace
