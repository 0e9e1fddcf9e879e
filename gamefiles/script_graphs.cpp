/*
 * Writes a script's control-flow graph as a .dot file and, if asked, has a child process turn it
 * into an .svg. The graph goes to disk first, and that file is then opened again as the child's
 * input. Failing to create either file fails the call; whatever goes wrong after that is only
 * noted in the picture, and the .dot stays. The graph buffer and the descriptor for /dev/null are
 * kept between scripts.
 */
#include "gamefiles/script_graphs.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/child.h"
#include "common/files.h"
#include "common/interrupt.h"
#include "decompiler/graph.h"
#include "gamefiles/output_tree.h"

namespace gamefiles {
namespace {

constexpr const char* graphExtensions[] = {".dot", ".svg"};

}  // namespace

long long dotTimeLimitMs() {
    if (const char* text = std::getenv("ADVTOOLS_DOT_SECONDS"); text != nullptr && *text != '\0') {
        char* end = nullptr;
        const long seconds = std::strtol(text, &end, 10);
        // The whole text must be a number from 1 to 3600: "90" gives 90000 ms, while "0", "5s" or
        // "3601" leaves the default.
        if (*end == '\0' && seconds > 0 && seconds <= 3600) return seconds * 1000LL;
    }
    return 20 * 1000LL;
}

ScriptGraphs::ScriptGraphs(std::vector<std::string> names, const decompiler::DecoderOptions& options, bool draw)
    : names_(std::move(names)), options_(options), draw_(draw), limitMs_(dotTimeLimitMs()) {}

ScriptGraphs::~ScriptGraphs() {
    if (nullFd_ >= 0) ::close(nullFd_);
}

std::span<const char* const> ScriptGraphs::extensions() const { return graphExtensions; }

bool ScriptGraphs::write(std::size_t index, int folderFd, Bytes block, std::string_view, int,
                         std::span<const std::int32_t>, PictureNote& picture, const char*& failedExtension) {
    bool drawn = false;
    return draw(index, folderFd, block, picture, drawn, failedExtension);
}

bool ScriptGraphs::draw(std::size_t index, int folderFd, Bytes block, PictureNote& picture, bool& drawn,
                        const char*& failedExtension) {
    drawn = false;
    picture = {};
    graph_.clear();
    decompiler::decompileGraph(block, options_, decompiler::Sink::memory(graph_));
    fileName_ = names_[index] + ".dot";
    // A copy, because fileName_ is turned into the .svg name below while the .dot name is still
    // needed.
    const std::string dotName = fileName_;
    if (!OutputTree::writeFile(folderFd, dotName, {reinterpret_cast<const std::uint8_t*>(graph_.data()), graph_.size()})) {
        failedExtension = ".dot";
        return false;
    }
    if (!draw_) return true;

    fileName_.replace(fileName_.size() - 3, 3, "svg");
    common::CreatedFile svg;
    if (!common::createExclusive(folderFd, fileName_.c_str(), svg)) {
        // Saved because unlinkat may change errno, and the caller is to see why the .svg could not
        // be created.
        const int failure = errno;
        ::unlinkat(folderFd, dotName.c_str(), 0);
        failedExtension = ".svg";
        errno = failure;
        return false;
    }
    // Opened on the first drawing and closed by the destructor; after a failure the next script
    // tries again.
    if (nullFd_ < 0) nullFd_ = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const int input = ::openat(folderFd, dotName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (input < 0) {
        picture = {PictureNote::Kind::CannotWrite, errno};
    } else {
        static const std::string words[] = {"dot", "-Tsvg"};
        common::ChildProcess child;
        const common::SpawnResult started = common::spawnChild(words, nullptr, svg.fd, nullFd_, child, input);
        ::close(input);
        if (!started.started()) {
            picture = {PictureNote::Kind::CannotStart, started.error};
        } else {
            int waitStatus = 0;
            // A dot still running at the limit is stopped before its output is closed and removed
            // below.
            if (!common::waitChildFor(child, limitMs_, waitStatus)) {
                common::stopChild(child);
                picture = {PictureNote::Kind::TimedOut, static_cast<int>(limitMs_ / 1000)};
            } else if (WIFSIGNALED(waitStatus)) {
                picture = {PictureNote::Kind::Signal, WTERMSIG(waitStatus)};
            } else if (!WIFEXITED(waitStatus) || WEXITSTATUS(waitStatus) != 0) {
                picture = {PictureNote::Kind::Exit, WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1};
            }
        }
    }
    // Closing can report a late write error; it is noted only when nothing went wrong earlier, so
    // the first cause is kept.
    if (::close(svg.fd) != 0 && picture.kind == PictureNote::Kind::None) picture = {PictureNote::Kind::CannotWrite, errno};
    drawn = picture.kind == PictureNote::Kind::None;
    // A failed dot may have left part of a picture, so the file goes before its clean-up entry is
    // dropped.
    if (!drawn) ::unlinkat(folderFd, fileName_.c_str(), 0);
    common::dropCleanup(svg.cleanup);
    return true;
}

}  // namespace gamefiles
