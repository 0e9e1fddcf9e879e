// The meaning check of the structured mode: the bytecode and the structured text, each
// run by an interpreter of its own, must do the same things in the same order.
//
// The bytecode interpreter keeps a stack of symbolic values (their source text) and
// follows jumps and branches; the text interpreter reads the printed lines with C's rules
// for if, else, while, do, switch, break and continue (a try part is the handler that
// runs only on an override, so the override part runs). Neither knows how the other
// works. Whenever either needs a condition, it asks a shared oracle, which answers by the
// number of the question; both write what they ask and every statement they carry out
// into a trace, and the traces must agree. A wrong structure asks other questions or
// carries out other statements under some answers: small fixtures are run under every
// answer to their first questions, generated scripts under many random answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "capture.h"
#include "decompiler/var_names.h"
#include "example_game.h"
#include "script_mix.h"
#include "support/files.h"

namespace retrace6test {
namespace {

constexpr std::size_t traceLimit = 300;

// Answers by question number: the first `fixed` from the bits of `pattern`, the rest from a
// seeded generator.
class Oracle {
public:
    Oracle(std::uint32_t pattern, int fixed, std::uint32_t seed) : pattern_(pattern), fixed_(fixed), random_(seed) {}
    bool answer(int question) {
        if (question < fixed_) return ((pattern_ >> question) & 1) != 0;
        while (static_cast<int>(extra_.size()) <= question - fixed_) extra_.push_back(random_.below(3) != 0);
        return extra_[static_cast<std::size_t>(question - fixed_)];
    }

private:
    std::uint32_t pattern_;
    int fixed_;
    MixRandom random_;
    std::vector<bool> extra_;
};

struct Trace {
    std::vector<std::string> steps;  // "? condition" for a question, the statement's text for a statement
    int questions = 0;
    bool full() const { return steps.size() >= traceLimit; }
};

bool ask(Oracle& oracle, Trace& trace, const std::string& condition) {
    trace.steps.push_back("? " + condition);
    return oracle.answer(trace.questions++);
}

// ---- the bytecode ----

struct Value {
    std::string text;
    bool binary = false;
    std::string child() const { return binary ? "(" + text + ")" : text; }
};

// A variable's name in version 6: local, bit, or global (by the game's table of names).
std::string variableName(int number) {
    const auto n = static_cast<std::uint16_t>(number);
    if (n & 0x8000) return "bitvar" + std::to_string(n & 0x7FFF);
    if (n & 0x4000) return "localvar" + std::to_string(n & 0x0FFF);
    const std::string_view name = decompiler::globalVarNameView(decompiler::ScriptVersion::V6, n & 0x0FFF);
    return name.empty() ? "var" + std::to_string(n & 0x0FFF) : std::string(name);
}

// Runs version-6 code of the instructions the generator writes, from `start`.
void runBytecode(const Bytes& code, std::size_t start, Oracle& oracle, Trace& trace) {
    static const char* const operators[] = {"==", "!=", ">", "<", "<=", ">=", "+", "-", "*", "/", "&&", "||"};
    std::vector<Value> stack;
    const auto pop = [&stack]() {
        if (stack.empty()) return Value{"?", false};
        Value v = stack.back();
        stack.pop_back();
        return v;
    };
    std::size_t pc = start;
    const auto byte = [&]() { return pc < code.size() ? code[pc++] : 0; };
    const auto word = [&]() {
        const int lo = byte();
        const int hi = byte();
        return static_cast<std::int16_t>(lo | hi << 8);
    };
    for (int executed = 0; pc < code.size() && !trace.full(); ++executed) {
        if (executed == 100000) {  // a loop that neither asks nor does anything
            trace.steps.push_back("endless");
            return;
        }
        const std::uint8_t opcode = code[pc++];
        switch (opcode) {
            case 0x00: stack.push_back({std::to_string(byte())}); break;
            case 0x01: stack.push_back({std::to_string(word())}); break;
            case 0x03: stack.push_back({variableName(word())}); break;
            case 0x0C: {
                const Value v = pop();
                stack.push_back(v);
                stack.push_back(v);
                break;
            }
            case 0x1A: pop(); break;
            case 0x43: {
                const int var = word();
                trace.steps.push_back(variableName(var) + " = " + pop().child());
                break;
            }
            case 0x4F: trace.steps.push_back(variableName(word()) + " += 1"); break;
            case 0x5C:
            case 0x5D: {
                const int d = word();
                const bool holds = ask(oracle, trace, pop().text);
                if (holds == (opcode == 0x5C)) pc += static_cast<std::size_t>(static_cast<std::ptrdiff_t>(d));
                break;
            }
            case 0x73: pc += static_cast<std::size_t>(static_cast<std::ptrdiff_t>(word())); break;
            case 0x5F: {  // startScript: a list (its count on top), then the script number
                const int count = std::stoi(pop().text);
                std::vector<Value> items;
                for (int i = 0; i < count; ++i) items.insert(items.begin(), pop());
                std::string text = "startScript(" + pop().child() + ",[";
                for (std::size_t i = 0; i < items.size(); ++i) text += (i ? "," : "") + items[i].child();
                trace.steps.push_back(text + "])");
                break;
            }
            case 0x70: {  // setState(object, state)
                const Value state = pop();
                trace.steps.push_back("setState(" + pop().child() + "," + state.child() + ")");
                break;
            }
            case 0x95: trace.steps.push_back("beginOverride()"); break;
            case 0x96: trace.steps.push_back("endOverride()"); break;
            case 0x65: trace.steps.push_back("stopObjectCodeA()"); return;
            default:
                if (opcode >= 0x0E && opcode <= 0x19) {
                    const Value right = pop();
                    const Value left = pop();
                    stack.push_back({left.child() + " " + operators[opcode - 0x0E] + " " + right.child(), true});
                    break;
                }
                trace.steps.push_back("unknown opcode");
                return;
        }
    }
}

// ---- the structured text ----

bool startsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }
bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// One printed line: its text without offset, opcode and indentation.
std::vector<std::string> linesOf(const std::string& out) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < out.size()) {
        const std::size_t nl = out.find('\n', at);
        std::string line = out.substr(at, nl - at);
        at = nl + 1;
        if (line == "END") break;
        // The heading of a block: its script number, or its table of events.
        if (startsWith(line, "Script# ") || line == "Events:" || line.find(" - ") != std::string::npos) continue;
        const std::size_t text = line.find_first_not_of(' ');
        lines.push_back(text == std::string::npos ? "" : line.substr(text));
    }
    return lines;
}


struct Node {
    enum Kind { Statement, If, While, Do, Switch, Try, Break, Continue, IfBreak, IfContinue, Raw } kind;
    std::string text;                  // the statement, condition or switch value
    std::vector<Node> body;            // if: the then part; loops; try: the override part
    std::vector<Node> otherwise;       // if: the else part (an else-if is an if alone in it)
    std::vector<std::pair<std::optional<std::string>, std::vector<Node>>> cases;  // switch: label (none: default), body
};

class TextProgram {
public:
    explicit TextProgram(std::vector<std::string> lines) : lines_(std::move(lines)) {}

    std::vector<Node> parse() {
        std::vector<Node> top = block();
        if (at_ < lines_.size()) bad_ = true;  // a closing line with no block open
        return top;
    }
    bool bad() const { return bad_; }

private:
    // Statements up to a line that closes the block (left for the caller to read).
    std::vector<Node> block() {
        std::vector<Node> nodes;
        while (at_ < lines_.size()) {
            const std::string& line = lines_[at_];
            if (line == "}" || startsWith(line, "} ") || startsWith(line, "case ") || line == "default:") return nodes;
            ++at_;
            nodes.push_back(statement(line));
        }
        return nodes;
    }

    // The text between `open` and `close` at the ends of a line.
    static std::string between(const std::string& line, std::size_t open, std::size_t close) {
        return line.substr(open, line.size() - open - close);
    }

    bool closes(const std::string& expected) {
        if (at_ < lines_.size() && lines_[at_] == expected) {
            ++at_;
            return true;
        }
        bad_ = true;
        return false;
    }

    Node ifRest(const std::string& condition) {
        Node n{Node::If, condition, block(), {}, {}};
        if (at_ < lines_.size() && lines_[at_] == "} else {") {
            ++at_;
            n.otherwise = block();
            closes("}");
        } else if (at_ < lines_.size() && startsWith(lines_[at_], "} else if (") && endsWith(lines_[at_], ") {")) {
            const std::string next = between(lines_[at_], 11, 3);
            ++at_;
            n.otherwise.push_back(ifRest(next));
        } else {
            closes("}");
        }
        return n;
    }

    Node statement(const std::string& line) {
        if (line == "break") return {Node::Break, "", {}, {}, {}};
        if (line == "continue") return {Node::Continue, "", {}, {}, {}};
        if (startsWith(line, "if (") && endsWith(line, ") break")) return {Node::IfBreak, between(line, 4, 7), {}, {}, {}};
        if (startsWith(line, "if (") && endsWith(line, ") continue")) {
            return {Node::IfContinue, between(line, 4, 10), {}, {}, {}};
        }
        if (startsWith(line, "if (") && endsWith(line, ") {")) return ifRest(between(line, 4, 3));
        if (startsWith(line, "while (") && endsWith(line, ") {")) {
            Node n{Node::While, between(line, 7, 3), block(), {}, {}};
            closes("}");
            return n;
        }
        if (line == "do {") {
            Node n{Node::Do, "", block(), {}, {}};
            if (at_ < lines_.size() && startsWith(lines_[at_], "} while (") && endsWith(lines_[at_], ")")) {
                n.text = between(lines_[at_], 9, 1);
                ++at_;
            } else {
                bad_ = true;
            }
            return n;
        }
        if (startsWith(line, "switch (") && endsWith(line, ") {")) {
            Node n{Node::Switch, between(line, 8, 3), {}, {}, {}};
            while (at_ < lines_.size() && (startsWith(lines_[at_], "case ") || lines_[at_] == "default:")) {
                const std::string label = lines_[at_++];
                std::optional<std::string> value;
                if (label != "default:") value = between(label, 5, 1);
                n.cases.push_back({value, block()});
            }
            closes("}");
            return n;
        }
        if (line == "try {") {
            block();  // the handler: not run on the way through
            closes("} override {");
            Node n{Node::Try, "", block(), {}, {}};
            closes("}");
            return n;
        }
        if (startsWith(line, "jump ") || startsWith(line, "unless (") || line.find(") jump ") != std::string::npos ||
            line.find("dup[") != std::string::npos) {
            return {Node::Raw, line, {}, {}, {}};
        }
        return {Node::Statement, line, {}, {}, {}};
    }

    std::vector<std::string> lines_;
    std::size_t at_ = 0;
    bool bad_ = false;
};

class TextRunner {
public:
    TextRunner(Oracle& oracle, Trace& trace) : oracle_(oracle), trace_(trace) {}

    enum class Signal { Normal, Break, Continue, Stop };

    Signal run(const std::vector<Node>& nodes, std::size_t from = 0) {
        for (std::size_t i = from; i < nodes.size(); ++i) {
            if (trace_.full()) return Signal::Stop;
            const Signal s = one(nodes[i]);
            if (s != Signal::Normal) return s;
        }
        return Signal::Normal;
    }
    bool sawRaw() const { return raw_; }

private:
    // Each `(c ? x : y)` in the text, leftmost first, replaced by the arm the oracle picks.
    std::string resolveChoices(std::string text) {
        for (std::size_t q = text.find(" ? "); q != std::string::npos; q = text.find(" ? ")) {
            int depth = 0;
            std::size_t open = q;
            while (open > 0) {
                --open;
                if (text[open] == ')') ++depth;
                else if (text[open] == '(' && depth-- == 0) break;
            }
            depth = 0;
            std::size_t colon = std::string::npos, close = q + 3;
            for (; close < text.size(); ++close) {
                if (text[close] == '(') ++depth;
                else if (text[close] == ')' && depth-- == 0) break;
                else if (depth == 0 && colon == std::string::npos && text.compare(close, 3, " : ") == 0) colon = close;
            }
            if (colon == std::string::npos || close >= text.size()) return text;
            const std::string condition = text.substr(open + 1, q - open - 1);
            const bool holds = holdsNow(condition);
            const std::string arm = holds ? text.substr(q + 3, colon - q - 3) : text.substr(colon + 3, close - colon - 3);
            text = text.substr(0, open) + arm + text.substr(close + 1);
        }
        return text;
    }

    // A condition: "!" negates; a pair of parentheses around all of it goes.
    bool holdsNow(const std::string& condition) {
        std::string c = resolveChoices(condition);
        bool negated = false;
        while (true) {
            if (!c.empty() && c[0] == '!') {
                negated = !negated;
                c = c.substr(1);
            } else if (c.size() > 1 && c.front() == '(' && c.back() == ')') {
                c = c.substr(1, c.size() - 2);
            } else {
                break;
            }
        }
        return ask(oracle_, trace_, c) != negated;
    }

    Signal one(const Node& n) {
        switch (n.kind) {
            case Node::Statement:
                trace_.steps.push_back(resolveChoices(n.text));
                return n.text == "stopObjectCodeA()" ? Signal::Stop : Signal::Normal;
            case Node::If: return holdsNow(n.text) ? run(n.body) : run(n.otherwise);
            case Node::While:
                while (!trace_.full() && holdsNow(n.text)) {
                    const Signal s = run(n.body);
                    if (s == Signal::Break) break;
                    if (s == Signal::Stop) return s;
                }
                return trace_.full() ? Signal::Stop : Signal::Normal;
            case Node::Do:
                do {
                    const Signal s = run(n.body);
                    if (s == Signal::Break) return Signal::Normal;
                    if (s == Signal::Stop) return s;
                } while (!trace_.full() && holdsNow(n.text));
                return trace_.full() ? Signal::Stop : Signal::Normal;
            case Node::Switch: {
                const std::string value = resolveChoices(n.text);
                std::size_t chosen = n.cases.size();
                for (std::size_t k = 0; k < n.cases.size() && chosen == n.cases.size(); ++k) {
                    const auto& label = n.cases[k].first;
                    if (!label) chosen = k;  // default comes last
                    else if (!holdsNow(value + " != " + *label)) chosen = k;
                }
                for (std::size_t k = chosen; k < n.cases.size(); ++k) {  // falling through
                    const Signal s = run(n.cases[k].second);
                    if (s == Signal::Break) return Signal::Normal;
                    if (s != Signal::Normal) return s;
                }
                return Signal::Normal;
            }
            case Node::Try: return run(n.body);
            case Node::Break: return Signal::Break;
            case Node::Continue: return Signal::Continue;
            case Node::IfBreak: return holdsNow(n.text) ? Signal::Break : Signal::Normal;
            case Node::IfContinue: return holdsNow(n.text) ? Signal::Continue : Signal::Normal;
            case Node::Raw:
                raw_ = true;
                return Signal::Stop;
        }
        return Signal::Normal;
    }

    Oracle& oracle_;
    Trace& trace_;
    bool raw_ = false;
};

struct Verdict {
    bool comparable;  // the text is all structure, with no raw jump left
    std::string difference;
};

// Runs both under one oracle; an empty difference when they agree.
Verdict compare(const Bytes& code, std::size_t start, const std::string& text, std::uint32_t pattern, int fixed,
                std::uint32_t seed) {
    TextProgram program(linesOf(text));
    const std::vector<Node> nodes = program.parse();
    if (program.bad()) return {true, "the text does not parse as nested blocks:\n" + text};
    Oracle forCode(pattern, fixed, seed), forText(pattern, fixed, seed);
    Trace codeTrace, textTrace;
    runBytecode(code, start, forCode, codeTrace);
    TextRunner runner(forText, textTrace);
    runner.run(nodes);
    if (runner.sawRaw()) return {false, ""};
    const std::size_t n = std::min(codeTrace.steps.size(), textTrace.steps.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (codeTrace.steps[i] != textTrace.steps[i]) {
            return {true, "step " + std::to_string(i) + ": bytecode \"" + codeTrace.steps[i] + "\", text \"" +
                              textTrace.steps[i] + "\"\n" + text};
        }
    }
    if (codeTrace.steps.size() != textTrace.steps.size() && !(codeTrace.full() && textTrace.full())) {
        return {true, "the traces end apart (" + std::to_string(codeTrace.steps.size()) + " and " +
                          std::to_string(textTrace.steps.size()) + " steps)\n" + text};
    }
    return {true, ""};
}

std::string structured(const Bytes& code) { return decompile(scrp(code), "-s -c -x").out; }

// Every answer to the first ten questions, then random ones.
void checkEveryDirection(const Bytes& code, bool mustBeComparable) {
    const std::string text = structured(code);
    for (std::uint32_t pattern = 0; pattern < 1024; ++pattern) {
        const Verdict v = compare(code, 0, text, pattern, 10, pattern);
        if (mustBeComparable) {
            ASSERT_TRUE(v.comparable) << text;
        }
        if (!v.comparable) return;
        ASSERT_EQ(v.difference, "") << "answers " << pattern;
    }
}

TEST(StructuredMeaning, HandWrittenShapesUnderEveryAnswer) {
    const struct {
        const char* name;
        std::function<void(ScriptWriter&)> write;
    } shapes[] = {
        {"switch with fall-through and default", [](ScriptWriter& s) {
            auto n1 = s.label(), n2 = s.label(), body2 = s.label(), end = s.label();
            s.pushVar(0x4001).dup().pushByte(1).binop("!=").jumpIf(n1).discard().incVar(0x4002).jump(body2);
            s.place(n1).dup().pushByte(2).binop("!=").jumpIf(n2).discard().place(body2).incVar(0x4003).jump(end);
            s.place(n2).discard().incVar(0x4004).place(end);
        }},
        {"loop with break, continue and a switch", [](ScriptWriter& s) {
            auto head = s.here(), exit = s.label(), n1 = s.label(), end = s.label(), skip = s.label();
            s.pushVar(0x4001).jumpUnless(exit);
            s.pushVar(0x4002).dup().pushByte(1).binop("!=").jumpIf(n1).discard().jump(head);
            s.place(n1).discard().incVar(0x4003).place(end);
            s.pushVar(0x4004).jumpUnless(skip).incVar(0x4005).jump(exit).place(skip);
            s.pushVar(0x4006).jumpIf(exit);
            s.jump(head).place(exit);
        }},
        {"do-while holding a choice", [](ScriptWriter& s) {
            auto head = s.here(), other = s.label(), join = s.label();
            s.incVar(0x4001).pushVar(0x4002).jumpUnless(other).pushVar(0x4003).jump(join).place(other).pushByte(4);
            s.place(join).setVar(0x4004).pushVar(0x4001).pushByte(3).binop("<").jumpIf(head);
        }},
        {"if (c) { A; break; } B in a loop", [](ScriptWriter& s) {
            auto head = s.here(), exit = s.label(), skip = s.label();
            s.pushVar(0x4001).jumpUnless(exit).pushVar(0x4002).jumpUnless(skip).incVar(0x4003).jump(exit);
            s.place(skip).incVar(0x4004).jump(head).place(exit);
        }},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        ScriptWriter s(6);
        shape.write(s);
        s.call(0x65, "stopObjectCodeA");
        checkEveryDirection(s.code(), true);
    }
}

TEST(StructuredMeaning, GeneratedScriptsUnderManyAnswers) {
    int compared = 0;
    for (std::uint32_t seed = 1; seed <= 400; ++seed) {
        StructuredMix mix(seed);
        const Bytes code = mix.code(2 + static_cast<int>(seed % 5));
        const std::string text = structured(code);
        for (std::uint32_t answers = 0; answers < 24; ++answers) {
            const Verdict v = compare(code, 0, text, answers * 2654435761u, 32, seed * 31 + answers);
            if (!v.comparable) break;
            ASSERT_EQ(v.difference, "") << "seed " << seed << ", answers " << answers;
            ++compared;
        }
    }
    // Most scripts are all structure; a few hold a shape left raw on purpose.
    EXPECT_GT(compared, 400 * 24 / 2);
}

// Where a block's code starts, as an index into the block (a verb block: its first event).
std::size_t codeStart(const Bytes& block) {
    const std::string tag(block.begin(), block.begin() + 4);
    if (tag == "LSCR") return 9;
    if (tag != "VERB") return 8;
    std::size_t first = 255;
    for (std::size_t at = 8; at + 2 < block.size() && block[at] != 0; at += 3) {
        first = std::min<std::size_t>(first, block[at + 1] | std::size_t{block[at + 2]} << 8);
    }
    return first;
}

TEST(StructuredMeaning, EveryScriptOfTheExampleGame) {
    const std::vector<Bytes> blocks = exampleGameScripts();
    ASSERT_FALSE(blocks.empty());
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        SCOPED_TRACE("block " + std::to_string(b));
        const Decompiled plain = decompile(blocks[b], "-6 -c -x");
        const Decompiled text = decompile(blocks[b], "-6s -c -x");
        ASSERT_EQ(text.status, plain.status);
        if (text.status != 0) continue;  // a stop: the same as the plain mode's, checked above
        for (std::uint32_t answers = 0; answers < 64; ++answers) {
            const Verdict v = compare(blocks[b], codeStart(blocks[b]), text.out, answers * 2654435761u, 32, answers);
            ASSERT_TRUE(v.comparable) << text.out;
            ASSERT_EQ(v.difference, "") << "answers " << answers;
        }
    }
}

}  // namespace
}  // namespace retrace6test
