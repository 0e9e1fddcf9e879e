// The control-flow graph in DOT: blocks, edges and labels read back as a graph, labels
// that stay valid whatever a message holds, stops, and every graph of the example game
// drawn by the real `dot`.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "capture.h"
#include "example_game.h"
#include "decompiler/graph.h"
#include "support/run_program.h"
#include "support/script_writer.h"

namespace retrace6test {
namespace {

// The graph as DOT states it: nodes with their labels (DOT's escapes undone, \l as a line
// end) and edges with their labels and styles.
struct Dot {
    // Keyed by node name, so nodeWith searches in name order and returns the first match. The text
    // given to it should occur in one label only.
    std::map<std::string, std::string> labels;
    struct Edge {
        std::string from, to, label;
        bool dashed;
    };
    std::vector<Edge> edges;
    // All four parts must match exactly, so leaving out the last two arguments asserts an edge
    // with no label and a line that is not dashed.
    bool has(const std::string& from, const std::string& to, const std::string& label = "", bool dashed = false) const {
        for (const Edge& e : edges) {
            if (e.from == from && e.to == to && e.label == label && e.dashed == dashed) return true;
        }
        return false;
    }
    // The node whose label holds `text`.
    std::string nodeWith(const std::string& text) const {
        for (const auto& [name, label] : labels) {
            if (label.find(text) != std::string::npos) return name;
        }
        // No node is expected to carry this name, so a failed search makes a later has() return
        // false and the test fails there.
        return "?";
    }
};

std::string unescape(const std::string& quoted) {
    std::string out;
    // The bounds skip the quotes at both ends, which the caller must leave in place.
    for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
        if (quoted[i] == '\\' && i + 2 < quoted.size()) {
            const char c = quoted[++i];
            // `\l` ends a line in DOT, and any other escaped character stands for itself, which
            // covers quotes and backslashes.
            out += c == 'l' ? '\n' : c;
        } else if (quoted[i] == '&') {  // a character reference, as Graphviz reads it
            const std::size_t end = quoted.find(';', i);
            const std::string name = quoted.substr(i + 1, end - i - 1);
            if (name == "amp") out += '&';
            else if (name == "lt") out += '<';
            else if (name == "gt") out += '>';
            else out += static_cast<char>(std::stoi(name.substr(1)));  // "#NNN"
            // This leaves i on the semicolon, and the loop's own increment steps past it. For
            // "&#233;" the name is "#233", which gives the single byte 0xE9.
            i = end;
        } else {
            out += quoted[i];
        }
    }
    return out;
}

// The value of `key=` in an attribute list, quoted or not.
std::string attribute(const std::string& list, const std::string& key) {
    const std::size_t at = list.find(key + "=");
    if (at == std::string::npos) return "";
    std::size_t from = at + key.size() + 1;
    // A quoted value may contain commas, brackets and escaped quotes. The scan therefore steps
    // over a backslash together with the character after it, so `\"` does not end the value.
    if (list[from] == '"') {
        std::size_t end = from + 1;
        while (end < list.size() && list[end] != '"') end += list[end] == '\\' ? 2 : 1;
        return unescape(list.substr(from, end - from + 1));
    }
    // An unquoted value runs up to the next comma or closing bracket, so "style=dashed]" gives
    // "dashed".
    return list.substr(from, list.find_first_of(",]", from) - from);
}

Dot parse(const std::string& text) {
    Dot dot;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t nl = text.find('\n', at);
        const std::string line = text.substr(at, nl - at);
        at = nl + 1;
        // Only statements indented by two spaces describe the graph. This passes over the
        // unindented lines and the defaults set for all nodes.
        if (line.rfind("  ", 0) != 0 || line.rfind("  node ", 0) == 0) continue;
        const std::size_t bracket = line.find(" [");
        // A statement with no attribute list loses its last character, the one that ends it: "  a
        // -> b;" gives "a -> b". With a list, the head stops before the space and bracket.
        const std::string head = line.substr(2, (bracket == std::string::npos ? line.size() - 1 : bracket) - 2);
        const std::string list = bracket == std::string::npos ? "" : line.substr(bracket);
        const std::size_t arrow = head.find(" -> ");
        // An arrow in the head makes the statement an edge. Only the head is searched, so an arrow
        // inside a label cannot turn a node into one.
        if (arrow != std::string::npos) {
            dot.edges.push_back({head.substr(0, arrow), head.substr(arrow + 4), attribute(list, "label"),
                                 attribute(list, "style") == "dashed"});
        } else {
            dot.labels[head] = attribute(list, "label");
        }
    }
    return dot;
}

std::string graphOf(const Bytes& file, const std::string& switchText, int* status = nullptr) {
    std::string text;
    const int s = decompiler::decompileGraph(file, switches(switchText), decompiler::Sink::memory(text)).status;
    if (status != nullptr) *status = s;
    return text;
}

// The real dot: the SVG it draws, or "" when it refuses the graph.
std::string drawn(const std::string& dotText) {
    const auto r = testsupport::runProgram("/usr/bin/dot", {"-Tsvg", "g.dot"}, {{"g.dot", std::string_view(dotText)}});
    // Any message on the error stream counts as a refusal too, so a graph that draws with a
    // warning still fails.
    return r.status == 0 && r.err.empty() ? r.out : "";
}

TEST(Graph, IfElseAndWhileAsBlocksAndEdges) {
    ScriptWriter s;
    auto elsePart = s.label(), done = s.label(), exit = s.label();
    // The conditional jump goes to the else part, so the branch taken is the "false" edge and
    // falling through is the "true" one.
    s.pushVar(6).pushByte(3).binop("==").jumpUnless(elsePart).pushByte(1).setVar(7).jump(done);
    s.place(elsePart).pushByte(2).setVar(7).place(done);
    // The else part ends where the loop's test begins, so the jump over the else part and the fall
    // out of it meet in the same block, and the jump back at the end of the loop body lands there
    // as well.
    auto head = s.here();
    s.pushVar(6).pushByte(10).binop("<").jumpUnless(exit).incVar(6).jump(head).place(exit);
    s.call(0x65, "stopObjectCodeA");
    int status = -1;
    const Dot g = parse(graphOf(scrp(s), "-6 -x -c", &status));
    EXPECT_EQ(status, 0);
    const std::string test = g.nodeWith("if (var6 == 3) {"), then = g.nodeWith("var7 = 1"), other = g.nodeWith("var7 = 2");
    const std::string loop = g.nodeWith("while (var6 < 10) {"), body = g.nodeWith("var6 += 1"), stop = g.nodeWith("stopObjectCodeA()");
    EXPECT_TRUE(g.has("entry", test));
    EXPECT_TRUE(g.has(test, then, "true"));
    EXPECT_TRUE(g.has(test, other, "false"));
    EXPECT_TRUE(g.has(then, loop));  // the jump over the else part
    EXPECT_TRUE(g.has(other, loop));  // falling through
    EXPECT_TRUE(g.has(loop, body, "true"));
    EXPECT_TRUE(g.has(loop, stop, "false"));
    EXPECT_TRUE(g.has(body, loop, "", true)) << "the jump back is dashed";
    EXPECT_TRUE(g.has(stop, "end"));
    EXPECT_EQ(g.labels.at("end"), "END\n");
    EXPECT_EQ(g.labels.at(test), "if (var6 == 3) {\n");
    EXPECT_NE(drawn(graphOf(scrp(s), "-6")), "");
}

TEST(Graph, StructuredShapesKeepTheirSidesAndBackEdges) {
    // do { var6 += 1; if (var9) continue; if (localvar8) break } while (var6 < 3), then a switch.
    ScriptWriter s;
    auto head = s.here(), condition = s.label(), exit = s.label();
    // The first jump lands on the loop's own test, which makes it a continue. The second lands
    // behind the loop, which makes it a break.
    s.incVar(6).pushVar(9).jumpIf(condition).pushVar(0x4008).jumpIf(exit);
    s.place(condition).pushVar(6).pushByte(3).binop("<").jumpIf(head).place(exit);
    auto next = s.label(), end = s.label();
    // The dup keeps a copy of localvar1 below the comparison, so each side must discard one: the
    // case before its body, the other path at `next`.
    s.pushVar(0x4001).dup().pushByte(4).binop("!=").jumpIf(next).discard().incVar(7).jump(end);
    s.place(next).discard().place(end).call(0x65, "stopObjectCodeA");
    const Dot g = parse(graphOf(scrp(s), "-6s -x -c"));
    const std::string body = g.nodeWith("var6 += 1"), breaks = g.nodeWith("if (localvar8) break");
    const std::string tail = g.nodeWith("} while (var6 < 3)"), test = g.nodeWith("case 4:");
    // The block runs from the loop's top to its first branch, so the break, which can be reached
    // only by not continuing, sits in a block of its own.
    EXPECT_EQ(g.labels.at(body), "do {\n  var6 += 1\n  if (var9) continue\n");
    EXPECT_TRUE(g.has(body, tail, "true"));  // continue: where the branch goes, its condition holds
    EXPECT_TRUE(g.has(body, breaks, "false"));
    // The break leaves for the code behind the loop, and that is the first block of the switch.
    EXPECT_TRUE(g.has(breaks, test, "true"));
    EXPECT_TRUE(g.has(tail, body, "true", true));
    EXPECT_TRUE(g.has(tail, test, "false"));
    // The bytecode tests `!=` and jumps past the body, but the label says `case 4:`. "true"
    // therefore belongs to the fall-through, where the value is 4.
    EXPECT_TRUE(g.has(test, g.nodeWith("var7 += 1"), "true"));
    EXPECT_NE(drawn(graphOf(scrp(s), "-6s")), "");
}

TEST(Graph, AVerbBlockHasAnEntryPerEvent) {
    ScriptWriter s;
    // Eight bytes of tag and length, three entries of three bytes and the closing 0 put the first
    // handler at 18.
    const std::size_t codeStart = 8 + 3 * 3 + 1;
    std::vector<std::size_t> handlers;
    for (int event = 0; event < 3; ++event) {
        // The offset is taken before the handler is written, so it points at its first byte. Event
        // offsets count from the block's tag, hence codeStart is added.
        handlers.push_back(codeStart + s.offset());
        // Each handler increments a different local variable, which lets nodeWith tell the three
        // blocks apart.
        s.incVar(0x4000 + event).call(0x65, "stopObjectCodeA");
    }
    Bytes table;
    for (int event = 0; event < 3; ++event) {
        table.push_back(static_cast<std::uint8_t>(0x0A + event));
        // Only the low byte is stored and the high byte is 0, so every handler must start below
        // offset 256.
        table.push_back(static_cast<std::uint8_t>(handlers[static_cast<std::size_t>(event)]));
        table.push_back(0);
    }
    table.push_back(0);
    const Dot g = parse(graphOf(block("VERB", table, s.code()), "-6"));
    for (int event = 0; event < 3; ++event) {
        // The node is named after its position in the table, while its label shows the event
        // number in hex: the first entry, 0x0A, is event_0 with the label "event A".
        const std::string name = "event_" + std::to_string(event);
        EXPECT_EQ(g.labels.at(name), "event " + std::string(1, static_cast<char>('A' + event)));
        EXPECT_TRUE(g.has(name, g.nodeWith("localvar" + std::to_string(event) + " += 1")));
    }
    EXPECT_NE(g.labels.at("entry").find("Events:"), std::string::npos);
}

TEST(Graph, EveryLabelStaysValidAndDrawsAsItself) {
    // A message with quotes, backslashes, Graphviz's escapes, braces, markup, a byte from
    // 0x80 and a control byte.
    const std::string hostile = "say \"\\N\\G\\l{<b>&amp;|x}\" \xE9\x01";
    ScriptWriter s;
    s.call(0xBA, "talkActor").raw(Bytes(hostile.begin(), hostile.end())).message("");
    s.call(0x65, "stopObjectCodeA");
    Bytes code = s.code();
    // The two bytes push the actor that talkActor takes. They can be put in front after the fact
    // because this script has no jumps or event offsets to shift.
    code.insert(code.begin(), {0x00, 0x01});  // the actor
    const std::string dotText = graphOf(scrp(code), "-6");
    const Dot g = parse(dotText);
    const std::string svg = drawn(dotText);
    // The searches below need a drawing, so a refused graph ends the test here and shows the DOT
    // text.
    ASSERT_NE(svg, "") << dotText;
    // The SVG shows the text itself: markup as character references, no node name for \N.
    EXPECT_NE(svg.find("\\N\\G\\l{&lt;b&gt;&amp;amp;|x}"), std::string::npos) << svg;
    // The byte 0xE9 is the character U+00E9, which the SVG holds as the two UTF-8 bytes C3 A9.
    EXPECT_NE(svg.find("\xC3\xA9"), std::string::npos) << "a Latin-1 byte draws as its character";
}

TEST(Graph, AStopEndsTheGraphWithANodeSayingWhy) {
    ScriptWriter s;
    auto skip = s.label();
    // `skip` sits right on the bad opcode, so the stop is reached both by the branch and by
    // falling out of the increment.
    s.pushVar(6).jumpUnless(skip).incVar(7).place(skip).op(0x2F, "no such opcode");
    int status = -1;
    const Dot g = parse(graphOf(scrp(s), "-6 -x -c", &status));
    EXPECT_EQ(status, 1);
    // The count is 0 because the conditional jump has already taken var6 off the stack.
    EXPECT_EQ(g.labels.at("stop"), "Unknown opcode 0x2f (stack count 0)\n");
    EXPECT_TRUE(g.has(g.nodeWith("var7 += 1"), "stop"));
    int small = -1;
    // These eight bytes are a bare header whose length field says 9. The refusal comes before any
    // code is read, yet the result must still be a graph, with the entry leading straight to the
    // stop.
    const Dot none = parse(graphOf(Bytes{'S', 'C', 'R', 'P', 0, 0, 0, 9}, "-6", &small));
    EXPECT_EQ(small, 1);
    EXPECT_EQ(none.labels.at("stop"), "File too small to be a script\n");
    EXPECT_TRUE(none.has("entry", "stop"));
}

TEST(Graph, EveryScriptOfTheExampleGameIsDrawnByDot) {
    const auto dir = std::filesystem::path(__FILE__).parent_path() / "../../examples";
    std::vector<std::pair<std::string, Bytes>> files;
    for (const char* name : {"v6_room_entry.scr", "v7_camera.scr", "v8_verbs.scr", "he_sound.scr"}) {
        files.emplace_back(name, testsupport::readFile(dir / "decompiler" / name).value_or(Bytes{}));
    }
    for (const Bytes& block : exampleGameScripts()) files.emplace_back("a block of the example game", block);
    // exampleGameScripts gives an empty list when the data file cannot be read. Without this check
    // the test would then pass on the four bundled scripts alone.
    ASSERT_GT(files.size(), 4u);
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        // The file name's prefix picks the version. Blocks of the example game carry no such
        // prefix and fall to -6, as does the v6 script.
        const std::string flag = name.rfind("v7", 0) == 0 ? "-7" : name.rfind("v8", 0) == 0 ? "-8" : name.rfind("he", 0) == 0 ? "-p" : "-6";
        for (const std::string& mode : {flag, flag + "s"}) {
            int graphStatus = -1;
            const std::string dotText = graphOf(bytes, mode, &graphStatus);
            // The graph must end with the same status as the plain listing of the same script. A
            // script that stops early is still drawn, since dot must accept its graph too.
            EXPECT_EQ(graphStatus, decompile(bytes, mode).status);
            EXPECT_NE(drawn(dotText), "") << dotText;
        }
    }
}

}  // namespace
}  // namespace retrace6test
