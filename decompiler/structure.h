#pragma once
// The structured mode's look at the whole script before anything is printed.
//
// A do-loop's start, a switch's extent and the arms of a `?:` are only known from code
// that comes later, so the single printing pass cannot find them alone. A pre-pass runs
// the instruction decoders dry over the same bytes (printing nothing, opening no block)
// and notes each instruction: where it starts, its length, what it pushes less what it
// pops, whether it writes a statement, and where a jump or branch goes. From these the
// stack depth before every instruction follows along the control flow (a branch target
// gets the depth after the branch, not what the straight line left), and from that the
// shapes that compilers emit for switch, do-while, `?:` and try/override are matched.
//
// What the match yields is a plan: actions at instruction offsets, in offset order, that
// the printing pass carries out as it reaches them. Each shape is one form; the printing
// pass opens a form only where its pieces nest inside the blocks open at that point, and
// otherwise rejects it, and every piece of a rejected form decodes as in the plain mode.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "decompiler/expr.h"
#include "decompiler/options.h"

namespace decompiler {

enum class FlowKind : std::uint8_t { Other, Jump, BranchTrue, BranchFalse };

// One instruction as the pre-pass saw it.
struct Instruction {
    std::int32_t offset = 0;  // script offset of its opcode
    std::int32_t size = 0;    // bytes, opcode included
    // Jumps and branches: where they go; a push of a number (pushesConstant): the number.
    std::int32_t target = 0;
    std::int32_t depth = 0;            // stack depth before it, along the control flow
    std::int32_t conditionStart = -1;  // branches: the offset where their condition's evaluation began
    std::int16_t effect = 0;           // values pushed less values popped
    std::uint16_t incoming = 0;        // jumps and branches that go to it
    std::uint8_t opcode = 0;
    FlowKind kind = FlowKind::Other;
    bool printsLine = false;      // writes a statement in the plain mode
    bool pushesConstant = false;  // one push of a number
    bool conflict = false;        // reached with two different stack depths
    bool endsFlow = false;        // never goes on to the next instruction
    bool inArm = false;           // inside an arm of a `?:`

    std::int32_t constant() const { return target; }
};
static_assert(sizeof(Instruction) <= 32, "a plan of a long script holds tens of thousands of these");

enum class ActionKind : std::uint8_t {
    DoHead,         // before the instruction: "do {"
    DoTail,         // the branch back: "} while (C)"
    SwitchHead,     // the dup of the first case test: "switch (E) {"
    CaseLabel,      // the branch of a case test: "case K:"
    DefaultLabel,   // the pop after the last test: "default:", or nothing without a default part
    Skip,           // a piece of a case test: nothing at all
    FallThrough,    // the jump over the next case test into its body: nothing
    TernaryBranch,  // the branch of a `?:`: the condition
    TernaryJump,    // the jump over the second arm: the first arm's value
    TryJump,        // the jump after beginOverride(): "try {"
};

struct Action {
    std::int32_t offset;
    ActionKind kind;
    std::int32_t form;   // index in Structure::forms
    std::int32_t value;  // CaseLabel: the case constant; DefaultLabel: 1 with a default part
    std::int32_t end;    // CaseLabel: where its body ends; others: the form's end
};

enum class FormState : std::uint8_t { Pending, Open, Rejected };

struct Form {
    FormState state = FormState::Pending;
    std::int32_t end = 0;   // switch: its end; do: its exit; try: where the override part starts; `?:`: the join
    std::int32_t head = 0;  // do: where its condition starts (continue goes there)
    std::int32_t next = 0;  // try: the endOverride() that ends the override part
};

// A `?:` whose arms are being decoded.
struct PendingTernary {
    std::int32_t join;
    ExprNode* condition;
    ExprNode* whenTrue;  // null until the first arm's value is taken
};

struct Structure {
    std::vector<Instruction> instructions;
    std::vector<std::int32_t> indexAt;  // by script offset: the instruction that starts there, or -1
    std::vector<Action> actions;        // by offset
    std::vector<Form> forms;
    std::vector<PendingTernary> ternaries;
    std::size_t nextAction = 0;
    std::int32_t current = -1;  // the instruction being decoded, in the printing pass

    // For the graph: the text each instruction printed ends at `end` in the run's memory
    // sink; the plan is kept after the printing pass.
    struct Mark {
        std::int32_t offset;
        std::size_t end;
    };
    bool marking = false;
    bool keepPlan = false;
    std::vector<Mark> marks;

    // The dry run: the decoders note here what they saw.
    bool dry = false;
    FlowKind dryKind = FlowKind::Other;
    std::int32_t dryTarget = 0;
    int emptyPops = 0;

    // The instruction starting at a script offset, or null.
    const Instruction* at(std::int64_t offset) const {
        if (offset < 0 || offset >= static_cast<std::int64_t>(indexAt.size())) return nullptr;
        const std::int32_t i = indexAt[static_cast<std::size_t>(offset)];
        return i < 0 ? nullptr : &instructions[static_cast<std::size_t>(i)];
    }
};

// The pre-pass alone: the instructions from the cursor's position to the end of the
// data, with their lengths, stack depths and edges. Prints nothing and leaves the run as
// it found it.
void scanInstructions();

// The pre-pass and the match, from the cursor's position to the end of the data. Prints
// nothing and leaves the run as it found it, apart from the plan.
void planStructure();

// The script numbers one script block starts by a constant (the number argument of each
// startScript, startScriptEx, startScriptQuick and jumpToScript call that is a number),
// each once, in the order of their first call; what a stop leaves undecoded starts none.
// A decode that prints nowhere: decompileScript's list of the same options.
std::vector<std::int32_t> startedScripts(std::span<const std::uint8_t> bytes, const DecoderOptions& options);

// After the printing pass: the plan is forgotten, its storage kept for the next run.
void keepPlanStorage();

// Carries out an action at the instruction under the cursor: true when it took the
// instruction (its bytes are consumed and lineBuffer may hold its line), false when the
// instruction is to be decoded as in the plain mode.
bool runAction(const Action& action);

// "do {" before the instruction at its start, when the loop nests where it stands.
void openDoLoop(const Action& action);

// After each instruction: a `?:` whose second arm ended becomes one value.
void joinTernaries();

}  // namespace decompiler
