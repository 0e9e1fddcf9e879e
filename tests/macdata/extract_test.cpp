// The record loop in process, where the copy settings can be chosen: what the
// program cannot be made to meet from outside.
#include "macdata/extract.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data_file_writer.h"
#include "support/files.h"
#include "support/sanitizers.h"

namespace {

using macdatatest::dataFile;
using testsupport::Bytes;
using testsupport::TempDir;

TEST(ExtractDataFile, BufferThatCannotBeHadIsReportedWithTheSizeAskedFor) {
    if (testsupport::underAsan) GTEST_SKIP() << "the sanitizer's allocator stops the test on a huge request";
    TempDir dir;
    dir.write("data", dataFile({{"First", "one"}, {"Second", "two"}}));
    dir.write("first", "an older file");
    const std::string data = (dir / "data").string();
    const std::string out = (dir / "out").string();
    macdata::ExtractSettings settings;
    settings.dataPath = data.c_str();
    settings.folder = out.c_str();
    settings.copy = {.bufferSize = std::size_t{1} << 62, .mapFrom = UINT64_MAX};

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool complete = macdata::extractDataFile(settings);
    const std::string printed = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_FALSE(complete);
    EXPECT_EQ(printed, "extracting 'First', saving as 'first'\n");
    EXPECT_EQ(err, "error: could not allocate 4611686018427387904 bytes of memory.\n");
    // The member's file was made before the buffer was asked for, and stays, empty;
    // the run stopped there.
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"data", "first", "out/first"}));
    EXPECT_EQ(dir.read("out/first"), Bytes{});
}

}  // namespace
