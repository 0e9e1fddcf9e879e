#include "decompiler/structure.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>

#include "decompiler/control_flow.h"
#include "decompiler/container.h"
#include "decompiler/core_ops.h"
#include "decompiler/decompile.h"
#include "decompiler/line_printer.h"
#include "decompiler/run_state.h"
#include "decompiler/tables.h"

namespace decompiler {
namespace {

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

// The pre-pass's bookkeeping of forward edges: the depth each jump or branch brings to an
// offset not decoded yet, nearest first.
struct Arrival {
    std::int32_t offset;
    std::int32_t depth;
    bool operator>(const Arrival& other) const { return offset > other.offset; }
};

std::vector<Arrival> arrivals;  // a heap: the nearest offset on top
Opcodes opcodes;

// The instructions the match looks at, by index, in order: jumps and branches, dups
// (where a switch may start), and jumps right after beginOverride().
struct Candidates {
    std::vector<std::int32_t> edges;
    std::vector<std::int32_t> dups;
    std::vector<std::int32_t> overrideJumps;
};
Candidates candidates;

// Storage of the plan that outlives a run: a plan of a long script takes a megabyte, and
// its pages are cheaper to keep than to fault in again for every script.
Structure spare;

void swapStorage(Structure& a, Structure& b) {
    std::swap(a.instructions, b.instructions);
    std::swap(a.indexAt, b.indexAt);
    std::swap(a.actions, b.actions);
    std::swap(a.forms, b.forms);
    std::swap(a.ternaries, b.ternaries);
}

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
        for (int i = 0; i < missing; ++i) stack.items[i] = makeText("");  // a stand-in of no value
        stack.count = depth;
    }
}

void dryPass() {
    Structure& s = run.structure;
    ScriptCursor& cursor = run.cursor;
    EvalStack& stack = run.stack;
    const bool version8 = run.options.version == ScriptVersion::V8;
    const std::uint8_t* const roles = opcodes.roles;
    const std::uint8_t pushByte = opcodes.pushByte;
    const std::uint8_t pushWord = opcodes.pushWord;
    const std::uint8_t dup = opcodes.dup;
    const auto nearer = std::greater<Arrival>();
    std::int32_t fall = 0;
    bool fallReaches = true;  // the instruction before goes on to the next one
    while (cursor.pos < cursor.size) {
        // What the instruction is before it runs, kept in locals: the decoder's calls
        // would make every field of the record be read again after them.
        const auto index = static_cast<std::int32_t>(s.instructions.size());
        const std::int32_t offset = cursor.currentOffset();
        const std::uint8_t opcode = cursor.data[cursor.pos];
        std::int32_t depth = fall;
        bool conflict = false;
        if (!arrivals.empty() && arrivals.front().offset <= offset) {
            bool arrived = false;
            while (!arrivals.empty() && arrivals.front().offset <= offset) {
                const Arrival a = arrivals.front();
                std::pop_heap(arrivals.begin(), arrivals.end(), nearer);
                arrivals.pop_back();
                if (a.offset < offset) continue;  // into the middle of an instruction
                if (!arrived) {
                    if (fallReaches && a.depth != fall) conflict = true;
                    depth = a.depth;
                    arrived = true;
                } else if (a.depth != depth) {
                    conflict = true;
                }
            }
        }
        if (stack.count != depth) resyncStack(depth);
        // Recorded before the decoder runs, so that a stop inside it leaves a record with
        // no size, which the caller drops.
        s.instructions.emplace_back().offset = offset;
        s.indexAt[static_cast<std::size_t>(offset)] = index;
        const int before = stack.count;
        s.emptyPops = 0;
        s.dryKind = FlowKind::Other;
        run.lineBuffer.clear();
        if (version8) decodeOpcodeV8();
        else decodeOpcodeV6();

        Instruction& ins = s.instructions[static_cast<std::size_t>(index)];
        ins.offset = offset;
        ins.opcode = opcode;
        ins.depth = depth;
        ins.conflict = conflict;
        ins.size = cursor.currentOffset() - offset;
        const std::int32_t effect = stack.count - before + s.emptyPops;
        ins.effect = static_cast<std::int16_t>(effect);
        ins.printsLine = !run.lineBuffer.empty();
        const FlowKind kind = s.dryKind;
        ins.kind = kind;
        if (effect == 1 && (opcode == pushByte || opcode == pushWord) && stack.items[stack.count - 1]->kind == NodeKind::Int) {
            ins.pushesConstant = true;
            ins.target = stack.items[stack.count - 1]->value;
        }
        const bool endsFlow = kind == FlowKind::Jump || (roles[opcode] & roleStop) != 0;
        ins.endsFlow = endsFlow;
        const std::int32_t after = depth + effect;
        if (kind != FlowKind::Other) {
            const std::int32_t target = s.dryTarget;
            ins.target = target;
            if (target >= 0 && target < static_cast<std::int32_t>(s.indexAt.size())) {
                if (target > offset) {
                    arrivals.push_back(Arrival{target, after});
                    std::push_heap(arrivals.begin(), arrivals.end(), nearer);
                } else if (const std::int32_t back = s.indexAt[static_cast<std::size_t>(target)]; back >= 0) {
                    Instruction& reached = s.instructions[static_cast<std::size_t>(back)];
                    if (reached.depth != after) reached.conflict = true;
                }
            }
            candidates.edges.push_back(index);
            if (kind == FlowKind::Jump && index > 0 &&
                (roles[s.instructions[static_cast<std::size_t>(index) - 1].opcode] & roleBeginOverride) != 0) {
                candidates.overrideJumps.push_back(index);
            }
        } else if (opcode == dup) {
            candidates.dups.push_back(index);
        }
        fall = after;
        fallReaches = !endsFlow;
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

    // The sources of the edges into each instruction: sources[firstSource[t],
    // firstSource[t + 1]) go to instruction t.
    std::vector<std::int32_t> firstSource;
    std::vector<std::int32_t> sources;
    std::vector<std::int32_t> middleTargets;  // targets inside instructions, in order

    void countIncoming() {
        middleTargets.clear();
        firstSource.assign(ins.size() + 1, 0);
        for (const std::int32_t i : candidates.edges) {
            const std::int32_t t = indexOf(at(i).target);
            if (t < 0) {
                if (at(i).target >= 0 && at(i).target < dataEnd) middleTargets.push_back(at(i).target);
                continue;
            }
            if (at(t).incoming < UINT16_MAX) ++at(t).incoming;
            ++firstSource[static_cast<std::size_t>(t) + 1];
        }
        std::sort(middleTargets.begin(), middleTargets.end());
        for (std::size_t t = 1; t < firstSource.size(); ++t) firstSource[t] += firstSource[t - 1];
        sources.resize(static_cast<std::size_t>(firstSource.back()));
        nextSource.assign(firstSource.begin(), firstSource.end() - 1);
        for (const std::int32_t i : candidates.edges) {
            const std::int32_t t = indexOf(at(i).target);
            if (t >= 0) sources[static_cast<std::size_t>(nextSource[static_cast<std::size_t>(t)]++)] = i;
        }
    }
    std::vector<std::int32_t> nextSource;

    // True when an edge from outside instructions [from, to) reaches an instruction in
    // (first, last), other than those `allowed` lets through.
    template <typename Allowed>
    bool enteredFromOutside(std::int32_t first, std::int32_t last, std::int32_t from, std::int32_t to, Allowed allowed) const {
        for (std::int32_t t = first + 1; t < last; ++t) {
            const auto begin = static_cast<std::size_t>(firstSource[static_cast<std::size_t>(t)]);
            const auto end = static_cast<std::size_t>(firstSource[static_cast<std::size_t>(t) + 1]);
            for (std::size_t k = begin; k < end; ++k) {
                const std::int32_t source = sources[k];
                if ((source < from || source >= to) && !allowed(source, t)) return true;
            }
        }
        return false;
    }
    // True when an edge targets the middle of an instruction between script offsets low
    // and high (both excluded).
    bool targetsMiddle(std::int32_t low, std::int32_t high) const {
        const auto after = std::upper_bound(middleTargets.begin(), middleTargets.end(), low);
        return after != middleTargets.end() && *after < high;
    }

    // `c ? X : Y`: a forward branch over X and a jump over Y, where X and Y each push one
    // value and hold no statement, no jump and no entry from elsewhere.
    void matchTernaries() {
        for (const std::int32_t b : candidates.edges) {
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
        for (const std::int32_t b : candidates.edges) {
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
        for (const std::int32_t d : candidates.dups) {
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
            const auto never = [](std::int32_t, std::int32_t) { return false; };
            if (enteredFromOutside(d, last, d, last, never) || targetsMiddle(at(d).offset, switchEnd)) continue;
            for (int i = d; i < last && fits; ++i) {
                if (!isEdge(i)) continue;
                const std::int32_t t = indexOf(at(i).target);
                if (t <= d || t >= last) continue;  // leaves the switch, or into the middle (checked above)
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
                act(test + 3, ActionKind::CaseLabel, form, at(test + 1).constant(), at(bodyEnd).offset);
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
        for (const std::int32_t b : candidates.edges) {
            if (!isBranch(b) || at(b).target > at(b).offset) continue;
            const std::int32_t h = indexOf(at(b).target);
            if (h < 0 || h >= b) continue;
            const std::int32_t base = at(b).depth + at(b).effect;
            const std::int32_t exit = end(b);
            if (at(h).conflict || at(h).depth != base || at(h).inArm || at(b).conditionStart < at(h).offset) continue;
            bool fits = true;
            for (int i = h; i < b && fits; ++i) {
                if (isEdge(i) && at(i).target > exit) fits = false;  // leaves past the exit
            }
            // Nothing comes in but at the start (an edge to the branch itself counts as in).
            const auto never = [](std::int32_t, std::int32_t) { return false; };
            if (!fits || enteredFromOutside(h, b + 1, h, b + 1, never) || targetsMiddle(at(h).offset, exit)) continue;
            const int form = newForm(Form{FormState::Pending, exit, at(b).conditionStart, 0});
            act(h, ActionKind::DoHead, form, 0, exit);
            act(b, ActionKind::DoTail, form, 0, exit);
        }
    }

    // try/override: beginOverride(), then a jump to T. The try part runs to T, the
    // override part from T to the endOverride() that follows.
    void matchOverrides() {
        for (const std::int32_t j : candidates.overrideJumps) {
            if (!at(j - 1).printsLine) continue;
            const std::int32_t t = indexOf(at(j).target);
            if (t <= j) continue;
            // The endOverride() of this pair: one that a later beginOverride() opens is not.
            std::int32_t e = t;
            for (int open = 0; e < count(); ++e) {
                const std::uint8_t role = opcodes.roles[at(e).opcode];
                if ((role & roleBeginOverride) != 0) ++open;
                if ((role & roleEndOverride) != 0 && open-- == 0) break;
            }
            if (e == count()) continue;  // an override part without its end
            const std::int32_t tryJump = j;
            const std::int32_t overrideStart = t;
            const auto ownJump = [tryJump, overrideStart](std::int32_t source, std::int32_t target) {
                return source == tryJump && target == overrideStart;
            };
            if (enteredFromOutside(j, e, j + 1, e, ownJump)) continue;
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

// Opens a block of the structured mode's own kinds.
void openBlock(BlockKind kind, std::int32_t start, std::int32_t end, std::int32_t head = 0, std::int32_t next = 0) {
    Block block{static_cast<std::uint16_t>(start), static_cast<std::uint16_t>(end), false};
    block.kind = kind;
    block.head = head;
    block.next = next;
    pushBlock(block);
}

}  // namespace

void scanInstructions() {
    Structure& s = run.structure;
    ScriptCursor& cursor = run.cursor;
    // The roles of opcodes by name, looked up once per dialect.
    static Opcodes cached[3][2];
    static bool known[3][2] = {};
    const int v = static_cast<int>(run.options.version) - 6;
    const int he = run.options.humongous ? 1 : 0;
    if (!known[v][he]) {
        cached[v][he] = opcodesOfRun();
        known[v][he] = true;
    }
    opcodes = cached[v][he];

    swapStorage(s, spare);
    s.actions.clear();
    s.forms.clear();
    s.ternaries.clear();
    const std::size_t length = cursor.size > cursor.base ? cursor.size - cursor.base : 0;
    s.indexAt.assign(length + 1, -1);
    arrivals.clear();
    candidates.edges.clear();
    candidates.dups.clear();
    candidates.overrideJumps.clear();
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
    if (runCatchingStops(dryPass) && !s.instructions.empty()) {
        // The instruction that stopped the run is no instruction of the plan.
        s.indexAt[static_cast<std::size_t>(s.instructions.back().offset)] = -1;
        s.instructions.pop_back();
        // (It is in no candidate list: the lists take an instruction once it is decoded.)
    }
    s.dry = false;
    run.options.haltOnError = haltOnError;
    run.output.attach(sink);
    EvalStack& stack = run.stack;
    while (stack.count > 0) release(stack.items[--stack.count]);
    run.dupCounter = 0;
    run.lineBuffer.clear();
    cursor.pos = pos;
    cursor.statementStart = statementStart;
}

void planStructure() {
    Structure& s = run.structure;
    // The structured mode rebuilds every structure; the switches that turn single ones
    // off have no say in it.
    run.options.noIf = run.options.noElse = run.options.noElseIf = run.options.noWhile = false;
    scanInstructions();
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

std::vector<std::int32_t> startedScripts(std::span<const std::uint8_t> bytes, const DecoderOptions& options) {
    std::vector<std::int32_t> found;
    decompileScript(bytes, options, Sink::discard(), &found);
    return found;
}

void keepPlanStorage() {
    Structure& s = run.structure;
    if (s.keepPlan) return;  // the graph reads it once the run is over
    s.instructions.clear();
    s.indexAt.clear();
    s.actions.clear();
    s.forms.clear();
    s.ternaries.clear();
    s.nextAction = 0;
    s.current = -1;
    swapStorage(s, spare);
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
    openBlock(BlockKind::Do, action.offset, form.end, form.head);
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
            openBlock(BlockKind::Switch, after, form.end);
            return true;
        }
        case ActionKind::CaseLabel: {
            if (form.state != FormState::Open) return false;
            consumeCurrent();
            line.clear();
            line.append("case ");
            line.appendDecimal(action.value);
            line.append(':');
            openBlock(BlockKind::Case, after, action.end);
            return true;
        }
        case ActionKind::DefaultLabel: {
            if (form.state != FormState::Open) return false;
            consumeCurrent();
            line.clear();
            if (action.value != 0) {
                line.append("default:");
                openBlock(BlockKind::Case, after, action.end);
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
            openBlock(BlockKind::Try, after, form.end, 0, form.next);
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
