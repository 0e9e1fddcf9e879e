#pragma once
// scriptsplit interrupted at random moments, as a terminal or a kill would do it: the
// rounds shared by the tests that check what an interrupt leaves in the folder.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/run_program.h"

namespace scriptsplittest {

// Every entry directly in `dir`, folders and hidden names included.
inline std::vector<std::string> entriesOf(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// `rounds` runs of `program` with `args` in a new folder holding only G.001 (`data`),
// each sent SIGTERM or SIGINT, to its whole group or to it alone, after a random delay
// of up to `maxDelayUs`. Each round checks that no process of the group is left and
// hands `check` the folder, the wait status and the folder's entries (without the
// starter's own run.out). Returns how many runs the signal cut short.
inline int interruptAtRandomMoments(const std::string& program, const testsupport::Bytes& data,
                                    const std::vector<std::string>& args, int rounds, long maxDelayUs,
                                    const std::function<void(const testsupport::TempDir&, int status,
                                                             const std::vector<std::string>& entries)>& check) {
    std::mt19937 random(20261225);
    std::uniform_int_distribution<long> moment(0, std::max<long>(maxDelayUs, 2000));
    int cutShort = 0;
    for (int round = 0; round < rounds; ++round) {
        const int signal = round % 3 == 0 ? SIGTERM : SIGINT;
        const bool wholeGroup = round % 2 == 0;  // as a terminal sends Ctrl-C, or a kill of the one process
        const long delay = moment(random);
        SCOPED_TRACE("signal " + std::to_string(signal) + (wholeGroup ? " to the group" : " to the process") +
                     " after " + std::to_string(delay) + " us");
        testsupport::TempDir dir;
        dir.write("G.001", data);
        const auto run = testsupport::startInOwnGroup(program, args, dir.path().string(), {}, "run.out");
        usleep(static_cast<useconds_t>(delay));
        kill(wholeGroup ? -run.pid : run.pid, signal);
        int status = 0;
        EXPECT_EQ(waitpid(run.pid, &status, 0), run.pid);
        // No worker (and no child of one) left behind.
        for (int i = 0; i < 500 && kill(-run.pid, 0) == 0; ++i) usleep(10000);
        EXPECT_NE(kill(-run.pid, 0), 0);
        // run.out is made by the test's own starter, which a very early signal may beat.
        std::vector<std::string> entries = entriesOf(dir.path());
        std::erase(entries, "run.out");
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), signal);
            ++cutShort;
        }
        check(dir, status, entries);
    }
    return cutShort;
}

}  // namespace scriptsplittest
