#pragma once
// A script's control-flow graph in Graphviz's DOT language.
//
// One node per basic block, labelled with the lines the text output prints for its
// instructions (left-aligned, offsets kept; structured where the options say so); an
// entry node (for a version-6 or 7 VERB block one per event, for a version-8 one one per
// verb) and an end node. Edges for falling through, jumps and both sides of a branch
// ("true" and "false" as the printed condition reads), back edges dashed; a stop
// instruction's block goes to the end node. Where the text output stops, the graph holds
// what was decoded up to there and a node that says why. Every label is escaped, so
// that any message text stays valid DOT and draws as itself.
#include <cstdint>
#include <span>

#include "decompiler/decompile.h"
#include "decompiler/options.h"
#include "decompiler/output.h"

namespace decompiler {

// Prints the graph of one script block into `sink`; the status is the text output's.
RunResult decompileGraph(std::span<const std::uint8_t> bytes, const DecoderOptions& options, Sink sink);

}  // namespace decompiler
