// scriptsplit: writes every script of a game's data file into a new folder, each cut
// out whole and decompiled as retrace6 prints it.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>

#include "common/standard_streams.h"
#include "gamefiles/command_line.h"
#include "gamefiles/split.h"

namespace {

int run(int argc, char** argv) {
    const auto parsed = gamefiles::parseSplitCommand(argc, argv);
    switch (parsed.action) {
        case gamefiles::ParsedCommand::Action::Help: std::fputs(gamefiles::usageText, stdout); return 0;
        case gamefiles::ParsedCommand::Action::Version: std::puts("scriptsplit " ADVTOOLS_VERSION); return 0;
        case gamefiles::ParsedCommand::Action::Usage: std::fputs(gamefiles::usageText, stderr); return 2;
        case gamefiles::ParsedCommand::Action::Split: break;
    }
    return gamefiles::runSplit(parsed.command);
}

}  // namespace

int main(int argc, char** argv) {
    common::holdClosedStandardDescriptors();
    const int status = run(argc, argv);
    return common::finishStandardOutput() ? status : 1;
}
