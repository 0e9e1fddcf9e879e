// binsplit as a user runs it: a data file on disk, the program in a directory of
// its own, and what it prints and leaves behind.
#include <sys/stat.h>
#include <unistd.h>
#include <fcntl.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <filesystem>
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
    // A file size limit of 8 blocks cuts the 64 KiB member short. With SIGXFSZ
    // ignored the write reports EFBIG and the run stops with a message; with its
    // default action the signal kills the program in the middle of the write.
    // Either way "big" from an earlier run must keep its content: never a short
    // member in its place, and never nothing where a good file stood.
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
        // The progress text still waiting in the output buffer dies with the program.
        {"killed part-way", "ulimit -f 8 && exec \"$0\" data", "", "", SIGXFSZ},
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
    auto dir = std::make_shared<TempDir>();
    dir->write("data", dataFile({{"Small", "fits"}, {"Big", std::string(65536, 'b')}}));
    auto r = testsupport::runIn(dir, "/bin/sh", {"-c", "trap '' XFSZ; ulimit -f 8 && exec \"$0\" data", binsplit});
    EXPECT_EQ(r.err, "error: 'data'. could not write 'big': File too large, partial file removed.\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(filesLeft(r), (std::map<std::string, std::string>{{"small", "fits"}}));
}

TEST(Binsplit, LargeMemberNeedsNoMoreMemoryThanASmallOne) {
    // A sparse member of 160 MiB, and no more than 64 MiB of address space for
    // the whole program: an address-space limit, or under the address sanitizer
    // (which cannot run in one) no allocation above 16 MiB. A copy through one
    // buffer of the member's length could not be done.
    constexpr std::uint32_t large = 160u << 20;
    auto dir = std::make_shared<TempDir>();
    dir->write("data", DataFileWriter().header(8, 80).record(88, 4, "Small").record(92, large, "Large").text("four").bytes());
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

}  // namespace
