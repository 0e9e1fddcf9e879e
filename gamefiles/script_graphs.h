#pragma once
// The pictures of a run with --graph: beside each script's .txt its control-flow graph
// in the DOT language (NAME.dot, as retrace6 --graph prints it), and, where Graphviz's
// dot is on the search path, that graph drawn (NAME.svg). Drawn in the worker that
// decodes the script, by dot started directly (no shell), reading the .dot and writing
// the .svg, and stopped once it runs past the time limit. A dot that fails, hangs or
// is missing never fails the run: the script's PictureNote says why, the .svg is
// removed again, and the .dot stays.
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "decompiler/options.h"
#include "gamefiles/decode_pool.h"

namespace gamefiles {

// The seconds dot is given to draw one graph: 20, or, for the tests that make dot hang,
// the whole seconds in the environment variable ADVTOOLS_DOT_SECONDS.
long long dotTimeLimitMs();

class ScriptGraphs final : public ScriptExtras {
public:
    // `names` by script in the order of the pending list, without extension; `draw`:
    // dot is on the search path, so the .svg files are drawn.
    ScriptGraphs(std::vector<std::string> names, const decompiler::DecoderOptions& options, bool draw);
    ~ScriptGraphs() override;
    ScriptGraphs(const ScriptGraphs&) = delete;
    ScriptGraphs& operator=(const ScriptGraphs&) = delete;

    // Writes script `index`'s .dot into `folderFd` and draws its .svg; `drawn` tells
    // whether the .svg is there. False, errno set, when the .dot or the .svg could not
    // be written (`failedExtension` says which), with nothing of the two left.
    bool draw(std::size_t index, int folderFd, Bytes block, PictureNote& picture, bool& drawn,
              const char*& failedExtension);

    bool write(std::size_t index, int folderFd, Bytes block, std::string_view text, int status,
               std::span<const std::int32_t> started, PictureNote& picture, const char*& failedExtension) override;
    std::span<const char* const> extensions() const override;

private:
    std::vector<std::string> names_;
    decompiler::DecoderOptions options_;
    bool draw_;
    long long limitMs_;
    std::string graph_;  // kept from script to script in a worker
    std::string fileName_;
    int nullFd_ = -1;    // dot's standard error
};

}  // namespace gamefiles
