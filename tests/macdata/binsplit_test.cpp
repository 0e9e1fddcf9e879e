// binsplit as a user runs it: a data file on disk, the program in a directory of
// its own, and what it prints and leaves behind.
#include <sys/stat.h>
#include <unistd.h>
#include <fcntl.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "data_file_writer.h"
#include "support/sanitizers.h"
#include "support/files.h"
#include "support/run_program.h"

namespace {

using macdatatest::DataFileWriter;
using macdatatest::dataFile;
using testsupport::Bytes;
using testsupport::Run;
using testsupport::TempDir;

const std::string binsplit = PROGRAM_PATH;

using testsupport::underAsan;

// Every regular file the run left, by name, with its content, the data file
// itself left out.
std::map<std::string, std::string> filesLeft(const Run& r) {
    std::map<std::string, std::string> left;
    for (const auto& name : r.dir->files())
        if (name != "data") left[name] = testsupport::textOf(*r.dir->read(name));
    return left;
}

Run split(const Bytes& data) { return testsupport::runProgram(binsplit, {"data"}, {{"data", data}}); }

const std::string usage =
    "error: you must specify the mac data file on the command line.\n"
    " i.e. % binsplit \"Sam & Max Demo Data\"\n";

TEST(Binsplit, CommandLinesWithoutADataFile) {
    const struct {
        std::vector<std::string> args;
        std::string out, err;
        int status;
    } cases[] = {
        {{}, "", usage, 0},                         // the usage text as it always was
        {{"--version"}, "binsplit 1.0.0\n", "", 0},
        {{"--version", "data"}, "binsplit 1.0.0\n", "", 0},
        {{"-l"}, "", usage, 1},                     // an option, but nothing to list
        {{"-d"}, "", usage, 1},
        {{"-d", "out"}, "", usage, 1},
        {{"-l", "-d", "out"}, "", usage, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        auto r = testsupport::runProgram(binsplit, c.args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(r.dir->files().empty());
        EXPECT_FALSE(r.dir->exists("out"));
    }
}

TEST(Binsplit, HelpGoesToStandardOutput) {
    auto r = testsupport::runProgram(binsplit, {"--help"});
    EXPECT_THAT(r.out, testing::StartsWith("usage: binsplit [-d DIR] DATAFILE\n"
                                           "       binsplit -l DATAFILE\n"));
    EXPECT_THAT(r.out, testing::HasSubstr("  -d DIR "));
    EXPECT_THAT(r.out, testing::HasSubstr("  -l "));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST(Binsplit, OptionWordsLaterOnAreIgnoredLikeAnyOtherArgument) {
    // Only the first argument is read as --help or --version, and nothing after
    // the data file is read at all.
    Bytes data = dataFile({{"One", "1"}});
    auto r = testsupport::runProgram(binsplit, {"data", "--help", "-l", "-d", "x"}, {{"data", data}});
    EXPECT_EQ(r.out, "extracting 'One', saving as 'one'\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(filesLeft(r), (std::map<std::string, std::string>{{"one", "1"}}));
    // A data file named like an option is reached through a path.
    auto named = testsupport::runProgram(binsplit, {"./-l"}, {{"-l", data}});
    EXPECT_EQ(named.out, "extracting 'One', saving as 'one'\n");
    EXPECT_EQ(named.status, 0);
}

TEST(Binsplit, ExtractsEveryMemberUnderItsLoweredName) {
    Bytes data = dataFile({
        {"READ ME", "Read me first.\n"},
        {"\xC4PFEL.TXT", "bytes above 0x7F stay in the name"},
        {"Empty", ""},
        {std::string(31, 'L'), "a 31-byte name"},
        {"Last", "ends at the very end of the file"},
    });
    // Arguments after the first are ignored, even one naming no file.
    auto r = testsupport::runProgram(binsplit, {"data", "missing", "-x"}, {{"data", data}});
    EXPECT_EQ(r.out,
              "extracting 'READ ME', saving as 'read me'\n"
              "extracting '\xC4PFEL.TXT', saving as '\xC4pfel.txt'\n"
              "extracting 'Empty', saving as 'empty'\n"
              "extracting '" + std::string(31, 'L') + "', saving as '" + std::string(31, 'l') + "'\n"
              "extracting 'Last', saving as 'last'\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(filesLeft(r), (std::map<std::string, std::string>{
                                {"read me", "Read me first.\n"},
                                {"\xC4pfel.txt", "bytes above 0x7F stay in the name"},
                                {"empty", ""},
                                {std::string(31, 'l'), "a 31-byte name"},
                                {"last", "ends at the very end of the file"},
                            }));
}

TEST(Binsplit, AcceptsTablesAndMembersAnywhereWithinTheFile) {
    // The table last, ending exactly at the end of the file; members out of order
    // and overlapping each other and the header.
    DataFileWriter w;
    w.header(8 + 10, 3 * 40);                    // table after the 10 member bytes
    w.text("0123456789");                        // bytes 8..17
    w.record(12, 6, "Middle");                   // "456789"
    w.record(8, 10, "All");                      // "0123456789"
    w.record(0, 4, "Header");                    // the first header word
    auto r = split(w.bytes());
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(filesLeft(r), (std::map<std::string, std::string>{
                                {"middle", "456789"},
                                {"all", "0123456789"},
                                {"header", std::string("\0\0\0\x12", 4)},
                            }));
}

TEST(Binsplit, EmptyTablePrintsNothing) {
    const struct {
        const char* why;
        Bytes data;
    } cases[] = {
        {"table at the end of the header", DataFileWriter().header(8, 0).bytes()},
        {"table offset equal to the file size", DataFileWriter().header(20, 0).text("twelve bytes").bytes()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto r = split(c.data);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(filesLeft(r).empty());
    }
}

TEST(Binsplit, LaterRecordOfTheSameLoweredNameWins) {
    auto r = split(dataFile({{"Same", "first"}, {"SAME", "second"}}));
    EXPECT_EQ(r.out,
              "extracting 'Same', saving as 'same'\n"
              "extracting 'SAME', saving as 'same'\n");
    EXPECT_EQ(filesLeft(r), (std::map<std::string, std::string>{{"same", "second"}}));
}

TEST(Binsplit, EachFailureStopsWithItsMessage) {
    const std::string name32(32, 'N');
    const struct {
        const char* why;
        Bytes data;
        std::string out, err;
        std::map<std::string, std::string> left;
    } cases[] = {
        {"empty file", {}, "", "error: 'data'. file too short to hold the 8-byte header.\n", {}},
        {"shorter than the header", DataFileWriter().be32(8).text(std::string_view("\0\0", 2)).bytes(), "",
         "error: 'data'. file too short to hold the 8-byte header.\n", {}},
        {"empty table past the end", DataFileWriter().header(9, 0).bytes(), "",
         "error: 'data'. file records out of bounds.\n", {}},
        {"table one byte past the end", DataFileWriter().header(8, 40).text(std::string(39, 'x')).bytes(), "",
         "error: 'data'. file records out of bounds.\n", {}},
        {"table whose end wraps round 2^32 to within the file", DataFileWriter().header(0xFFFFFFF8, 0x10).bytes(),
         "", "error: 'data'. file records out of bounds.\n", {}},
        {"largest multiple of 40 as the table length", DataFileWriter().header(0, 0xFFFFFFF0).bytes(), "",
         "error: 'data'. file records out of bounds.\n", {}},
        {"41-byte table within the file", DataFileWriter().header(8, 41).text(std::string(41, 'x')).bytes(), "",
         "error: 'data'. file record length not multiple of 40.\n", {}},
        {"41-byte table past the end: bounds first",
         DataFileWriter().header(8, 41).text(std::string(40, 'x')).bytes(), "",
         "error: 'data'. file records out of bounds.\n", {}},
        {"record without a name", DataFileWriter().header(8, 40).record(0, 0, "").bytes(), "",
         "error: 'data'. file has no name.\n", {}},
        {"32 name bytes without NUL", DataFileWriter().header(8, 40).record(0, 0, name32).bytes(),
         "extracting '" + name32 + "'", "\nerror: 'data'. file name not null terminated.\n", {}},
        {"member one byte past the end", DataFileWriter().header(8, 40).record(47, 2, "Over").bytes(),
         "extracting 'Over', saving as 'over'\n", "error: 'data'. file out of bounds.\n", {}},
        {"member whose end wraps round 2^32 to within the file",
         DataFileWriter().header(8, 40).record(0xFFFFFFFF, 2, "Wrap").bytes(),
         "extracting 'Wrap', saving as 'wrap'\n", "error: 'data'. file out of bounds.\n", {}},
        {"member of length 2^32 - 1", DataFileWriter().header(8, 40).record(0, 0xFFFFFFFF, "Huge").bytes(),
         "extracting 'Huge', saving as 'huge'\n", "error: 'data'. file out of bounds.\n", {}},
        {"error in the third record keeps the first two and skips the fourth",
         DataFileWriter()
             .header(8, 4 * 40)
             .record(168, 3, "One")
             .record(171, 3, "Two")
             .record(0, 0, "")
             .record(168, 6, "Four")
             .text("onetwo")
             .bytes(),
         "extracting 'One', saving as 'one'\n"
         "extracting 'Two', saving as 'two'\n",
         "error: 'data'. file has no name.\n",
         {{"one", "one"}, {"two", "two"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto r = split(c.data);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(filesLeft(r), c.left);
    }
}

TEST(Binsplit, TruncatedAtEveryLengthKeepsOnlyTheMembersWhollyBeforeTheCut) {
    // A download cut short: every prefix of a good file must end in the message
    // for the first part it lacks, with exactly the members that lie wholly
    // before the cut written, and never a short member.
    const std::string name31(31, 'L');
    const std::vector<macdatatest::Member> members = {{"One", "abc"}, {name31, "0123456789"}, {"Last", "end"}};
    const Bytes whole = dataFile(members);
    constexpr std::size_t tableEnd = 8 + 3 * 40;
    ASSERT_EQ(whole.size(), tableEnd + 3 + 10 + 3);  // the last member ends at the very end

    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
        SCOPED_TRACE("first " + std::to_string(cut) + " bytes");
        std::string out, err;
        std::map<std::string, std::string> left;
        if (cut < 8) {
            err = "error: 'data'. file too short to hold the 8-byte header.\n";
        } else if (cut < tableEnd) {
            err = "error: 'data'. file records out of bounds.\n";
        } else {
            std::size_t end = tableEnd;
            for (const auto& m : members) {
                std::string lowered = m.name;
                for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                out += "extracting '" + m.name + "', saving as '" + lowered + "'\n";
                end += m.content.size();
                if (end > cut) {
                    err = "error: 'data'. file out of bounds.\n";
                    break;
                }
                left[lowered] = m.content;
            }
        }
        auto r = split(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
        ASSERT_EQ(r.out, out);
        ASSERT_EQ(r.err, err);
        ASSERT_EQ(r.status, cut == whole.size() ? 0 : 1);
        ASSERT_EQ(filesLeft(r), left);
    }
}

TEST(Binsplit, HugeTableIsReadOneRecordAtATime) {
    // The largest table a header can give, in a sparse file large enough to hold
    // it, with no more than 256 MiB of memory: a reader that took the table in
    // whole could not, and past the one real record the next holds no name.
    constexpr std::uint32_t largestTable = 0xFFFFFFF0;  // 107374182 records
    ASSERT_EQ(largestTable % 40, 0u);
    auto dir = std::make_shared<TempDir>();
    dir->write("data", DataFileWriter().header(8, largestTable).record(0, 4, "First").bytes());
    std::filesystem::resize_file(*dir / "data", 8 + std::uintmax_t{largestTable});
    testsupport::RunOptions options;
    std::string script = "ulimit -v 262144 && exec \"$0\" data";
    if (underAsan) {
        options.env = {{"ASAN_OPTIONS", "allocator_may_return_null=1:max_allocation_size_mb=256"}};
        script = "exec \"$0\" data";
    }
    auto r = testsupport::runIn(dir, "/bin/sh", {"-c", script, binsplit}, options);
    EXPECT_EQ(r.out, "extracting 'First', saving as 'first'\n");
    EXPECT_EQ(r.err, "error: 'data'. file has no name.\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(filesLeft(r), (std::map<std::string, std::string>{{"first", std::string("\0\0\0\x08", 4)}}));
}

TEST(Binsplit, DataFileThatCannotBeOpenedIsNamedAsTyped) {
    for (const char* path : {"no such/Data", "a folder"}) {
        SCOPED_TRACE(path);
        auto dir = std::make_shared<TempDir>();
        std::filesystem::create_directory(*dir / "a folder");
        auto r = testsupport::runIn(dir, binsplit, {path});
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, std::string("error: could not open '") + path + "'.\n");
        EXPECT_EQ(r.status, 1);
    }
}

TEST(Binsplit, PipeFailsAtTheSeekWithoutWaitingForAWriter) {
    // A pipe has no size to measure. Nobody ever writes to this one: a program
    // that waited in its open for a writer would be killed at the time limit.
    auto dir = std::make_shared<TempDir>();
    ASSERT_EQ(mkfifo((*dir / "data").c_str(), 0600), 0);
    auto r = testsupport::runIn(dir, binsplit, {"data"}, {.env = {}, .timeoutSeconds = 30});
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: seek error.");  // no line end
    EXPECT_EQ(r.status, 1);
}

// A directory of our own that lowers to itself, for an absolute member name
// that would hit it; empty when the temporary directory's path has capitals.
class LowerCaseDir {
public:
    LowerCaseDir() {
        auto p = std::filesystem::temp_directory_path() / ("binsplit-abs-" + std::to_string(getpid()));
        for (char c : p.string())
            if (c >= 'A' && c <= 'Z') return;
        if (std::filesystem::create_directory(p)) path = p;
    }
    ~LowerCaseDir() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
};

TEST(Binsplit, HostileNamesTouchNothingAndTheRunGoesOn) {
    // The program runs in outer/run on ../data, so "../" names would land in outer.
    auto outer = std::make_shared<TempDir>();
    std::filesystem::create_directory(*outer / "run");
    std::filesystem::create_directory(*outer / "run" / "sub");
    LowerCaseDir absDir;

    std::vector<macdatatest::Member> members = {
        {"../Evil", "x"}, {"SUB/Evil", "x"}, {"..\\Evil", "x"}, {"C:Evil", "x"}, {".", "x"}, {"..", "x"},
    };
    std::string absName;
    if (!absDir.path.empty() && (absDir.path / "evil").string().size() <= 31) {
        absName = (absDir.path / "evil").string();
        members.push_back({absName, "x"});
    }
    members.push_back({"Good", "kept"});
    outer->write("data", dataFile(members));

    auto r = testsupport::runIn(outer, "/bin/sh", {"-c", "cd run && exec \"$0\" ../data", binsplit});

    std::string out, err;
    for (const auto& m : members) {
        std::string lowered = m.name;
        for (char& c : lowered)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        auto shown = [](std::string name) {  // a backslash is shown doubled
            for (std::size_t at = name.find('\\'); at != std::string::npos; at = name.find('\\', at + 2))
                name.insert(at, 1, '\\');
            return name;
        };
        out += "extracting '" + shown(m.name) + "', saving as '" + shown(lowered) + "'\n";
        if (m.name != "Good")
            err += "error: '../data'. '" + shown(lowered) +
                   "' would be written outside the current directory, skipped.\n";
    }
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(r.status, 1);
    // Only the one good member was written, and nothing at all outside run/.
    EXPECT_EQ(outer->files(), (std::vector<std::string>{"data", "run/good"}));
    EXPECT_EQ(outer->read("run/good"), testsupport::bytesOf("kept"));
    if (!absName.empty()) {
        EXPECT_FALSE(std::filesystem::exists(absName));
    }
}

TEST(Binsplit, MemberNamedLikeTheDataFileIsSkipped) {
    // Truncating the data file to write this member would wipe out the input.
    Bytes data = dataFile({{"DATA", "would overwrite"}, {"After", "still readable"}});
    auto r = split(data);
    EXPECT_EQ(r.out,
              "extracting 'DATA', saving as 'data'\n"
              "extracting 'After', saving as 'after'\n");
    EXPECT_EQ(r.err, "error: 'data'. 'data' would overwrite the data file, skipped.\n");
    EXPECT_EQ(r.status, 1);  // the run went on, but did not extract every member
    EXPECT_EQ(r.dir->read("data"), data);
    EXPECT_EQ(filesLeft(r), (std::map<std::string, std::string>{{"after", "still readable"}}));
}

TEST(Binsplit, OutputThatCannotBeCreatedStopsTheRun) {
    const struct {
        const char* why;
        const char* name;
        const char* reason;
    } cases[] = {
        {"symbolic link planted at the name", "link", "Too many levels of symbolic links"},
        {"directory at the name", "sub", "Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir elsewhere;
        elsewhere.write("target", "keep me");
        auto dir = std::make_shared<TempDir>();
        std::filesystem::create_symlink(elsewhere / "target", *dir / "link");
        std::filesystem::create_directory(*dir / "sub");
        std::string upper = c.name;
        for (char& ch : upper) ch = static_cast<char>(ch - 'a' + 'A');
        dir->write("data", dataFile({{upper, "member bytes"}, {"Next", "not reached"}}));

        auto r = testsupport::runIn(dir, binsplit, {"data"});
        EXPECT_EQ(r.out, "extracting '" + upper + "', saving as '" + c.name + "'\n");
        EXPECT_EQ(r.err, std::string("error: 'data'. could not create '") + c.name + "': " + c.reason + ".\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(elsewhere.read("target"), testsupport::bytesOf("keep me"));
        EXPECT_TRUE(std::filesystem::is_symlink(*dir / "link"));
        EXPECT_FALSE(dir->exists("next"));
    }
}

TEST(Binsplit, FailedOrKilledWriteLeavesTheEarlierMemberFileAsItWas) {
    // A file size limit of 8 blocks cuts the 64 KiB member short. Whether the shell
    // ignores SIGXFSZ or leaves its default action (which would kill the program in
    // the middle of the write), the write reports EFBIG and the run stops with a
    // message. Either way "big" from an earlier run must keep its content: never a
    // short member in its place, and never nothing where a good file stood.
    const struct {
        const char* why;
        const char* script;
        std::string out, err;
        int signal;
    } cases[] = {
        {"write fails", "trap '' XFSZ; ulimit -f 8 && exec \"$0\" data",
         "extracting 'Small', saving as 'small'\n"
         "extracting 'Big', saving as 'big'\n",
         "error: 'data'. could not write 'big': File too large, partial file removed.\n", 0},
        {"signal left at its default", "ulimit -f 8 && exec \"$0\" data",
         "extracting 'Small', saving as 'small'\n"
         "extracting 'Big', saving as 'big'\n",
         "error: 'data'. could not write 'big': File too large, partial file removed.\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto dir = std::make_shared<TempDir>();
        dir->write("data", dataFile({{"Small", "fits"}, {"Big", std::string(65536, 'b')}, {"Next", "not reached"}}));
        dir->write("big", "an earlier, good copy");
        auto r = testsupport::runIn(dir, "/bin/sh", {"-c", c.script, binsplit});
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.signal, c.signal);
        EXPECT_EQ(r.status, c.signal == 0 ? 1 : -1);
        EXPECT_EQ(dir->read("big"), testsupport::bytesOf("an earlier, good copy"));
        EXPECT_EQ(dir->read("small"), testsupport::bytesOf("fits"));
        EXPECT_FALSE(dir->exists("next"));
        if (c.signal == 0) {
            // A failure the program sees leaves no temporary file either.
            EXPECT_EQ(dir->files(), (std::vector<std::string>{"big", "data", "small"}));
        }
    }
}

TEST(Binsplit, WriteFailureWithoutAnEarlierFileLeavesNone) {
    // Small members go through the buffer, large ones are written from mapped
    // windows of the data file: both must report the failed write and remove it.
    for (const std::size_t size : {std::size_t{65536}, std::size_t{1} << 20}) {
        SCOPED_TRACE(size);
        auto dir = std::make_shared<TempDir>();
        dir->write("data", dataFile({{"Small", "fits"}, {"Big", std::string(size, 'b')}}));
        auto r = testsupport::runIn(dir, "/bin/sh", {"-c", "trap '' XFSZ; ulimit -f 8 && exec \"$0\" data", binsplit});
        EXPECT_EQ(r.err, "error: 'data'. could not write 'big': File too large, partial file removed.\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(filesLeft(r), (std::map<std::string, std::string>{{"small", "fits"}}));
    }
}

TEST(Binsplit, LargeMemberNeedsNoMoreMemoryThanASmallOne) {
    // A sparse member of 160 MiB, and no more than 64 MiB of address space for
    // the whole program: an address-space limit, or under the address sanitizer
    // (which cannot run in one) no allocation above 16 MiB. A copy through one
    // buffer of the member's length could not be done.
    constexpr std::uint32_t large = 160u << 20;
    auto dir = std::make_shared<TempDir>();
    dir->write("data",
               DataFileWriter().header(8, 80).record(88, 4, "Small").record(92, large, "Large").text("four").bytes());
    std::filesystem::resize_file(*dir / "data", 92 + std::uintmax_t{large});
    testsupport::RunOptions options;
    std::string script = "ulimit -v 65536 && exec \"$0\" data";
    if (underAsan) {
        options.env = {{"ASAN_OPTIONS", "allocator_may_return_null=1:max_allocation_size_mb=16"}};
        script = "exec \"$0\" data";
    }
    auto r = testsupport::runIn(dir, "/bin/sh", {"-c", script, binsplit}, options);
    EXPECT_EQ(r.out,
              "extracting 'Small', saving as 'small'\n"
              "extracting 'Large', saving as 'large'\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(dir->read("small"), testsupport::bytesOf("four"));
    EXPECT_EQ(std::filesystem::file_size(*dir / "large"), large);
}

TEST(Binsplit, ExtractsTheShippedExample) {
    // The example the README runs, with the output it shows.
    const auto example = std::filesystem::path(__FILE__).parent_path() / "../../examples/macdata/demo.data";
    auto bytes = testsupport::readFile(example);
    ASSERT_TRUE(bytes) << example;
    auto r = split(*bytes);
    EXPECT_EQ(r.out,
              "extracting 'README', saving as 'readme'\n"
              "extracting 'Credits.txt', saving as 'credits.txt'\n"
              "extracting 'HINTS', saving as 'hints'\n"
              "extracting 'Room 1 Script', saving as 'room 1 script'\n"
              "extracting 'Version', saving as 'version'\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    auto left = filesLeft(r);
    EXPECT_EQ(left.size(), 5u);
    EXPECT_EQ(left["version"], "Tiny demo data file, format version 1\n");
}

// ---- Exit statuses: 0 only when every member was extracted (or listed), or the
// table was empty; 1 whenever an error ended the run or a member was passed over.

TEST(Binsplit, ExitStatusSaysWhetherEveryMemberWasExtracted) {
    const Bytes good = dataFile({{"One", "1"}, {"Two", "2"}});
    const struct {
        const char* why;
        Bytes data;
        std::string script;  // run by /bin/sh -c in the folder of "data", the program as $0
        int status;
    } cases[] = {
        {"every member extracted", good, "exec \"$0\" data", 0},
        {"an empty table", DataFileWriter().header(8, 0).bytes(), "exec \"$0\" data", 0},
        {"every member listed", good, "exec \"$0\" -l data", 0},
        {"every member extracted into a folder", good, "exec \"$0\" -d out data", 0},
        {"data file missing", good, "exec \"$0\" missing", 1},
        {"seek error on a pipe", good, "mkfifo pipe && exec \"$0\" pipe", 1},
        {"header error", DataFileWriter().header(8, 41).text(std::string(41, 'x')).bytes(), "exec \"$0\" data", 1},
        {"error in the last record", DataFileWriter().header(8, 80).record(0, 1, "One").record(0, 99, "Two").bytes(),
         "exec \"$0\" data", 1},
        {"unsafe name passed over, the rest extracted", dataFile({{"../One", "1"}, {"Two", "2"}}),
         "exec \"$0\" data", 1},
        {"member named like the data file passed over", dataFile({{"Data", "1"}, {"Two", "2"}}),
         "exec \"$0\" data", 1},
        {"listing finds an unsafe name", dataFile({{"One", "1"}, {"A\\B", "2"}}), "exec \"$0\" -l data", 1},
        {"member cannot be created", good, "mkdir two && exec \"$0\" data", 1},
        {"member cannot be written", dataFile({{"Big", std::string(65536, 'b')}}),
         "trap '' XFSZ; ulimit -f 8 && exec \"$0\" data", 1},
        {"folder cannot be made", good, "exec \"$0\" -d no/such data", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto dir = std::make_shared<TempDir>();
        dir->write("data", c.data);
        auto r = testsupport::runIn(dir, "/bin/sh", {"-c", c.script, binsplit});
        EXPECT_EQ(r.status, c.status);
        // A failure always says why; a success says nothing on standard error.
        EXPECT_EQ(r.err.empty(), c.status == 0) << r.err;
    }
}

// ---- Interrupts: the member being written disappears, an older one stays, what
// was printed reaches standard output, and the run ends by the same signal.

// binsplit started in `dir` in a process group of its own, so the signal goes to
// the whole group as a terminal's Ctrl-C does.
testsupport::GroupRun startInGroup(const std::filesystem::path& dir, const std::vector<std::string>& args) {
    return testsupport::startInOwnGroup(binsplit, args, dir.string());
}

using testsupport::readAll;

// Whether `pid` is writing a member into `dir` past its first `past` bytes: a file
// open there other than the data file, under a hidden name or (an unnamed file)
// as "#inode (deleted)", whose position has passed `past`.
bool writesInto(pid_t pid, const std::filesystem::path& dir, long long past) {
    std::error_code ec;
    const std::string prefix = dir.string() + "/";
    const std::string proc = "/proc/" + std::to_string(pid);
    for (const auto& fd : std::filesystem::directory_iterator(proc + "/fd", ec)) {
        const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
        if (ec || target.rfind(prefix, 0) != 0 || target == prefix + "data") continue;
        std::ifstream info(proc + "/fdinfo/" + fd.path().filename().string());
        std::string field;
        long long pos = 0;
        if (info >> field >> pos && field == "pos:" && pos > past) return true;
    }
    return false;
}

TEST(Binsplit, InterruptWhileWritingLeavesNothingBehind) {
    const struct {
        int signal;
        bool older;  // an older "big" stands in the folder
    } cases[] = {
        {SIGINT, true}, {SIGTERM, true}, {SIGHUP, true}, {SIGINT, false}, {SIGTERM, false}, {SIGHUP, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.older ? ", older member present" : ", no older member"));
        TempDir dir;
        const auto where = std::filesystem::canonical(dir.path());
        // A sparse 1 GiB member takes long enough to copy for the signal to reach it.
        constexpr std::uint32_t big = 1u << 30;
        dir.write("data", DataFileWriter()
                              .header(8, 120)
                              .record(128, 4, "Small")
                              .record(132, big, "Big")
                              .record(128, 4, "Next")
                              .text("fits")
                              .bytes());
        std::filesystem::resize_file(where / "data", 132 + std::uintmax_t{big});
        if (c.older) dir.write("big", "an earlier, good copy");

        const testsupport::GroupRun run = startInGroup(where, {"data"});
        ASSERT_GT(run.pid, 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool writing = false;
        // Past the 4 bytes of "small": "big" is under way.
        while (!(writing = writesInto(run.pid, where, 4)) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        EXPECT_TRUE(writing) << "the member was never seen under way";
        kill(-run.pid, c.signal);
        const std::string out = readAll(run.out);
        const std::string err = readAll(run.err);
        int status = 0;
        while (waitpid(run.pid, &status, 0) < 0 && errno == EINTR) {
        }

        ASSERT_TRUE(WIFSIGNALED(status)) << "exited with " << WEXITSTATUS(status) << ": " << err;
        EXPECT_EQ(WTERMSIG(status), c.signal);
        EXPECT_EQ(out,
                  "extracting 'Small', saving as 'small'\n"
                  "extracting 'Big', saving as 'big'\n");
        EXPECT_EQ(err, "");
        // Every entry, hidden ones included: no temporary stays.
        std::vector<std::string> entries;
        for (const auto& e : std::filesystem::directory_iterator(where)) entries.push_back(e.path().filename());
        std::sort(entries.begin(), entries.end());
        EXPECT_EQ(entries, c.older ? (std::vector<std::string>{"big", "data", "small"})
                                   : (std::vector<std::string>{"data", "small"}));
        if (c.older) {
            EXPECT_EQ(dir.read("big"), testsupport::bytesOf("an earlier, good copy"));
        }
    }
}

// ---- Names: control bytes from the data file reach no terminal; the files on
// disk keep the names as stored, lowered.

TEST(Binsplit, ControlBytesInNamesAreShownEscaped) {
    const struct {
        const char* why;
        std::string stored, shownStored, shownSaved, onDisk;
    } cases[] = {
        {"ESC and BEL of a title-setting sequence", "\x1b]0;Owned\x07", "\\x1b]0;Owned\\x07", "\\x1b]0;owned\\x07",
         "\x1b]0;owned\x07"},
        {"CR that would hide the line", "Fine\rEvil", "Fine\\x0dEvil", "fine\\x0devil", "fine\revil"},
        {"DEL", "Rub\x7FOut", "Rub\\x7fOut", "rub\\x7fout", "rub\x7Fout"},
        {"ESC sequence erasing the screen", "\x1b[2J\x1b[H", "\\x1b[2J\\x1b[H", "\\x1b[2j\\x1b[h", "\x1b[2j\x1b[h"},
        {"bytes from 0x80 up as they are", "\xC4PFEL", "\xC4PFEL", "\xC4pfel", "\xC4pfel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const Bytes data = dataFile({{c.stored, "member"}});
        auto r = split(data);
        EXPECT_EQ(r.out, "extracting '" + c.shownStored + "', saving as '" + c.shownSaved + "'\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(filesLeft(r), (std::map<std::string, std::string>{{c.onDisk, "member"}}));

        auto listed = testsupport::runProgram(binsplit, {"-l", "data"}, {{"data", data}});
        EXPECT_EQ(listed.out, "    length     offset  name -> saved as\n"
                              "         6         48  '" + c.shownStored + "' -> '" + c.shownSaved + "'\n");
        EXPECT_EQ(listed.status, 0);
    }
}

TEST(Binsplit, ControlBytesInNamesAreShownEscapedInMessages) {
    // Passed over for its backslash, then refused for the folder at its name.
    const std::string skipped = "\x1b[1A\\Evil";
    const std::string refused = "\x1b" "Dir";
    auto dir = std::make_shared<TempDir>();
    std::filesystem::create_directory(*dir / "\x1b" "dir");
    dir->write("data", dataFile({{skipped, "x"}, {refused, "x"}}));
    auto r = testsupport::runIn(dir, binsplit, {"data"});
    EXPECT_EQ(r.out,
              "extracting '\\x1b[1A\\\\Evil', saving as '\\x1b[1a\\\\evil'\n"
              "extracting '\\x1bDir', saving as '\\x1bdir'\n");
    EXPECT_EQ(r.err,
              "error: 'data'. '\\x1b[1a\\\\evil' would be written outside the current directory, skipped.\n"
              "error: 'data'. could not create '\\x1bdir': Is a directory.\n");
    EXPECT_EQ(r.status, 1);

    // 32 name bytes without a NUL are shown whole, escaped, before the error.
    const std::string unterminated = std::string(31, 'N') + "\x07";
    auto cut = split(DataFileWriter().header(8, 40).record(0, 0, unterminated).bytes());
    EXPECT_EQ(cut.out, "extracting '" + std::string(31, 'N') + "\\x07'");
    EXPECT_EQ(cut.err, "\nerror: 'data'. file name not null terminated.\n");
}

// ---- Listing: what extraction would write, and nothing written.

TEST(Binsplit, ListsEveryMemberAndWritesNothing) {
    DataFileWriter w;
    w.header(8, 3 * 40);
    w.record(128, 5, "READ ME");
    w.record(133, 0, "Empty");
    w.record(0, 128, std::string(31, 'L'));
    w.text("hello");
    auto dir = std::make_shared<TempDir>();
    dir->write("data", w.bytes());
    dir->write("read me", "an older file, which must stay");
    auto r = testsupport::runIn(dir, binsplit, {"-l", "data"});
    EXPECT_EQ(r.out,
              "    length     offset  name -> saved as\n"
              "         5        128  'READ ME' -> 'read me'\n"
              "         0        133  'Empty' -> 'empty'\n"
              "       128          0  '" + std::string(31, 'L') + "' -> '" + std::string(31, 'l') + "'\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(dir->files(), (std::vector<std::string>{"data", "read me"}));
    EXPECT_EQ(dir->read("read me"), testsupport::bytesOf("an older file, which must stay"));

    // A folder named beside -l is not made either.
    auto withFolder = testsupport::runIn(dir, binsplit, {"-l", "-d", "out", "data"});
    EXPECT_EQ(withFolder.out, r.out);
    EXPECT_EQ(withFolder.status, 0);
    EXPECT_FALSE(dir->exists("out"));
}

TEST(Binsplit, ListingChecksTheDataFileAsExtractionDoes) {
    // Each data file is listed and extracted: the messages and the status must be
    // the same, and the listing must write nothing.
    const struct {
        const char* why;
        Bytes data;
        std::string listed;  // standard output of the listing
    } cases[] = {
        {"too short for the header", DataFileWriter().be32(8).bytes(), ""},
        {"table out of bounds", DataFileWriter().header(8, 40).bytes(), ""},
        {"table length not a multiple of 40", DataFileWriter().header(8, 41).text(std::string(41, 'x')).bytes(), ""},
        {"empty table", DataFileWriter().header(8, 0).bytes(), "    length     offset  name -> saved as\n"},
        {"record without a name", DataFileWriter().header(8, 80).record(0, 1, "One").record(0, 0, "").bytes(),
         "    length     offset  name -> saved as\n"
         "         1          0  'One' -> 'one'\n"},
        {"name not terminated", DataFileWriter().header(8, 40).record(0, 1, std::string(32, 'N')).bytes(),
         "    length     offset  name -> saved as\n"
         "         1          0  '" + std::string(32, 'N') + "'"},
        {"member out of bounds", DataFileWriter().header(8, 40).record(40, 9, "Over").bytes(),
         "    length     offset  name -> saved as\n"
         "         9         40  'Over' -> 'over'\n"},
        {"unsafe names passed over", dataFile({{"../Evil", "x"}, {"C:Evil", "y"}, {"Good", "z"}}),
         "    length     offset  name -> saved as\n"
         "         1        128  '../Evil' -> '../evil'\n"
         "         1        129  'C:Evil' -> 'c:evil'\n"
         "         1        130  'Good' -> 'good'\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto listed = testsupport::runProgram(binsplit, {"-l", "data"}, {{"data", c.data}});
        auto extracted = split(c.data);
        EXPECT_EQ(listed.out, c.listed);
        EXPECT_EQ(listed.err, extracted.err);
        EXPECT_EQ(listed.status, extracted.status);
        EXPECT_TRUE(filesLeft(listed).empty());
    }
}

// ---- -d DIR: the same rules, inside DIR.

TEST(Binsplit, ExtractsIntoAFolderMadeIfMissing) {
    Bytes data = dataFile({{"One", "1"}, {"../Up", "escaped"}, {"Two", "2"}});
    auto dir = std::make_shared<TempDir>();
    dir->write("data", data);
    for (int round = 0; round < 2; ++round) {  // made, then found
        SCOPED_TRACE(round == 0 ? "folder missing" : "folder there");
        auto r = testsupport::runIn(dir, binsplit, {"-d", "out", "data"});
        EXPECT_EQ(r.out,
                  "extracting 'One', saving as 'one'\n"
                  "extracting '../Up', saving as '../up'\n"
                  "extracting 'Two', saving as 'two'\n");
        EXPECT_EQ(r.err, "error: 'data'. '../up' would be written outside the current directory, skipped.\n");
        EXPECT_EQ(r.status, 1);
        // Nothing beside the data file: the "../" member did not land in the current folder.
        EXPECT_EQ(dir->files(), (std::vector<std::string>{"data", "out/one", "out/two"}));
    }
    EXPECT_EQ(dir->read("out/two"), testsupport::bytesOf("2"));
}

TEST(Binsplit, FolderRulesInsideAndAtTheFolder) {
    TempDir elsewhere;  // what a link may point at
    elsewhere.write("target", "keep me");
    std::filesystem::create_directory(elsewhere / "real");
    const Bytes data = dataFile({{"Link", "member"}, {"Good", "good"}});
    const struct {
        const char* why;
        std::string setup;  // shell commands run first, in the data file's folder; $1 is `elsewhere`
        std::vector<std::string> args;
        std::string err;
        int status;
        std::vector<std::string> files;      // entries left in the run's folder, links as links
        std::vector<std::string> elsewhere;  // regular files in `elsewhere`
    } cases[] = {
        {"a link at the folder itself is followed, as the user named it", "ln -s \"$1/real\" out",
         {"-d", "out", "data"}, "", 0, {"data", "out"}, {"real/good", "real/link", "target"}},
        {"a link inside the folder is not", "mkdir out && ln -s \"$1/target\" out/link", {"-d", "out", "data"},
         "error: 'data'. could not create 'link': Too many levels of symbolic links.\n", 1, {"data", "out/link"},
         {"target"}},
        {"the data file inside the folder is not overwritten", "mkdir out && mv data out/link",
         {"-d", "out", "out/link"}, "error: 'out/link'. 'link' would overwrite the data file, skipped.\n", 1,
         {"out/good", "out/link"}, {"target"}},
        {"a parent that is missing is not made", "", {"-d", "no/such", "data"},
         "error: could not create folder 'no/such': No such file or directory.\n", 1, {"data"}, {"target"}},
        {"a file where the folder should be", "echo file > out", {"-d", "out", "data"},
         "error: could not open folder 'out': Not a directory.\n", 1, {"data", "out"}, {"target"}},
        {"no folder is made for a data file that cannot be read", "", {"-d", "out", "missing"},
         "error: could not open 'missing'.\n", 1, {"data"}, {"target"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::filesystem::remove_all(elsewhere / "real");
        std::filesystem::create_directory(elsewhere / "real");
        auto dir = std::make_shared<TempDir>();
        dir->write("data", data);
        std::string script = c.setup.empty() ? "" : c.setup + " && ";
        script += "exec \"$0\"";
        for (const auto& a : c.args) script += " '" + a + "'";
        auto r = testsupport::runIn(dir, "/bin/sh", {"-c", script, binsplit, elsewhere.path().string()});
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
        std::vector<std::string> files;
        for (const auto& e : std::filesystem::recursive_directory_iterator(
                 dir->path(), std::filesystem::directory_options::none)) {
            if (e.is_regular_file() || e.is_symlink())
                files.push_back(e.path().lexically_relative(dir->path()).string());
        }
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, c.files);
        EXPECT_EQ(elsewhere.files(), c.elsewhere);
        EXPECT_EQ(elsewhere.read("target"), testsupport::bytesOf("keep me"));
    }
}

TEST(Binsplit, MemberOnAnotherFileSystemIsCopiedThroughTheBuffer) {
    // The kernel copies file to file only within one file system: a data file in
    // shared memory and a folder on disk take the buffer path, several buffers long.
    std::error_code ec;
    const std::filesystem::path shm = "/dev/shm";
    TempDir dir;
    struct stat a{}, b{};
    if (stat(shm.c_str(), &a) != 0 || stat(dir.path().c_str(), &b) != 0 || a.st_dev == b.st_dev ||
        access(shm.c_str(), W_OK) != 0)
        GTEST_SKIP() << "no second file system at " << shm;
    const auto dataPath = shm / ("binsplit-test-" + std::to_string(getpid()));
    std::string content;
    for (int i = 0; content.size() < (3u << 20) + 5; ++i) content.append(std::to_string(i)).push_back(',');
    testsupport::writeFile(dataPath, dataFile({{"Large", content}, {"Small", "tail"}}));
    auto shared = std::make_shared<TempDir>();
    auto r = testsupport::runIn(shared, binsplit, {"-d", dir.path().string(), dataPath.string()});
    std::filesystem::remove(dataPath, ec);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(dir.read("large"), testsupport::bytesOf(content));
    EXPECT_EQ(dir.read("small"), testsupport::bytesOf("tail"));
}

}  // namespace
