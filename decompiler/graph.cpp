#include "decompiler/graph.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "decompiler/container.h"
#include "decompiler/decode_loop.h"
#include "decompiler/run_state.h"

namespace decompiler {
namespace {

// Where decoding starts: the first instruction, and each entry of a VERB block.
struct Entry {
    std::string name;   // the node's name
    std::string label;  // what it shows
    std::int32_t offset;
};

std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
}

// The entries of a VERB block, as script offsets (as the container lists them).
std::vector<Entry> verbEntries(std::span<const std::uint8_t> block, const DecoderOptions& options) {
    std::vector<Entry> entries;
    if (block.size() < 9 || std::string_view(reinterpret_cast<const char*>(block.data()), 4) != "VERB") return entries;
    char text[48];
    if (options.version == ScriptVersion::V8) {
        std::size_t at = 8;
        std::vector<std::pair<std::int32_t, std::uint32_t>> verbs;
        while (at + 4 <= block.size() && le32(block, at) != 0) {
            if (at + 8 > block.size()) break;
            verbs.emplace_back(static_cast<std::int32_t>(le32(block, at)), le32(block, at + 4));
            at += 8;
        }
        const auto length = static_cast<std::uint32_t>(at + 4 - 8);
        for (const auto& [verb, offset] : verbs) {
            std::snprintf(text, sizeof text, "verb %d", verb);
            entries.push_back({"verb_" + std::to_string(entries.size()), text, static_cast<std::int32_t>(offset - length)});
        }
        return entries;
    }
    for (std::size_t at = 8; at + 2 < block.size() && block[at] != 0; at += 3) {
        std::snprintf(text, sizeof text, "event %X", block[at]);
        entries.push_back({"event_" + std::to_string(entries.size()), text, block[at + 1] | block[at + 2] << 8});
    }
    return entries;
}

// A label's text as a DOT string that draws as itself: quotes and backslashes escaped
// (so none of Graphviz's own escapes such as \N, \G or \l is formed), line ends as \l
// (left-aligned lines), and as character references the characters that Graphviz reads
// as markup (&, <, >, braces and bars), bytes from 0x80 (Latin-1) and control bytes.
void appendLabel(std::string& out, std::string_view text) {
    out += '"';
    char ref[16];
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\l"; break;
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '{': out += "&#123;"; break;
            case '}': out += "&#125;"; break;
            case '|': out += "&#124;"; break;
            default:
                if (b >= 0x80) {
                    std::snprintf(ref, sizeof ref, "&#%u;", b);
                    out += ref;
                } else if (b < 0x20 || b == 0x7F) {
                    // Drawn as its code, \xHH, the backslash itself a reference.
                    std::snprintf(ref, sizeof ref, "&#92;x%02X", b);
                    out += ref;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

std::string blockName(std::int32_t offset) {
    char name[24];
    std::snprintf(name, sizeof name, "b%04X", static_cast<unsigned>(offset));
    return name;
}

// "true" for the side of a branch where the printed condition holds. An if, while or
// else-if head and a case label hold on the side that runs on (the block); a raw "if
// (...) jump", "if (C) break", "if (C) continue" and "} while (C)" hold where the branch
// goes; "unless (...) jump" holds where it runs on.
bool holdsWhereItGoes(std::string_view lastLine) {
    std::string_view line = lastLine;
    if (line.starts_with('[') && line.find("] ") != std::string_view::npos) line = line.substr(line.find("] ") + 2);
    if (line.size() >= 5 && line[0] == '(' && line.substr(3, 2) == ") ") line = line.substr(5);
    line = line.substr(std::min(line.find_first_not_of(' '), line.size()));
    const auto ends = [&line](std::string_view s) { return line.size() >= s.size() && line.substr(line.size() - s.size()) == s; };
    if (line.starts_with("} while (")) return true;
    if (line.starts_with("if (") && (ends(") break") || ends(") continue") || line.find(") jump ") != std::string_view::npos)) {
        return true;
    }
    return false;
}

struct Graph {
    std::span<const std::uint8_t> bytes;
    DecoderOptions options;
};
Graph graphRun;

void decodeForGraph() {
    openContainerOrStop();
    run.output.flush();
    Structure& s = run.structure;
    s.marks.push_back({-1, run.output.sink().text()->size()});  // the header ends here
    // The plain mode needs the instructions too; the structured loop finds them itself.
    if (!run.options.structured) scanInstructions();
    decodeLoop();
    reportLeftovers();
}

}  // namespace

RunResult decompileGraph(std::span<const std::uint8_t> bytes, const DecoderOptions& options, Sink sink) {
    std::string text;
    resetRun(options, Sink::memory(text));
    run.cursor.data = bytes.data();
    run.cursor.size = bytes.size() < maxScriptBytes ? bytes.size() : maxScriptBytes;
    Structure& s = run.structure;
    s.marking = true;
    s.keepPlan = true;
    const std::optional<int> stopped = runCatchingStops(decodeForGraph);
    run.output.flush();
    const int status = stopped.value_or(0);

    // The blocks: a leader at every entry, every target and after every edge or stop.
    const std::vector<Instruction> instructions = s.instructions;
    const std::vector<Structure::Mark> marks = s.marks;
    s.keepPlan = false;
    keepPlanStorage();
    resetRun(options, Sink::discard());

    std::vector<Entry> entries = verbEntries(bytes.first(std::min(bytes.size(), maxScriptBytes)), options);
    // Instructions whose text was printed, and where each one's text starts.
    std::size_t headerEnd = 0;
    std::vector<std::size_t> startOf, endOf;
    std::vector<const Instruction*> printed;
    {
        std::size_t m = 0;
        if (!marks.empty() && marks[0].offset == -1) headerEnd = marks[m++].end;
        std::size_t previous = headerEnd;
        for (const Instruction& ins : instructions) {
            if (m >= marks.size() || marks[m].offset != ins.offset) break;
            printed.push_back(&ins);
            startOf.push_back(previous);
            endOf.push_back(marks[m].end);
            previous = marks[m].end;
            ++m;
        }
    }
    const std::size_t tailStart = printed.empty() ? headerEnd : endOf.back();
    const std::string_view all(text);
    const std::string_view header = all.substr(0, std::min(headerEnd, all.size()));
    const std::string_view tail = all.substr(std::min(tailStart, all.size()));
    const bool ended = stopped == std::nullopt;

    const auto indexOf = [&printed](std::int64_t offset) -> std::int32_t {
        const auto it = std::lower_bound(printed.begin(), printed.end(), offset,
                                         [](const Instruction* i, std::int64_t o) { return i->offset < o; });
        return it != printed.end() && (*it)->offset == offset ? static_cast<std::int32_t>(it - printed.begin()) : -1;
    };
    std::vector<bool> leader(printed.size(), false);
    if (!printed.empty()) leader[0] = true;
    for (const Entry& e : entries) {
        if (const std::int32_t i = indexOf(e.offset); i >= 0) leader[static_cast<std::size_t>(i)] = true;
    }
    for (std::size_t i = 0; i < printed.size(); ++i) {
        const Instruction& ins = *printed[i];
        if (ins.kind != FlowKind::Other || ins.endsFlow) {
            if (i + 1 < printed.size()) leader[i + 1] = true;
        }
        if (ins.kind != FlowKind::Other) {
            if (const std::int32_t t = indexOf(ins.target); t >= 0) leader[static_cast<std::size_t>(t)] = true;
        }
    }

    std::string dot = "digraph script {\n  node [shape=box, fontname=\"monospace\"];\n";
    const auto node = [&dot](const std::string& name, std::string_view label, std::string_view shape) {
        dot += "  " + name + " [";
        if (!shape.empty()) dot += "shape=" + std::string(shape) + ", ";
        dot += "label=";
        appendLabel(dot, label);
        dot += "];\n";
    };
    const auto edge = [&dot](const std::string& from, const std::string& to, std::string_view label, bool back) {
        dot += "  " + from + " -> " + to;
        if (!label.empty() || back) {
            dot += " [";
            if (!label.empty()) dot += "label=\"" + std::string(label) + "\"";
            if (back) dot += std::string(label.empty() ? "" : ", ") + "style=dashed";
            dot += "]";
        }
        dot += ";\n";
    };

    // The entry nodes: the first instruction's, with the block's header lines, and one
    // per entry of a VERB block.
    const std::string firstBlock = printed.empty() ? std::string() : blockName(printed[0]->offset);
    node("entry", "entry\n" + std::string(header), "oval");
    const std::string afterLast = ended ? "end" : "stop";
    if (printed.empty()) edge("entry", afterLast, "", false);
    else edge("entry", firstBlock, "", false);
    for (const Entry& e : entries) {
        node(e.name, e.label, "oval");
        if (const std::int32_t i = indexOf(e.offset); i >= 0) edge(e.name, blockName(e.offset), "", false);
    }

    for (std::size_t first = 0; first < printed.size();) {
        std::size_t last = first;
        while (last + 1 < printed.size() && !leader[last + 1]) ++last;
        const Instruction& end = *printed[last];
        const std::string name = blockName(printed[first]->offset);
        const std::string_view lines = all.substr(startOf[first], endOf[last] - startOf[first]);
        node(name, lines, "");
        const std::string next = last + 1 < printed.size() ? blockName(printed[last + 1]->offset) : afterLast;
        const auto to = [&](std::int64_t offset) {
            const std::int32_t t = indexOf(offset);
            return t >= 0 ? blockName(static_cast<std::int32_t>(offset)) : std::string("end");
        };
        const bool back = end.target <= end.offset;
        // The last line the block printed decides which side of a branch is "true".
        std::string_view lastLine = lines;
        if (!lastLine.empty() && lastLine.back() == '\n') lastLine.remove_suffix(1);
        lastLine = lastLine.substr(lastLine.rfind('\n') == std::string_view::npos ? 0 : lastLine.rfind('\n') + 1);
        if (end.kind == FlowKind::Jump) {
            edge(name, to(end.target), "", back);
        } else if (end.kind != FlowKind::Other) {
            const bool goesWhenHolds = holdsWhereItGoes(lastLine);
            edge(name, to(end.target), goesWhenHolds ? "true" : "false", back);
            edge(name, next, goesWhenHolds ? "false" : "true", false);
        } else if (end.endsFlow) {
            edge(name, "end", "", false);
        } else {
            edge(name, next, "", false);
        }
        first = last + 1;
    }

    if (ended) {
        node("end", tail, "oval");
    } else {
        node("end", "end", "oval");
        node("stop", tail, "octagon");
    }
    dot += "}\n";

    // Handed to the caller's sink whole, through a run's output as every text is.
    resetRun(options, sink);
    run.output.write(dot);
    run.output.flush();
    const RunResult result{status, run.output.writeError()};
    resetRun(options, Sink::discard());
    return result;
}

}  // namespace decompiler
