// Reading an input whole, mapped or read into memory.
#include "decrunch/input_file.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/files.h"

namespace {

using testsupport::Bytes;
using testsupport::bytesOf;
using testsupport::TempDir;

TEST(InputFile, GivesTheBytesOrTheReason) {
    TempDir dir;
    dir.write("data", "some bytes");
    dir.write("empty", Bytes{});
    std::filesystem::create_directory(dir / "folder");
    // Opening a FIFO for reading normally blocks until a writer appears, so an open that waited
    // would hang this test instead of failing it.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    const struct {
        const char* why;
        std::string path;
        // Compared whole with the text open() gives, so a change of wording there fails here.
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
        // Both ways of reading must give the same bytes and the same error texts: seven cases,
        // fourteen runs.
        for (bool map : {true, false}) {
            SCOPED_TRACE(std::string(c.why) + (map ? ", mapped" : ", read"));
            std::string error;
            // A new object each time, so bytes or a mapping from an earlier case cannot hide a
            // failure.
            decrunch::InputFile input;
            const bool opened = input.open(c.path, error, map);
            if (c.error.empty()) {
                ASSERT_TRUE(opened) << error;
                // Without this check, a mapping that quietly fell back to reading would still pass
                // on its bytes.
                EXPECT_EQ(input.mapped(), map);
                EXPECT_EQ(Bytes(input.bytes().begin(), input.bytes().end()), bytesOf("some bytes"));
                // Closing must also empty the view, which is why the bytes are compared first.
                input.close();
                EXPECT_TRUE(input.bytes().empty());
            } else {
                EXPECT_FALSE(opened);
                EXPECT_EQ(error, c.error);
                EXPECT_TRUE(input.bytes().empty());
            }
        }
    }
}

}  // namespace
