// The unpress program as a user runs it: files on disk, arguments as typed.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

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

}  // namespace
