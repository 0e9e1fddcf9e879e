#include "macdata/member_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/sanitizers.h"

namespace {

using macdata::CopySettings;
using macdata::MemberCopier;
using macdata::MemberResult;
using testsupport::Bytes;
using testsupport::bytesOf;
using testsupport::TempDir;

TEST(IsSafeMemberName, RefusesNamesThatLeaveTheOutputFolder) {
    const struct {
        const char* name;
        bool safe;
    } cases[] = {
        {"read me", true},
        {"...", true},        // three dots are an ordinary name
        {".hidden", true},
        {"ab:c", true},       // a colon after the second byte is no drive
        {"1:x", true},        // nor after a digit
        {"\x1b]0;title\x07", true},  // control bytes are shown escaped, but are no path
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

// Every way a member's bytes can travel: mapped windows, the buffer, and windows
// and buffers so small that a member takes several (a fault in a loop's position
// or count shows only there).
struct CopyMode {
    const char* why;
    CopySettings settings;
};
constexpr std::uint64_t neverMapped = UINT64_MAX;
const CopyMode copyModes[] = {
    {"as the program copies", {}},
    {"mapped, one page a window", {.bufferSize = 1 << 20, .mapFrom = 0, .mapWindow = 4096}},
    {"1 MiB buffer", {.bufferSize = 1 << 20, .mapFrom = neverMapped}},
    {"5-byte buffer", {.bufferSize = 5, .mapFrom = neverMapped}},
};

// The data file "data" in a folder of its own, "HEADER" then "member-bytes".
class MemberCopierTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir.write("data", "HEADERmember-bytes");
        dirFd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
        dataFd = open((dir / "data").c_str(), O_RDONLY);
        ASSERT_GE(dirFd, 0);
        ASSERT_GE(dataFd, 0);
    }
    void TearDown() override {
        close(dataFd);
        close(dirFd);
    }

    TempDir dir;
    int dirFd = -1;
    int dataFd = -1;
};

TEST_F(MemberCopierTest, CopiesExactlyTheMembersBytesInEveryMode) {
    for (const auto& mode : copyModes) {
        SCOPED_TRACE(mode.why);
        MemberCopier copier(dataFd, 18, mode.settings);
        EXPECT_EQ(copier.write(6, 6, dirFd, "out"), MemberResult::Written);
        EXPECT_EQ(dir.read("out"), bytesOf("member"));
        // An older and longer file at the name is replaced, not written into.
        dir.write("longer", "an older and much longer content");
        EXPECT_EQ(copier.write(6, 12, dirFd, "longer"), MemberResult::Written);
        EXPECT_EQ(dir.read("longer"), bytesOf("member-bytes"));
        EXPECT_EQ(copier.write(18, 0, dirFd, "empty"), MemberResult::Written);
        EXPECT_EQ(dir.read("empty"), Bytes{});
        // The same copier goes on with its buffer for the next member.
        EXPECT_EQ(copier.write(0, 18, dirFd, "whole"), MemberResult::Written);
        EXPECT_EQ(dir.read("whole"), bytesOf("HEADERmember-bytes"));
        EXPECT_EQ(dir.files(), (std::vector<std::string>{"data", "empty", "longer", "out", "whole"}));
        for (const char* name : {"empty", "longer", "out", "whole"}) std::filesystem::remove(dir / name);
    }
}

TEST_F(MemberCopierTest, ShortReadLeavesNoPartialFileAndAnEarlierOneAsItWas) {
    // 12 bytes are left after position 6; a file that shrank since its size was
    // taken gives fewer than the record asks for.
    for (const auto& mode : copyModes) {
        SCOPED_TRACE(mode.why);
        MemberCopier copier(dataFd, 18, mode.settings);
        EXPECT_EQ(copier.write(6, 13, dirFd, "out"), MemberResult::ShortRead);
        EXPECT_EQ(dir.files(), std::vector<std::string>{"data"});

        dir.write("out", "from an earlier run");
        EXPECT_EQ(copier.write(6, 13, dirFd, "out"), MemberResult::ShortRead);
        EXPECT_EQ(dir.read("out"), bytesOf("from an earlier run"));
        EXPECT_EQ(dir.files(), (std::vector<std::string>{"data", "out"}));
        std::filesystem::remove(dir / "out");
    }
}

TEST(MemberCopier, MembersLongerThanAWindowOrBufferAndInAnyOrder) {
    // Three pages and some, so one-page windows split members off the page
    // boundaries; the members are taken out of order and overlapping, so a buffer
    // that served a member from what it read for another would show.
    TempDir dir;
    std::string bytes;
    for (int i = 0; bytes.size() < 3 * 4096 + 300; ++i) bytes.append(std::to_string(i)).push_back(' ');
    dir.write("data", bytes);
    const int dirFd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    const int dataFd = open((dir / "data").c_str(), O_RDONLY);
    ASSERT_GE(dirFd, 0);
    ASSERT_GE(dataFd, 0);
    const struct {
        std::uint64_t offset;
        std::uint32_t length;
    } members[] = {{5, 3 * 4096 + 50}, {4000, 200}, {0, 10}, {10, 20}, {30, 9000}, {4096, 4096}, {1, 1}};
    for (const auto& mode : copyModes) {
        SCOPED_TRACE(mode.why);
        MemberCopier copier(dataFd, bytes.size(), mode.settings);
        int n = 0;
        for (const auto& m : members) {
            std::string name = "m";
            name.append(std::to_string(n++));
            SCOPED_TRACE(name);
            ASSERT_EQ(copier.write(m.offset, m.length, dirFd, name.c_str()), MemberResult::Written);
            EXPECT_EQ(dir.read(name), bytesOf(std::string_view(bytes).substr(m.offset, m.length)));
        }
    }
    close(dataFd);
    close(dirFd);
}

TEST_F(MemberCopierTest, DataFileThatShrankGivesAShortReadAndNoSignal) {
    // The size was taken when the run began; another program cut the file since.
    // A mapped window past the new end must fail the write, not raise SIGBUS.
    TempDir big;
    big.write("data", std::string(3 * 4096, 'x'));
    const int bigFd = open((big / "data").c_str(), O_RDONLY);
    ASSERT_GE(bigFd, 0);
    ASSERT_EQ(truncate((big / "data").c_str(), 100), 0);
    for (const auto& mode : copyModes) {
        SCOPED_TRACE(mode.why);
        MemberCopier copier(bigFd, 3 * 4096, mode.settings);
        EXPECT_EQ(copier.write(50, 3 * 4096 - 50, dirFd, "within the first page"), MemberResult::ShortRead);
        EXPECT_EQ(copier.write(2 * 4096, 4096, dirFd, "past the new end"), MemberResult::ShortRead);
        EXPECT_EQ(dir.files(), std::vector<std::string>{"data"});
    }
    close(bigFd);
}

TEST_F(MemberCopierTest, ReplacesAnEarlierFileInsteadOfWritingIntoIt) {
    // Only a complete member takes the name over; the earlier file is never
    // opened, so another link to it keeps its bytes and no temporary file stays.
    dir.write("out", "from an earlier run");
    std::filesystem::create_hard_link(dir / "out", dir / "other link");
    MemberCopier copier(dataFd, 18, {});
    EXPECT_EQ(copier.write(6, 6, dirFd, "out"), MemberResult::Written);
    EXPECT_EQ(dir.read("out"), bytesOf("member"));
    EXPECT_EQ(dir.read("other link"), bytesOf("from an earlier run"));
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"data", "other link", "out"}));
}

TEST_F(MemberCopierTest, RefusesWhatMustNotBeReplaced) {
    TempDir elsewhere;
    elsewhere.write("target", "keep me");
    std::filesystem::create_symlink(elsewhere / "target", dir / "link");
    std::filesystem::create_directory(dir / "sub");
    // Under its own name and under a hard link: truncating either would destroy
    // the input that is still being read.
    std::filesystem::create_hard_link(dir / "data", dir / "alias");
    const struct {
        const char* name;
        MemberResult result;
        int error;
    } cases[] = {
        {"link", MemberResult::NotCreated, ELOOP},
        {"sub", MemberResult::NotCreated, EISDIR},
        {"data", MemberResult::IsDataFile, 0},
        {"alias", MemberResult::IsDataFile, 0},
    };
    MemberCopier copier(dataFd, 18, {});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        errno = 0;
        EXPECT_EQ(copier.write(6, 6, dirFd, c.name), c.result);
        if (c.error != 0) {
            EXPECT_EQ(errno, c.error);
        }
    }
    EXPECT_EQ(elsewhere.read("target"), bytesOf("keep me"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "sub"));
    EXPECT_EQ(dir.read("data"), bytesOf("HEADERmember-bytes"));
    // Nothing was added beside them: no member, no temporary.
    std::vector<std::string> entries;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) entries.push_back(e.path().filename());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"alias", "data", "link", "sub"}));
}

TEST_F(MemberCopierTest, BufferThatCannotBeHadLeavesAnEmptyMemberFile) {
    if (testsupport::underAsan) GTEST_SKIP() << "the sanitizer's allocator stops the test on a huge request";
    MemberCopier copier(dataFd, 18, {.bufferSize = std::size_t{1} << 62, .mapFrom = neverMapped});
    EXPECT_EQ(copier.write(6, 6, dirFd, "out"), MemberResult::NoMemory);
    EXPECT_EQ(copier.bufferSize(), std::size_t{1} << 62);
    EXPECT_EQ(dir.read("out"), Bytes{});
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"data", "out"}));
}

}  // namespace
