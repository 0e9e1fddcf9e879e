#include "macdata/extract.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/files.h"

namespace {

using macdata::MemberResult;
using testsupport::Bytes;
using testsupport::bytesOf;
using testsupport::TempDir;

TEST(IsSafeMemberName, RefusesNamesThatLeaveTheCurrentDirectory) {
    const struct {
        const char* name;
        bool safe;
    } cases[] = {
        {"read me", true},
        {"...", true},        // three dots are an ordinary name
        {".hidden", true},
        {"ab:c", true},       // a colon after the second byte is no drive
        {"1:x", true},        // nor after a digit
        {".", false},
        {"..", false},
        {"../evil", false},
        {"/etc/passwd", false},
        {"sub/file", false},
        {"trailing/", false},
        {"back\\slash", false},
        {"..\\evil", false},
        {"c:evil", false},
        {"Z:", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(macdata::isSafeMemberName(c.name), c.safe);
    }
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// A data file on disk, opened for reading and positioned at `position`.
std::unique_ptr<std::FILE, FileCloser> openAt(const TempDir& dir, const std::string& name, long position) {
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen((dir / name).c_str(), "rb"));
    if (f) std::fseek(f.get(), position, SEEK_SET);
    return f;
}

class WriteMember : public ::testing::Test {
protected:
    void SetUp() override {
        dir.write("data", "HEADERmember-bytes");
        dirFd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(dirFd, 0);
    }
    void TearDown() override { close(dirFd); }

    TempDir dir;
    int dirFd = -1;
};

TEST_F(WriteMember, CopiesTheBytesFromTheCurrentPosition) {
    auto data = openAt(dir, "data", 6);
    EXPECT_EQ(macdata::writeMember(data.get(), dirFd, "out", 6), MemberResult::Written);
    EXPECT_EQ(dir.read("out"), bytesOf("member"));
}

TEST_F(WriteMember, TruncatesALongerExistingFile) {
    dir.write("out", "an older and much longer content");
    auto data = openAt(dir, "data", 6);
    EXPECT_EQ(macdata::writeMember(data.get(), dirFd, "out", 6), MemberResult::Written);
    EXPECT_EQ(dir.read("out"), bytesOf("member"));
}

TEST_F(WriteMember, ZeroLengthMakesAnEmptyFile) {
    auto data = openAt(dir, "data", 18);
    EXPECT_EQ(macdata::writeMember(data.get(), dirFd, "empty", 0), MemberResult::Written);
    EXPECT_EQ(dir.read("empty"), Bytes{});
}

TEST_F(WriteMember, ShortReadLeavesNoPartialFileAndAnEarlierOneAsItWas) {
    // 12 bytes are left after position 6; a file that shrank since its size was
    // taken gives fewer than the record asks for.
    {
        auto data = openAt(dir, "data", 6);
        EXPECT_EQ(macdata::writeMember(data.get(), dirFd, "out", 13), MemberResult::ShortRead);
        EXPECT_EQ(dir.files(), std::vector<std::string>{"data"});
    }
    dir.write("out", "from an earlier run");
    auto data = openAt(dir, "data", 6);
    EXPECT_EQ(macdata::writeMember(data.get(), dirFd, "out", 13), MemberResult::ShortRead);
    EXPECT_EQ(dir.read("out"), bytesOf("from an earlier run"));
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"data", "out"}));
}

TEST_F(WriteMember, ReplacesAnEarlierFileInsteadOfWritingIntoIt) {
    // Only a complete member takes the name over; the earlier file is never
    // opened, so another link to it keeps its bytes and no temporary file stays.
    dir.write("out", "from an earlier run");
    std::filesystem::create_hard_link(dir / "out", dir / "other link");
    auto data = openAt(dir, "data", 6);
    EXPECT_EQ(macdata::writeMember(data.get(), dirFd, "out", 6), MemberResult::Written);
    EXPECT_EQ(dir.read("out"), bytesOf("member"));
    EXPECT_EQ(dir.read("other link"), bytesOf("from an earlier run"));
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"data", "other link", "out"}));
}

TEST_F(WriteMember, DoesNotFollowASymbolicLink) {
    TempDir elsewhere;
    elsewhere.write("target", "keep me");
    std::filesystem::create_symlink(elsewhere / "target", dir / "out");
    auto data = openAt(dir, "data", 6);
    EXPECT_EQ(macdata::writeMember(data.get(), dirFd, "out", 6), MemberResult::NotCreated);
    EXPECT_EQ(elsewhere.read("target"), bytesOf("keep me"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "out"));
}

TEST_F(WriteMember, LeavesTheDataFileItselfUntouched) {
    // Under its own name and under a hard link: truncating either would destroy
    // the input that is still being read.
    std::filesystem::create_hard_link(dir / "data", dir / "alias");
    for (const char* name : {"data", "alias"}) {
        SCOPED_TRACE(name);
        auto data = openAt(dir, "data", 6);
        EXPECT_EQ(macdata::writeMember(data.get(), dirFd, name, 6), MemberResult::IsDataFile);
        EXPECT_EQ(dir.read("data"), bytesOf("HEADERmember-bytes"));
    }
}

TEST_F(WriteMember, ReportsANameThatCannotBeOpened) {
    std::filesystem::create_directory(dir / "sub");
    auto data = openAt(dir, "data", 6);
    EXPECT_EQ(macdata::writeMember(data.get(), dirFd, "sub", 6), MemberResult::NotCreated);
    EXPECT_EQ(errno, EISDIR);
}

}  // namespace
