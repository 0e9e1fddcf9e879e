// The pictures of --graph: a .dot beside each .txt, as retrace6 --graph prints it, which
// the real Graphviz dot draws into the .svg beside it; a dot that fails, hangs or is
// missing costs the pictures and one warning, never the run; an interrupt leaves no
// half-drawn picture.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "game_writer.h"
#include "interrupt_rounds.h"
#include "small_scripts.h"
#include "split_check.h"
#include "support/script_writer.h"

namespace scriptsplittest {
namespace {

using retrace6test::ScriptWriter;
using testsupport::textOf;

bool haveDot() { return std::filesystem::exists("/usr/bin/dot"); }

// A game whose scripts have branches and loops (so the graphs have edges of every
// kind), a message with markup and DOT's own escapes, and one that stops on an unknown
// opcode (status 1).
GameWriter branchingGame() {
    ScriptWriter loop;
    const auto top = loop.here(), out = loop.label();
    loop.pushVar(3).jumpUnless(out).pushByte(4).pushByte(1).call(0x70, "setState").jump(top).place(out);
    loop.call(0x65, "stopObjectCodeA");
    ScriptWriter branch;
    const auto other = branch.label(), after = branch.label();
    branch.pushVar(5).jumpUnless(other).pushByte(5).call(0x97, "setObjectName").message("\"q\\N\\l{<&>}\"");
    branch.jump(after).place(other).pushByte(6).pushByte(0).call(0x5F, "startScript").place(after);
    branch.call(0x65, "stopObjectCodeA");
    ScriptWriter broken;
    broken.pushByte(1).op(0x2F, "no such opcode");
    GameWriter g(6);
    g.room(1).entry(loop.code()).local(200, branch.code()).global(7, broken.code());
    g.room(2).exit(stateCode(2)).global(6, branch.code());
    return g;
}

// Every file of the tree below `out/` in `run`'s folder, relative to it.
std::vector<std::string> treeFiles(const ProgramRun& r) {
    std::vector<std::string> files;
    for (const std::string& f : r.dir->files()) {
        if (f.rfind("out/", 0) == 0) files.push_back(f.substr(4));
    }
    return files;
}

// The files a run without --graph makes, with a .dot beside each .txt (and the .svg
// where `svg`).
std::vector<std::string> withGraphs(std::vector<std::string> files, bool svg) {
    std::vector<std::string> out;
    for (const std::string& f : files) {
        out.push_back(f);
        if (f.size() > 4 && f.compare(f.size() - 4, 4, ".txt") == 0) {
            out.push_back(f.substr(0, f.size() - 4) + ".dot");
            if (svg) out.push_back(f.substr(0, f.size() - 4) + ".svg");
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(ScriptsplitGraph, EachTxtGetsTheDotRetrace6PrintsAndTheRealDotDrawsIt) {
    if (!haveDot()) GTEST_SKIP() << "no /usr/bin/dot (Debian: graphviz)";
    GameWriter g = branchingGame();
    const testsupport::Files files = {{"GAME.001", g.data()}, {"GAME.000", g.index()}};
    for (const std::vector<std::string>& switches : {std::vector<std::string>{}, std::vector<std::string>{"-s"}}) {
        SCOPED_TRACE(switches.empty() ? "plain" : "structured");
        std::vector<std::string> args = switches;
        args.insert(args.end(), {"GAME.001", "out"});
        const ProgramRun plain = split(args, files);
        args.insert(args.begin(), "--graph");
        const ProgramRun r = split(args, files);
        // The run is the one without pictures: its status, its lines, its list.
        EXPECT_EQ(plain.status, 1);  // the broken script
        EXPECT_EQ(r.status, plain.status);
        EXPECT_EQ(r.out, plain.out);
        EXPECT_EQ(r.err, plain.err);
        EXPECT_EQ(textOf(*r.dir->read("out/scripts.tsv")), textOf(*plain.dir->read("out/scripts.tsv")));
        EXPECT_EQ(treeFiles(r), withGraphs(treeFiles(plain), true));
        for (const TsvRow& row : tsvRows(r, "out")) {
            const std::string stem = "out/" + row.path.substr(0, row.path.size() - 4);
            SCOPED_TRACE(stem);
            std::vector<std::string> graphArgs = {"-6", "--graph"};
            graphArgs.insert(graphArgs.end(), switches.begin(), switches.end());
            graphArgs.push_back((r.dir->path() / (stem + ".scr")).string());
            const ProgramRun printed = testsupport::runProgram(RETRACE6_PATH, graphArgs);
            EXPECT_EQ(textOf(*r.dir->read(stem + ".dot")), printed.out);
            // The real dot takes the .dot as it is, and drew what it draws of it.
            const ProgramRun drawn =
                testsupport::runProgram("/usr/bin/dot", {"-Tsvg", (r.dir->path() / (stem + ".dot")).string()});
            EXPECT_EQ(drawn.status, 0) << drawn.err;
            EXPECT_EQ(textOf(*r.dir->read(stem + ".svg")), drawn.out);
            EXPECT_THAT(drawn.out, testing::HasSubstr("<svg"));
        }
    }
}

// A folder holding one program named dot, with `script` as its text.
std::filesystem::path stubDot(const testsupport::TempDir& dir, const std::string& script) {
    const std::filesystem::path bin = dir.path() / "bin";
    std::filesystem::create_directory(bin);
    if (!script.empty()) {
        dir.write("bin/dot", "#!/bin/sh\n" + script + "\n");
        ::chmod((bin / "dot").c_str(), 0755);
    }
    return bin;
}

TEST(ScriptsplitGraph, ADotThatFailsHangsOrIsMissingCostsThePicturesAndOneWarningNeverTheRun) {
    GameWriter g(6);
    g.room(1).entry(stateCode(1));
    g.room(2).exit(stateCode(2));
    const testsupport::Files files = {{"GAME.001", g.data()}};
    const ProgramRun plain = split({"GAME.001", "out"}, files);
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::string missing =
        "scriptsplit: dot is not on the search path; the .dot files are written, and `dot -Tsvg` would draw them\n";
    const struct {
        const char* why;
        std::string script;  // empty: no dot at all
        std::string warnings;
    } cases[] = {
        {"fails", "/bin/cat > /dev/null; echo 'dot: syntax error' >&2; exit 1",
         "scriptsplit: dot failed on out/room-001/entry.dot: exit status 1\n"
         "scriptsplit: dot failed on out/room-002/exit.dot: exit status 1\n"},
        {"killed", "kill -9 $$",
         "scriptsplit: dot failed on out/room-001/entry.dot: killed by signal 9\n"
         "scriptsplit: dot failed on out/room-002/exit.dot: killed by signal 9\n"},
        {"hangs", "exec /bin/sleep 60",
         "scriptsplit: dot failed on out/room-001/entry.dot: still running after 1 s; stopped\n"
         "scriptsplit: dot failed on out/room-002/exit.dot: still running after 1 s; stopped\n"},
        {"missing", "", missing},
    };
    for (const auto& c : cases) {
        for (const bool html : {false, true}) {
            SCOPED_TRACE(std::string(c.why) + (html ? " --html" : ""));
            auto dir = std::make_shared<testsupport::TempDir>();
            dir->write("GAME.001", g.data());
            testsupport::RunOptions options;
            options.env = {{"PATH", stubDot(*dir, c.script).string()}, {"ADVTOOLS_DOT_SECONDS", "1"}};
            std::vector<std::string> args = {"--graph", "GAME.001", "out"};
            if (html) args.insert(args.begin(), "--html");
            const ProgramRun r = testsupport::runIn(dir, PROGRAM_PATH, args, options);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, plain.out);
            EXPECT_EQ(r.err, plain.err + c.warnings);  // the note of the missing index, then the warnings
            EXPECT_EQ(textOf(*r.dir->read("out/scripts.tsv")), textOf(*plain.dir->read("out/scripts.tsv")));
            std::vector<std::string> tree = treeFiles(r);
            std::vector<std::string> expected = withGraphs(treeFiles(plain), false);
            if (html) {
                std::erase_if(tree, [](const std::string& f) { return f.ends_with(".html") || f == "style.css"; });
                const std::string page = textOf(*r.dir->read("out/room-001/entry.html"));
                EXPECT_THAT(page, testing::HasSubstr("<a href=\"entry.dot\">entry.dot</a>; Graphviz's <code>dot "
                                                     "-Tsvg</code> would draw it."));
                EXPECT_THAT(page, testing::Not(testing::HasSubstr(".svg")));
            }
            EXPECT_EQ(tree, expected);
        }
    }
}

TEST(ScriptsplitGraph, AnInterruptWhileThePicturesAreDrawnLeavesOutdirAbsentOrComplete) {
    // Enough scripts for two workers, each starting dot again and again: a signal lands
    // while a .dot is written, while dot draws an .svg, or while the pages are finished.
    GameWriter g = branchingGame();
    for (int room = 3; room <= 6; ++room) {
        g.room(room);
        for (int n = 0; n < 20; ++n) g.local(static_cast<std::uint32_t>(200 + n), stateCode(n));
    }
    const Bytes data = g.data();
    const std::vector<std::string> args = {"--html", "--graph", "G.001", "out"};
    auto referenceDir = std::make_shared<testsupport::TempDir>();
    referenceDir->write("G.001", data);
    const auto start = std::chrono::steady_clock::now();
    const ProgramRun reference = testsupport::runIn(referenceDir, PROGRAM_PATH, args);
    const auto runTime = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    ASSERT_EQ(reference.status, 1) << reference.err;  // the broken script of the game
    const std::vector<std::string> complete = treeFiles(reference);
    ASSERT_EQ(std::count_if(complete.begin(), complete.end(), [](const std::string& f) { return f.ends_with(".dot"); }),
              85);

    const int cutShort = interruptAtRandomMoments(
        PROGRAM_PATH, data, args, 10, runTime.count() * 11 / 10,
        [&](const testsupport::TempDir& dir, int status, const std::vector<std::string>& entries) {
            if (WIFEXITED(status)) {
                EXPECT_EQ(WEXITSTATUS(status), 1);
            }
            if (std::find(entries.begin(), entries.end(), "out") != entries.end()) {
                EXPECT_EQ(entries, (std::vector<std::string>{"G.001", "out"}));
                std::vector<std::string> tree;
                for (const std::string& f : dir.files()) {
                    if (f.rfind("out/", 0) == 0) tree.push_back(f.substr(4));
                }
                EXPECT_EQ(tree, complete);
            } else {
                EXPECT_EQ(entries, (std::vector<std::string>{"G.001"}));
            }
        });
    EXPECT_GT(cutShort, 0);  // the moments reached into the run
}

}  // namespace
}  // namespace scriptsplittest
