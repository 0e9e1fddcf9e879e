// The tree takes OUTDIR's place whole or not at all: built in a hidden folder beside it,
// removed when the run stops or is interrupted; --force trades an earlier result for
// the new one and refuses any other folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "game_writer.h"
#include "interrupt_rounds.h"
#include "small_scripts.h"
#include "split_check.h"

namespace scriptsplittest {
namespace {

// The files below `dir/out`, relative to it.
std::vector<std::string> treeOf(const testsupport::TempDir& dir) {
    std::vector<std::string> files;
    for (const std::string& f : dir.files()) {
        if (f.rfind("out/", 0) == 0) files.push_back(f.substr(4));
    }
    return files;
}

TEST(Scriptsplit, ForceTradesAnEarlierResultForTheNewOneAndRefusesAnyOtherFolder) {
    GameWriter first(6), second(6);
    first.room(1).entry(stateCode(1)).local(200, stateCode(2));
    second.room(2).exit(stateCode(3));
    const Bytes firstData = first.data(), secondData = second.data();
    auto dir = std::make_shared<testsupport::TempDir>();
    dir->write("A.001", firstData);
    dir->write("A.000", first.index());
    dir->write("B.001", secondData);
    dir->write("B.000", second.index());
    ASSERT_EQ(testsupport::runIn(dir, PROGRAM_PATH, {"A.001", "out"}).status, 0);
    {
        SCOPED_TRACE("without --force an earlier result is refused as any folder is");
        const ProgramRun r = testsupport::runIn(dir, PROGRAM_PATH, {"B.001", "out"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "scriptsplit: out exists and is not empty; name a new folder\n");
        EXPECT_THAT(treeOf(*dir), testing::Contains("room-001/local-0200.txt"));
    }
    {
        SCOPED_TRACE("--force replaces it: nothing of the earlier tree stays");
        const ProgramRun r = testsupport::runIn(dir, PROGRAM_PATH, {"--force", "B.001", "out"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(treeOf(*dir), (std::vector<std::string>{"room-002/exit.scr", "room-002/exit.txt", "scripts.tsv"}));
        EXPECT_EQ(entriesOf(dir->path()), (std::vector<std::string>{"A.000", "A.001", "B.000", "B.001", "out"}));
        expectLikeRetrace6(r, "out", {"-6"}, secondData);
    }
    {
        SCOPED_TRACE("--force with no OUTDIR yet");
        const ProgramRun r = testsupport::runIn(dir, PROGRAM_PATH, {"A.001", "new/", "--force"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(dir->exists("new/room-001/entry.txt"));
    }
    const struct {
        const char* why;
        std::vector<std::string> files;  // made in out/ first
    } foreign[] = {
        {"a folder of other files", {"notes.txt"}},
        {"a folder whose scripts.tsv is a folder", {"scripts.tsv/x"}},
    };
    for (const auto& c : foreign) {
        SCOPED_TRACE(c.why);
        auto other = std::make_shared<testsupport::TempDir>();
        other->write("B.001", secondData);
        for (const std::string& f : c.files) {
            std::filesystem::create_directories((other->path() / "out" / f).parent_path());
            other->write("out/" + f, "mine");
        }
        const std::vector<std::string> before = other->files();
        const ProgramRun r = testsupport::runIn(other, PROGRAM_PATH, {"--force", "B.001", "out"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "scriptsplit: out is not an earlier scriptsplit result (it has no scripts.tsv); not replaced\n");
        EXPECT_EQ(other->files(), before);
        EXPECT_EQ(entriesOf(other->path()), (std::vector<std::string>{"B.001", "out"}));
    }
    {
        SCOPED_TRACE("a link to an earlier result is not followed");
        auto other = std::make_shared<testsupport::TempDir>();
        other->write("A.001", firstData);
        ASSERT_EQ(testsupport::runIn(other, PROGRAM_PATH, {"A.001", "real"}).status, 0);
        std::filesystem::create_directory_symlink("real", other->path() / "out");
        const ProgramRun r = testsupport::runIn(other, PROGRAM_PATH, {"--force", "A.001", "out"});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(other->exists("real/scripts.tsv"));
        EXPECT_TRUE(std::filesystem::is_symlink(other->path() / "out"));
    }
}

TEST(Scriptsplit, AnOutdirThatNamesNoFolderOfItsOwnIsRefused) {
    // The tree is renamed into OUTDIR's place, which needs a name in a parent folder:
    // "." or ".." has none that a rename can replace.
    GameWriter g(6);
    g.room(1).entry(stateCode(1));
    for (const char* outdir : {".", "..", "./", "sub/.."}) {
        SCOPED_TRACE(outdir);
        auto dir = std::make_shared<testsupport::TempDir>();
        dir->write("G.001", g.data());
        std::filesystem::create_directory(dir->path() / "sub");
        const ProgramRun r = testsupport::runIn(dir, PROGRAM_PATH, {"G.001", outdir});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string("scriptsplit: ") + outdir + " cannot be replaced by a new folder; name the folder itself\n");
        EXPECT_EQ(entriesOf(dir->path()), (std::vector<std::string>{"G.001", "sub"}));
    }
}

TEST(Scriptsplit, AnInterruptAtAnyMomentLeavesOutdirAbsentOrComplete) {
    // A game of many scripts, so that a run lasts long enough to be cut anywhere: while
    // it writes the .scr files, while the workers decode, while the tree is put in place.
    GameWriter g(6);
    for (int room = 1; room <= 60; ++room) {
        g.room(room);
        for (int n = 0; n < 25; ++n) g.local(static_cast<std::uint32_t>(200 + n), stateCode(n));
    }
    const Bytes data = g.data();
    testsupport::TempDir reference;
    reference.write("G.001", data);
    auto referenceDir = std::make_shared<testsupport::TempDir>();
    referenceDir->write("G.001", data);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(testsupport::runIn(referenceDir, PROGRAM_PATH, {"G.001", "out"}).status, 0);
    const auto runTime = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    const std::vector<std::string> complete = treeOf(*referenceDir);
    ASSERT_EQ(complete.size(), 60u * 25 * 2 + 1);

    const int cutShort = interruptAtRandomMoments(
        PROGRAM_PATH, data, {"G.001", "out"}, 24, runTime.count() * 12 / 10,
        [&](const testsupport::TempDir& dir, int status, const std::vector<std::string>& entries) {
            if (WIFEXITED(status)) {
                EXPECT_EQ(WEXITSTATUS(status), 0);
            }
            // Either the whole tree or none, and never the hidden work folder.
            if (std::find(entries.begin(), entries.end(), "out") != entries.end()) {
                EXPECT_EQ(entries, (std::vector<std::string>{"G.001", "out"}));
                EXPECT_EQ(treeOf(dir), complete);
            } else {
                EXPECT_EQ(entries, (std::vector<std::string>{"G.001"}));
            }
        });
    EXPECT_GT(cutShort, 0);  // the moments reached into the run
}

}  // namespace
}  // namespace scriptsplittest
