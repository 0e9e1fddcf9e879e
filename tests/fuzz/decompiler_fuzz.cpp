// Any bytes as a script file, decompiled in-process under a version and switch set
// picked by the first two bytes:
//
//   byte 0  bits 0-1  version: 0 -6, 1 -7, 2 -8, 3 -6
//           bit 2     -p before the version letter (the Humongous flag stays set)
//           bits 3-5  a container put in front of the rest: 0 none (the rest is a whole
//                     file, tag included), 1 SCRP, 2 LSCR, 3 VERB, 4 ENCD, 5 EXCD, 6-7 none
//           bit 6     -s, the structured mode
//           bit 7     the control-flow graph in DOT instead of the text
//   byte 1  one switch a bit, from bit 0: -o -i -e -f -w -c -x -h
//   rest    the file
//
// The switches go through the program's own command-line parser, so every combination
// it can make is reached and no other. Each input is decompiled twice: the runs must
// agree byte for byte and in their status (0 or 1), which they cannot if one run leaves
// state behind for the next; and the output must end with a full line. The structured
// mode (its pre-pass runs the decoders over the whole script before the printing pass)
// is held to the same.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "decompiler/decompile.h"
#include "decompiler/graph.h"
#include "decompiler/options.h"
#include "decompiler/run_state.h"

namespace {

decompiler::DecoderOptions optionsOf(std::uint8_t picks, std::uint8_t switches) {
    static const char* const versions[] = {"-6", "-7", "-8", "-6"};
    static const char* const letters[] = {"-o", "-i", "-e", "-f", "-w", "-c", "-x", "-h"};
    std::vector<const char*> argv = {"retrace6"};
    if (picks & 4) argv.push_back("-p");
    if (picks & 64) argv.push_back("-s");
    argv.push_back(versions[picks & 3]);
    for (int bit = 0; bit < 8; ++bit) {
        if (switches & (1 << bit)) argv.push_back(letters[bit]);
    }
    argv.push_back("input.scr");
    const auto line = decompiler::parseCommandLine(static_cast<int>(argv.size()), argv.data());
    if (!line) std::abort();  // every set above is a valid command line
    return line->options;
}

std::vector<std::uint8_t> fileOf(std::uint8_t picks, const std::uint8_t* rest, std::size_t size) {
    static const char* const tags[] = {nullptr, "SCRP", "LSCR", "VERB", "ENCD", "EXCD", nullptr, nullptr};
    std::vector<std::uint8_t> file;
    if (const char* tag = tags[(picks >> 3) & 7]) {
        file.assign(tag, tag + 4);
        const std::size_t length = 8 + size;  // never read, written as a real file has it
        for (int i = 3; i >= 0; --i) file.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    }
    file.insert(file.end(), rest, rest + size);
    return file;
}

int decompileTo(std::string& text, const std::vector<std::uint8_t>& file, const decompiler::DecoderOptions& options,
                bool graph) {
    if (graph) return decompiler::decompileGraph(file, options, decompiler::Sink::memory(text)).status;
    return decompiler::decompileScript(file, options, decompiler::Sink::memory(text)).status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const decompiler::DecoderOptions options = optionsOf(data[0], data[1]);
    // An exact-size copy, so that the sanitizer sees any read past the file's end.
    const std::vector<std::uint8_t> file = fileOf(data[0], data + 2, size - 2);

    std::string first;
    std::string second;
    const bool graph = (data[0] & 128) != 0;
    const int firstStatus = decompileTo(first, file, options, graph);
    const int secondStatus = decompileTo(second, file, options, graph);
    if (firstStatus != 0 && firstStatus != 1) std::abort();
    if (firstStatus != secondStatus || first != second) std::abort();
    if (first.empty() || first.back() != '\n') std::abort();
    // A graph ends with its closing brace, whatever stopped the decoding.
    if (graph && first.compare(first.size() - 2, 2, "}\n") != 0) std::abort();
    // The entry point leaves nothing behind: no nodes held, no blocks open, no plan.
    if (decompiler::run.stack.count != 0 || decompiler::run.blocks.count != 0) std::abort();
    if (!decompiler::run.structure.instructions.empty() || !decompiler::run.structure.ternaries.empty()) std::abort();
    return 0;
}
