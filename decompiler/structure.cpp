#include "decompiler/structure.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "decompiler/control_flow.h"
#include "decompiler/core_ops.h"
#include "decompiler/line_printer.h"
#include "decompiler/run_state.h"
#include "decompiler/tables.h"

namespace decompiler {
namespace {

constexpr std::int32_t noArrival = INT32_MIN;

// What the plan needs to know of an opcode beyond the fixed ones of each version.
enum Role : std::uint8_t { roleNone = 0, roleStop = 1, roleBeginOverride = 2, roleEndOverride = 4 };

// The instructions of a version that a case test and a final pop are made of.
struct Opcodes {
    std::uint8_t dup;
    std::uint8_t notEqual;
    std::uint8_t pop;
    std::uint8_t popAlso;
    std::uint8_t pushByte;  // versions 6 and 7 only; the same as pushWord in 8
    std::uint8_t pushWord;
    std::uint8_t roles[256];
};

// The name a plain descriptor gives its instruction ("|stopObjectCodeA" names
// stopObjectCodeA), or nothing for descriptors of other forms.
std::string_view plainName(std::string_view descriptor) {
    const std::size_t bar = descriptor.find('|');
    const std::size_t nul = descriptor.find('\0');
    if (bar == std::string_view::npos || nul == std::string_view::npos || nul < bar) return {};
    return descriptor.substr(bar + 1, nul - bar - 1);
}

Opcodes opcodesOfRun() {
    const DecoderOptions& o = run.options;
    const bool v8 = o.version == ScriptVersion::V8;
    Opcodes ops{};
    ops.dup = v8 ? 0x05 : 0x0C;
    ops.notEqual = v8 ? 0x09 : 0x0F;
    ops.pop = v8 ? 0x06 : 0x1A;
    ops.popAlso = v8 ? 0x06 : 0xA7;
    ops.pushByte = v8 ? 0x01 : 0x00;
    ops.pushWord = 0x01;
    for (int opcode = 0; opcode < 256; ++opcode) {
        const auto code = static_cast<std::uint8_t>(opcode);
        const std::optional<std::string_view> d = v8 ? descriptorV8(code) : descriptorV6(code, o.version, o.humongous);
        if (!d) continue;
        const std::string_view name = plainName(*d);
        if (name == "stopObjectCode" || name == "stopObjectCodeA" || name == "stopObjectCodeB") ops.roles[opcode] = roleStop;
        else if (name == "beginOverride") ops.roles[opcode] = roleBeginOverride;
        else if (name == "endOverride") ops.roles[opcode] = roleEndOverride;
    }
    return ops;
}

// The pre-pass's bookkeeping of forward edges: the depth a jump or branch brings to an
// offset not decoded yet, and whether two of them disagree.
struct Arrivals {
    std::vector<std::int32_t> depth;
    std::vector<std::uint8_t> conflict;
};

Arrivals arrivals;
Opcodes opcodes;

// The dry stack follows the control flow: before each instruction it is made as deep as
// the flow says, dropping values at the bottom that a path not taken left, or adding
// stand-ins there for values that the path taken brings. Only the top values are ever
// looked at, so what stands below does not matter.
void resyncStack(std::int32_t depth) {
    EvalStack& stack = run.stack;
    if (depth < 0) depth = 0;
    if (depth > EvalStack::capacity) depth = EvalStack::capacity;
    if (stack.count > depth) {
        const int extra = stack.count - depth;
        for (int i = 0; i < extra; ++i) release(stack.items[i]);
        std::memmove(stack.items, stack.items + extra, static_cast<std::size_t>(depth) * sizeof(ExprNode*));
        stack.count = depth;
    } else if (stack.count < depth) {
        const int missing = depth - stack.count;
        std::memmove(stack.items + missing, stack.items, static_cast<std::size_t>(stack.count) * sizeof(ExprNode*));
        for (int i = 0; i < missing; ++i) stack.items[i] = makeInt(0);
        stack.count = depth;
    }
}

void dryPass() {
    Structure& s = run.structure;
    ScriptCursor& cursor = run.cursor;
    EvalStack& stack = run.stack;
    const bool version8 = run.options.version == ScriptVersion::V8;
    std::int32_t fall = 0;
    bool fallReaches = true;  // the instruction before goes on to the next one
    while (cursor.pos < cursor.size) {
        Instruction ins;
        ins.offset = cursor.currentOffset();
        ins.opcode = cursor.data[cursor.pos];
        const auto at = static_cast<std::size_t>(ins.offset);
        ins.depth = fall;
        if (arrivals.depth[at] != noArrival) {
            if ((fallReaches && arrivals.depth[at] != fall) || arrivals.conflict[at] != 0) ins.conflict = true;
            ins.depth = arrivals.depth[at];
        }
        resyncStack(ins.depth);
        const auto index = static_cast<std::int32_t>(s.instructions.size());
        s.indexAt[at] = index;
        const int before = stack.count;
        s.emptyPops = 0;
        s.dryKind = FlowKind::Other;
        run.lineBuffer.clear();
        if (version8) decodeOpcodeV8();
        else decodeOpcodeV6();

        ins.size = cursor.currentOffset() - ins.offset;
        ins.effect = stack.count - before + s.emptyPops;
        ins.printsLine = !run.lineBuffer.empty();
        ins.kind = s.dryKind;
        ins.target = s.dryTarget;
        if (ins.effect == 1 && (ins.opcode == opcodes.pushByte || ins.opcode == opcodes.pushWord) && stack.count > 0 &&
            stack.items[stack.count - 1]->kind == NodeKind::Int) {
            ins.pushesConstant = true;
            ins.constant = stack.items[stack.count - 1]->value;
        }
        ins.endsFlow = ins.kind == FlowKind::Jump || (opcodes.roles[ins.opcode] & roleStop) != 0;
        const std::int32_t after = ins.depth + ins.effect;
        if (ins.kind != FlowKind::Other && ins.target >= 0 &&
            ins.target < static_cast<std::int32_t>(arrivals.depth.size())) {
            const auto t = static_cast<std::size_t>(ins.target);
            if (ins.target > ins.offset) {
                if (arrivals.depth[t] == noArrival) arrivals.depth[t] = after;
                else if (arrivals.depth[t] != after) arrivals.conflict[t] = 1;
            } else if (ins.target == ins.offset) {
                if (ins.depth != after) ins.conflict = true;
            } else if (const std::int32_t back = s.indexAt[t]; back >= 0) {
                Instruction& reached = s.instructions[static_cast<std::size_t>(back)];
                if (reached.depth != after) reached.conflict = true;
            }
        }
        fall = after;
        fallReaches = !ins.endsFlow;
        s.instructions.push_back(ins);
    }
}

// ---- the match ----

struct Matcher {
    Structure& s;
    std::vector<Instruction>& ins;
    std::int32_t dataEnd;  // the offset just past the last instruction

    explicit Matcher(Structure& structure) : s(structure), ins(structure.instructions) {
        dataEnd = ins.empty() ? 0 : ins.back().offset + ins.back().size;
    }

    std::int32_t indexOf(std::int64_t offset) const {
        if (offset < 0 || offset >= static_cast<std::int64_t>(s.indexAt.size())) return -1;
        return s.indexAt[static_cast<std::size_t>(offset)];
    }
    std::int32_t end(std::int32_t i) const { return ins[static_cast<std::size_t>(i)].offset + ins[static_cast<std::size_t>(i)].size; }
    Instruction& at(std::int32_t i) { return ins[static_cast<std::size_t>(i)]; }
    int count() const { return static_cast<int>(ins.size()); }
    bool isEdge(std::int32_t i) const { return ins[static_cast<std::size_t>(i)].kind != FlowKind::Other; }
    bool isBranch(std::int32_t i) const {
        const FlowKind k = ins[static_cast<std::size_t>(i)].kind;
        return k == FlowKind::BranchTrue || k == FlowKind::BranchFalse;
    }
    // An offset a block may end at: an instruction's start, or the end of the data.
    bool isBoundary(std::int64_t offset) const { return offset == dataEnd || indexOf(offset) >= 0; }

    int newForm(const Form& form) {
        s.forms.push_back(form);
        return static_cast<int>(s.forms.size()) - 1;
    }
    void act(std::int32_t i, ActionKind kind, int form, std::int32_t value = 0, std::int32_t endAt = 0) {
        s.actions.push_back(Action{at(i).offset, kind, form, value, endAt});
    }

    void countIncoming() {
        for (int i = 0; i < count(); ++i) {
            if (!isEdge(i)) continue;
            const std::int32_t t = indexOf(at(i).target);
            if (t >= 0 && at(t).incoming < UINT16_MAX) ++at(t).incoming;
        }
    }

    // `c ? X : Y`: a forward branch over X and a jump over Y, where X and Y each push one
    // value and hold no statement, no jump and no entry from elsewhere.
    void matchTernaries() {
        for (int b = 0; b < count(); ++b) {
            if (!isBranch(b)) continue;
            const Instruction& branch = at(b);
            const std::int32_t elseAt = indexOf(branch.target);
            if (elseAt <= b + 1) continue;
            const std::int32_t j = elseAt - 1;
            if (at(j).kind != FlowKind::Jump || end(j) != branch.target) continue;
            const std::int32_t join = indexOf(at(j).target);
            if (join <= elseAt) continue;
            const std::int32_t base = branch.depth + branch.effect;
            bool fits = !at(elseAt).conflict && at(elseAt).depth == base && at(j).depth == base + 1 &&
                        at(elseAt).incoming == 1 && at(join).incoming == 1 && !at(join).conflict &&
                        at(join).depth == base + 1;
            for (int i = b + 1; fits && i < join; ++i) {
                if (i == j) continue;
                const Instruction& piece = at(i);
                if (piece.kind != FlowKind::Other || piece.printsLine || piece.endsFlow || piece.depth < base ||
                    piece.inArm || (i != elseAt && piece.incoming != 0)) {
                    fits = false;
                }
            }
            // The second arm ends with its one value pushed.
            if (fits && at(join - 1).depth + at(join - 1).effect != base + 1) fits = false;
            if (!fits) continue;
            const int form = newForm(Form{FormState::Pending, at(join).offset, 0, 0});
            act(b, ActionKind::TernaryBranch, form, 0, at(join).offset);
            act(j, ActionKind::TernaryJump, form, 0, at(join).offset);
            for (int i = b + 1; i < join; ++i) at(i).inArm = true;
        }
    }

    // Where each branch's condition began: walking back from the branch over everything
    // that stands above the depth it leaves (and over the arms of a `?:`, which climb and
    // fall inside the condition).
    void findConditionStarts() {
        for (int b = 0; b < count(); ++b) {
            if (!isBranch(b)) continue;
            const std::int32_t base = at(b).depth + at(b).effect;
            int c = b;
            while (c > 0 && (at(c).depth > base || at(c).inArm)) --c;
            if (at(c).depth == base && !at(c).inArm) at(b).conditionStart = at(c).offset;
        }
    }

    bool isTestAt(std::int32_t k) const {
        if (k < 0 || k + 4 >= count()) return false;
        const auto& I = ins;
        const auto u = [k](int d) { return static_cast<std::size_t>(k + d); };
        return I[u(0)].opcode == opcodes.dup && I[u(1)].pushesConstant && I[u(2)].opcode == opcodes.notEqual &&
               I[u(3)].kind == FlowKind::BranchTrue && (I[u(4)].opcode == opcodes.pop || I[u(4)].opcode == opcodes.popAlso) &&
               I[u(3)].target > I[u(4)].offset;
    }

    // `switch`: a chain of case tests on one duplicated value, each branching to the next
    // when its constant differs, the last to the pop that ends the chain.
    void matchSwitches() {
        std::vector<std::int32_t> tests;
        std::vector<std::int32_t> part;  // per instruction of the switch: its case part, -1 for a test piece
        for (int d = 0; d < count(); ++d) {
            if (!isTestAt(d) || at(d).incoming != 0 || at(d).inArm || at(d).conflict) continue;
            const std::int32_t valueDepth = at(d).depth;  // E is on the stack
            if (valueDepth < 1) continue;
            tests.clear();
            std::int32_t k = d;
            std::int32_t finalPop = -1;
            bool fits = true;
            while (true) {
                tests.push_back(k);
                const std::int32_t next = indexOf(at(k + 3).target);
                if (next <= k + 4) {
                    fits = false;
                    break;
                }
                if (at(next).conflict || at(next).depth != valueDepth || at(next).incoming != 1 || at(next).inArm) {
                    fits = false;
                    break;
                }
                if (isTestAt(next)) {
                    k = next;
                    continue;
                }
                if (at(next).opcode == opcodes.pop || at(next).opcode == opcodes.popAlso) finalPop = next;
                else fits = false;
                break;
            }
            if (!fits) continue;
            // Its end: where the breaks go. A last case that jumps just over the final pop
            // says there is no default part; otherwise the nearest target past the final
            // pop of a jump or branch in a case body; with none, the default part is empty.
            std::int32_t switchEnd = end(finalPop);
            if (!(at(finalPop - 1).kind == FlowKind::Jump && at(finalPop - 1).target == end(finalPop))) {
                std::int32_t nearest = INT32_MAX;
                for (int i = d + 5; i < finalPop; ++i) {
                    if (isEdge(i) && at(i).target > at(finalPop).offset && at(i).target < nearest) nearest = at(i).target;
                }
                if (nearest != INT32_MAX) switchEnd = nearest;
            }
            if (!isBoundary(switchEnd)) continue;
            const std::int32_t last = switchEnd == dataEnd ? count() : indexOf(switchEnd);
            if (last < count() && (at(last).depth != valueDepth - 1)) continue;
            // Parts: -1 for the pieces of the tests and the final pop, then one per case body
            // and the default part.
            part.assign(static_cast<std::size_t>(last - d), -1);
            for (std::size_t t = 0; t < tests.size(); ++t) {
                const std::int32_t bodyEnd = t + 1 < tests.size() ? tests[t + 1] : finalPop;
                for (int i = tests[t] + 5; i < bodyEnd; ++i) part[static_cast<std::size_t>(i - d)] = static_cast<std::int32_t>(t);
            }
            for (int i = finalPop + 1; i < last; ++i) part[static_cast<std::size_t>(i - d)] = static_cast<std::int32_t>(tests.size());
            const auto partOf = [&](std::int32_t i) { return part[static_cast<std::size_t>(i - d)]; };
            const auto bodyStart = [&](std::int32_t p) { return tests[static_cast<std::size_t>(p)] + 5; };
            // Every edge stays in its part, leaves the switch, or is a fall-through: the
            // last instruction of a case body jumping to the start of the next body. No
            // edge comes in from outside, and each test is reached only by the one before.
            for (int i = 0; i < count() && fits; ++i) {
                if (!isEdge(i)) continue;
                const std::int32_t t = indexOf(at(i).target);
                const bool fromInside = i >= d && i < last;
                const bool toInside = at(i).target > at(d).offset && at(i).target < switchEnd;
                if (!toInside) continue;
                if (t < 0) {  // into the middle of an instruction
                    fits = false;
                    break;
                }
                if (!fromInside) {
                    fits = false;
                    break;
                }
                const std::int32_t from = partOf(i);
                const std::int32_t to = partOf(t);
                if (from == -1 || to == -1) {
                    // A test's branch to the next test is the chain itself.
                    if (!(from == -1 && to == -1)) fits = false;
                    continue;
                }
                if (from == to) continue;
                const bool fallThrough = to == from + 1 && to < static_cast<std::int32_t>(tests.size()) &&
                                         t == bodyStart(to) && i + 1 == tests[static_cast<std::size_t>(to)] &&
                                         at(i).kind == FlowKind::Jump;
                if (!fallThrough) fits = false;
            }
            if (!fits) continue;
            for (std::size_t t = 0; t < tests.size(); ++t) {
                if (at(tests[t] + 5 - 1).depth + at(tests[t] + 4).effect != valueDepth - 1) fits = false;
            }
            if (!fits) continue;

            const int form = newForm(Form{FormState::Pending, switchEnd, 0, 0});
            for (std::size_t t = 0; t < tests.size(); ++t) {
                const std::int32_t test = tests[t];
                act(test, t == 0 ? ActionKind::SwitchHead : ActionKind::Skip, form, 0, switchEnd);
                act(test + 1, ActionKind::Skip, form);
                act(test + 2, ActionKind::Skip, form);
                const std::int32_t bodyEnd = t + 1 < tests.size() ? tests[t + 1] : finalPop;
                act(test + 3, ActionKind::CaseLabel, form, at(test + 1).constant, at(bodyEnd).offset);
                act(test + 4, ActionKind::Skip, form);
                if (t + 1 < tests.size() && bodyEnd + 5 < count() && at(bodyEnd - 1).kind == FlowKind::Jump &&
                    at(bodyEnd - 1).target == at(bodyEnd + 5).offset && bodyEnd - 1 >= test + 5) {
                    act(bodyEnd - 1, ActionKind::FallThrough, form, 0, at(bodyEnd).offset);
                }
            }
            act(finalPop, ActionKind::DefaultLabel, form, switchEnd > end(finalPop) ? 1 : 0, switchEnd);
        }
    }

    // do-while: a conditional branch back to the start of a statement, with no entry
    // into the body from elsewhere and no exit past the loop's own.
    void matchDoLoops() {
        for (int b = 0; b < count(); ++b) {
            if (!isBranch(b) || at(b).target > at(b).offset) continue;
            const std::int32_t h = indexOf(at(b).target);
            if (h < 0 || h >= b) continue;
            const std::int32_t base = at(b).depth + at(b).effect;
            const std::int32_t exit = end(b);
            if (at(h).conflict || at(h).depth != base || at(h).inArm || at(b).conditionStart < at(h).offset) continue;
            bool fits = true;
            for (int i = 0; i < count() && fits; ++i) {
                if (!isEdge(i) || i == b) continue;
                const std::int32_t target = at(i).target;
                const bool fromInside = i >= h && i < b;
                if (fromInside && target > exit) fits = false;                          // leaves past the exit
                if (!fromInside && target > at(h).offset && target <= at(b).offset) fits = false;  // comes in
            }
            if (!fits) continue;
            const int form = newForm(Form{FormState::Pending, exit, at(b).conditionStart, 0});
            act(h, ActionKind::DoHead, form, 0, exit);
            act(b, ActionKind::DoTail, form, 0, exit);
        }
    }

    // try/override: beginOverride(), then a jump to T. The try part runs to T, the
    // override part from T to the endOverride() that follows.
    void matchOverrides() {
        for (int j = 1; j < count(); ++j) {
            if (at(j).kind != FlowKind::Jump || (opcodes.roles[at(j - 1).opcode] & roleBeginOverride) == 0 ||
                !at(j - 1).printsLine) {
                continue;
            }
            const std::int32_t t = indexOf(at(j).target);
            if (t <= j) continue;
            std::int32_t e = t;
            while (e < count() && (opcodes.roles[at(e).opcode] & roleEndOverride) == 0) ++e;
            if (e == count()) continue;  // an override part without its end
            bool fits = true;
            for (int i = 0; i < count() && fits; ++i) {
                if (!isEdge(i) || i == j) continue;
                const std::int32_t target = indexOf(at(i).target);
                const bool fromInside = i > j && i < e;
                if (!fromInside && target > j && target < e) fits = false;
            }
            if (!fits) continue;
            const int form = newForm(Form{FormState::Pending, at(t).offset, 0, at(e).offset});
            act(j, ActionKind::TryJump, form, 0, at(t).offset);
        }
    }

    void sortActions() {
        // By offset; at one offset the do heads come first, the outer loop (the later
        // exit) before the inner.
        std::stable_sort(s.actions.begin(), s.actions.end(), [](const Action& a, const Action& b) {
            if (a.offset != b.offset) return a.offset < b.offset;
            const bool aHead = a.kind == ActionKind::DoHead;
            const bool bHead = b.kind == ActionKind::DoHead;
            if (aHead != bHead) return aHead;
            if (aHead) return a.end > b.end;
            return false;
        });
    }
};

// The instruction under the cursor.
const Instruction& currentInstruction() {
    const Structure& s = run.structure;
    return s.instructions[static_cast<std::size_t>(s.current)];
}

void consumeCurrent() { run.cursor.pos += static_cast<std::size_t>(currentInstruction().size); }

Form& formOf(const Action& action) { return run.structure.forms[static_cast<std::size_t>(action.form)]; }

// A switch, do-loop or try opens only inside every open block, and a switch inside a
// loop only before the loop's own jump back (or its condition), since a break in it
// would otherwise leave the loop too.
bool switchNests(std::int32_t end) {
    if (!nestsInOpenBlocks(end)) return false;
    const Block* loop = innermostLoop();
    if (loop == nullptr) return true;
    if (loop->kind == BlockKind::While) return end <= loop->end - (1 + run.cursor.wordBytes);
    return end <= loop->head;
}

}  // namespace

void planStructure() {
    Structure& s = run.structure;
    ScriptCursor& cursor = run.cursor;
    // The structured mode rebuilds every structure; the switches that turn single ones
    // off have no say in it.
    run.options.noIf = run.options.noElse = run.options.noElseIf = run.options.noWhile = false;
    opcodes = opcodesOfRun();

    const std::size_t length = cursor.size > cursor.base ? cursor.size - cursor.base : 0;
    s.indexAt.assign(length + 1, -1);
    arrivals.depth.assign(length + 1, noArrival);
    arrivals.conflict.assign(length + 1, 0);
    s.instructions.clear();
    s.instructions.reserve(length / 3 + 1);

    // The dry run prints nothing and stops nothing: whatever would stop the printing pass
    // only ends the pre-pass, and the printing pass stops there itself.
    const std::size_t pos = cursor.pos;
    const std::int32_t statementStart = cursor.statementStart;
    run.output.flush();
    const Sink sink = run.output.sink();
    run.output.attach(Sink::discard());
    const bool haltOnError = run.options.haltOnError;
    run.options.haltOnError = false;
    s.dry = true;
    runCatchingStops(dryPass);
    s.dry = false;
    run.options.haltOnError = haltOnError;
    run.output.attach(sink);
    EvalStack& stack = run.stack;
    while (stack.count > 0) release(stack.items[--stack.count]);
    run.dupCounter = 0;
    run.lineBuffer.clear();
    cursor.pos = pos;
    cursor.statementStart = statementStart;

    Matcher m(s);
    m.countIncoming();
    m.matchTernaries();
    m.findConditionStarts();
    m.matchSwitches();
    m.matchDoLoops();
    m.matchOverrides();
    m.sortActions();
    s.nextAction = 0;
}

void openDoLoop(const Action& action) {
    Form& form = formOf(action);
    if (form.state != FormState::Pending) return;
    if (!nestsInOpenBlocks(form.end)) {
        form.state = FormState::Rejected;
        return;
    }
    form.state = FormState::Open;
    TextBuffer& line = run.lineBuffer;
    line.clear();
    line.append("do");
    appendOpening(line, form.end);
    emitLine(line.view(), action.offset, -1, run.blocks.count);
    line.clear();
    Block block{static_cast<std::uint16_t>(action.offset), static_cast<std::uint16_t>(form.end), false};
    block.kind = BlockKind::Do;
    block.head = form.head;
    pushBlock(block);
}

bool runAction(const Action& action) {
    Form& form = formOf(action);
    TextBuffer& line = run.lineBuffer;
    const std::int32_t after = action.offset + currentInstruction().size;
    switch (action.kind) {
        case ActionKind::DoHead:
            return false;
        case ActionKind::DoTail: {
            const BlockStack& blocks = run.blocks;
            if (form.state != FormState::Open || blocks.count == 0) return false;
            const Block& top = blocks.items[blocks.count - 1];
            if (top.kind != BlockKind::Do || top.end != form.end) return false;
            const bool jumpsWhenTrue = currentInstruction().kind == FlowKind::BranchTrue;
            consumeCurrent();
            ExprNode* condition = pop();
            ExprNode* taken = jumpsWhenTrue ? condition : makeNot(condition);
            line.clear();
            line.append("} while (");
            renderExpr(taken, line, false);
            line.append(')');
            release(taken);
            --run.blocks.count;
            run.elseIfMark = true;  // printed one level out, as it closes the loop
            return true;
        }
        case ActionKind::SwitchHead: {
            if (form.state == FormState::Pending) {
                form.state = run.stack.count > 0 && run.blocks.count + 2 <= BlockStack::capacity && switchNests(form.end)
                                 ? FormState::Open
                                 : FormState::Rejected;
            }
            if (form.state != FormState::Open) return false;
            consumeCurrent();
            ExprNode* value = pop();
            line.clear();
            line.append("switch (");
            renderExpr(value, line, false);
            line.append(')');
            appendOpening(line, form.end);
            release(value);
            Block block{static_cast<std::uint16_t>(after), static_cast<std::uint16_t>(form.end), false};
            block.kind = BlockKind::Switch;
            pushBlock(block);
            return true;
        }
        case ActionKind::CaseLabel: {
            if (form.state != FormState::Open) return false;
            consumeCurrent();
            line.clear();
            line.append("case ");
            line.appendDecimal(action.value);
            line.append(':');
            Block block{static_cast<std::uint16_t>(after), static_cast<std::uint16_t>(action.end), false};
            block.kind = BlockKind::Case;
            pushBlock(block);
            return true;
        }
        case ActionKind::DefaultLabel: {
            if (form.state != FormState::Open) return false;
            consumeCurrent();
            line.clear();
            if (action.value != 0) {
                line.append("default:");
                Block block{static_cast<std::uint16_t>(after), static_cast<std::uint16_t>(action.end), false};
                block.kind = BlockKind::Case;
                pushBlock(block);
            }
            return true;
        }
        case ActionKind::Skip:
            if (form.state != FormState::Open) return false;
            consumeCurrent();
            return true;
        case ActionKind::FallThrough: {
            const BlockStack& blocks = run.blocks;
            if (form.state != FormState::Open || blocks.count == 0) return false;
            const Block& top = blocks.items[blocks.count - 1];
            if (top.kind != BlockKind::Case || top.end != after) return false;
            consumeCurrent();
            return true;
        }
        case ActionKind::TernaryBranch: {
            form.state = FormState::Open;
            const bool jumpsWhenTrue = currentInstruction().kind == FlowKind::BranchTrue;
            consumeCurrent();
            ExprNode* condition = pop();
            // As an if head reads it: the first arm runs when the branch is not taken.
            ExprNode* shown = jumpsWhenTrue ? makeNot(condition) : condition;
            run.structure.ternaries.push_back(PendingTernary{form.end, shown, nullptr});
            return true;
        }
        case ActionKind::TernaryJump: {
            Structure& s = run.structure;
            if (form.state != FormState::Open || s.ternaries.empty() || s.ternaries.back().join != form.end ||
                s.ternaries.back().whenTrue != nullptr) {
                return false;
            }
            consumeCurrent();
            s.ternaries.back().whenTrue = pop();
            return true;
        }
        case ActionKind::TryJump: {
            if (form.state == FormState::Pending) {
                form.state = nestsInOpenBlocks(form.next) && run.blocks.count + 1 <= BlockStack::capacity
                                 ? FormState::Open
                                 : FormState::Rejected;
            }
            if (form.state != FormState::Open) return false;
            consumeCurrent();
            line.clear();
            line.append("try");
            appendOpening(line, form.end);
            Block block{static_cast<std::uint16_t>(after), static_cast<std::uint16_t>(form.end), false};
            block.kind = BlockKind::Try;
            block.next = form.next;
            pushBlock(block);
            return true;
        }
    }
    return false;
}

void joinTernaries() {
    Structure& s = run.structure;
    const std::int32_t offset = run.cursor.currentOffset();
    while (!s.ternaries.empty() && s.ternaries.back().join == offset && s.ternaries.back().whenTrue != nullptr) {
        const PendingTernary t = s.ternaries.back();
        s.ternaries.pop_back();
        ExprNode* whenFalse = pop();
        push(makeTernary(t.condition, t.whenTrue, whenFalse));
    }
}

}  // namespace decompiler
