// The worker processes that write the scripts, met as users meet them: a worker killed
// by the out-of-memory killer, the whole run interrupted from the terminal, the run
// itself killed. The runs are of the benchmark's game, long enough to be caught at work.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "split_check.h"

namespace scriptsplittest {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

// Every regular file below `root`, by its path from there, with its bytes.
std::map<std::string, testsupport::Bytes> treeOf(const fs::path& root) {
    std::map<std::string, testsupport::Bytes> files;
    if (!fs::exists(root)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = *testsupport::readFile(entry.path());
    }
    return files;
}

// The game, and what an undisturbed run of it leaves, made once for every test here.
struct Reference {
    std::shared_ptr<TempDir> dir = std::make_shared<TempDir>();
    ProgramRun run;
    std::map<std::string, testsupport::Bytes> tree;
};
const Reference& reference() {
    static const Reference* made = [] {
        auto* r = new Reference;
        fs::create_directory(r->dir->path() / "blocks");
        const ProgramRun game = testsupport::runIn(r->dir, MAKE_EXAMPLE_GAME_PATH, {".", "1500"});
        EXPECT_EQ(game.status, 0) << game.err;
        r->run = testsupport::runIn(r->dir, PROGRAM_PATH, {"BENCH.001", "out"});
        EXPECT_EQ(r->run.status, 0) << r->run.err;
        r->tree = treeOf(r->dir->path() / "out");
        return r;
    }();
    return *made;
}

// A fresh folder holding the game's data and index files.
std::shared_ptr<TempDir> gameFolder() {
    auto dir = std::make_shared<TempDir>();
    for (const char* name : {"BENCH.000", "BENCH.001"}) fs::copy_file(reference().dir->path() / name, dir->path() / name);
    return dir;
}

// The processes `pid` started, as the kernel lists them.
std::vector<pid_t> childrenOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<pid_t> children;
    for (pid_t child; in >> child;) children.push_back(child);
    return children;
}
// The process's state letter from /proc ('R', 'S', 'T' stopped, 'Z' ended), 0 when gone.
char stateOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '\0';
}
bool running(pid_t pid) {
    const char state = stateOf(pid);
    return state != '\0' && state != 'Z';
}
// Waits up to a few seconds for `pid` to start its workers.
std::vector<pid_t> workersOf(pid_t pid) {
    for (int i = 0; i < 5000; ++i) {
        if (auto children = childrenOf(pid); !children.empty()) return children;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return {};
}

int waitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

TEST(DecodePool, AWorkerKilledPartWayChangesNothingInTheTree) {
    // The share of a killed worker is done again; what the worker left of it (a .txt
    // cut short, a .scr without its .txt) must not make that fail with "File exists",
    // nor stay behind as it was.
    const Reference& ref = reference();
    for (const int delayMs : {0, 2, 10, 40}) {
        SCOPED_TRACE(delayMs);
        auto dir = gameFolder();
        const auto run = testsupport::startInOwnGroup(PROGRAM_PATH, {"BENCH.001", "out"}, dir->path().string());
        const auto workers = workersOf(run.pid);
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        bool killed = false;
        if (!workers.empty() && running(workers.back())) killed = kill(workers.back(), SIGKILL) == 0;
        const std::string out = testsupport::readAll(run.out), err = testsupport::readAll(run.err);
        const int status = waitFor(run.pid);
        if (!killed) continue;  // the run was done before it could be caught
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << err;
        EXPECT_EQ(out, ref.run.out);
        EXPECT_EQ(err, ref.run.err);
        EXPECT_TRUE(treeOf(dir->path() / "out") == ref.tree);
    }
}

TEST(DecodePool, AFileSizeLimitStopsEveryWorkerWithNoCutFile) {
    // Every worker meets the limit (ulimit -f, SIGXFSZ left as the shell has it) at its
    // first large .txt: each must remove that file and stop, and the one line must name
    // the first such script in file order by its cause, never "File exists" from a share
    // done again over a worker's leftovers.
    const Reference& ref = reference();
    auto dir = gameFolder();
    const ProgramRun r = testsupport::runIn(dir, "/bin/sh", {"-c", std::string("ulimit -f 40; exec '") + PROGRAM_PATH + "' BENCH.001 out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(": File too large\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("File exists"), std::string::npos) << r.err;
    for (const auto& [name, bytes] : treeOf(dir->path() / "out")) {
        const auto whole = ref.tree.find(name);
        ASSERT_NE(whole, ref.tree.end()) << name;
        EXPECT_TRUE(bytes == whole->second) << name << " is cut";
    }
    EXPECT_FALSE(dir->exists("out/scripts.tsv"));
}

// True once no process of the group `pgid` is left, within a few seconds.
bool groupGone(pid_t pgid) {
    for (int i = 0; i < 3000; ++i) {
        while (waitpid(-pgid, nullptr, WNOHANG) > 0) {  // workers handed to this process, if any
        }
        if (kill(-pgid, 0) != 0 && errno == ESRCH) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST(DecodePool, AnInterruptFromTheTerminalLeavesOnlyWholeFiles) {
    // The signal goes to the whole process group, workers included, as a terminal sends
    // it. A file a worker had created but not finished (an empty or cut .txt or .scr)
    // must go with it; what stays must be whole; scripts.tsv never stays.
    const Reference& ref = reference();
    std::uint32_t seed = 7;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        for (int round = 0; round < 4; ++round) {
            seed = seed * 1664525u + 1013904223u;
            const int delayUs = static_cast<int>(seed >> 8) % 60000;
            SCOPED_TRACE(std::to_string(signal) + " after " + std::to_string(delayUs) + " us");
            auto dir = gameFolder();
            const auto run = testsupport::startInOwnGroup(PROGRAM_PATH, {"BENCH.001", "out"}, dir->path().string());
            workersOf(run.pid);
            std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
            kill(-run.pid, signal);
            testsupport::readAll(run.out);
            testsupport::readAll(run.err);
            const int status = waitFor(run.pid);
            EXPECT_TRUE(groupGone(run.pid));
            const auto left = treeOf(dir->path() / "out");
            if (WIFEXITED(status)) {  // done before the signal came
                EXPECT_EQ(WEXITSTATUS(status), 0);
                EXPECT_TRUE(left == ref.tree);
                continue;
            }
            EXPECT_EQ(WTERMSIG(status), signal);
            EXPECT_EQ(left.count("scripts.tsv"), 0u);
            for (const auto& [name, bytes] : left) {
                const auto whole = ref.tree.find(name);
                ASSERT_NE(whole, ref.tree.end()) << name;
                EXPECT_TRUE(bytes == whole->second) << name << " is cut: " << bytes.size() << " of "
                                                   << whole->second.size() << " bytes";
            }
        }
    }
}

std::size_t filesBelow(const fs::path& root) {
    std::size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) count += entry.is_regular_file() ? 1 : 0;
    return count;
}
bool stopped(pid_t pid) {
    const char state = stateOf(pid);
    return state == '\0' || state == 'T';
}

TEST(DecodePool, WorkersDieWithTheRunWhenItIsKilled) {
    // A run killed outright (SIGKILL: no clean-up of its own runs) must not leave its
    // workers writing into the tree behind it. The whole group is stopped first, so the
    // workers cannot finish meanwhile: once let go, not one more file may appear. This
    // process takes the orphaned workers: a group left with no parent outside it would
    // be sent SIGHUP by the kernel, which would end them whatever they do themselves.
    reference();
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    auto dir = gameFolder();
    const auto run = testsupport::startInOwnGroup(PROGRAM_PATH, {"BENCH.001", "out"}, dir->path().string());
    const auto workers = workersOf(run.pid);
    ASSERT_FALSE(workers.empty());
    kill(-run.pid, SIGSTOP);
    for (int i = 0; i < 2000 && !std::all_of(workers.begin(), workers.end(), stopped); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::size_t before = filesBelow(dir->path());
    kill(run.pid, SIGKILL);
    waitFor(run.pid);
    kill(-run.pid, SIGCONT);
    EXPECT_TRUE(groupGone(run.pid));
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    EXPECT_LE(filesBelow(dir->path()), before);
    close(run.out);
    close(run.err);
}

}  // namespace
}  // namespace scriptsplittest
