#include "decompiler/control_flow.h"

#include <cstdio>

#include "decompiler/run_state.h"
#include "decompiler/structure.h"

namespace decompiler {
namespace {

bool outOfRange(std::int64_t offset) { return offset < 0 || offset > 0xFFFF; }

// Bytes of a jump instruction: its opcode and one word.
std::int64_t jumpLength() { return 1 + run.cursor.wordBytes; }

// Sets `target` to where the jump instruction starting at offset `at` goes; false when
// no jump starts there or it would not lie wholly inside the data read.
bool jumpAt(std::int64_t at, std::int64_t& target) {
    const ScriptCursor& cursor = run.cursor;
    if (!cursor.holds(at, jumpLength())) return false;
    if (cursor.byteAt(at) != run.options.jumpOpcode) return false;
    const std::int64_t after = at + jumpLength();
    // Targets wrap as 32-bit values, as the engine computes them.
    target = static_cast<std::int32_t>(static_cast<std::uint32_t>(after) +
                                       static_cast<std::uint32_t>(cursor.wordAt(at + 1)));
    return true;
}

// What both jump decoders read first: the displacement, the offset after it (cur) and
// the target cur + displacement, wrapped to 32 bits. The statement starts empty.
struct JumpHead {
    std::int32_t displacement;
    std::int32_t cur;
    std::int64_t target;
};

JumpHead readJumpHead() {
    ScriptCursor& cursor = run.cursor;
    JumpHead head;
    head.displacement = cursor.readJumpOffset();
    head.cur = cursor.currentOffset();
    head.target = static_cast<std::int32_t>(static_cast<std::uint32_t>(head.cur) +
                                            static_cast<std::uint32_t>(head.displacement));
    run.lineBuffer.clear();
    return head;
}

// Where the evaluation of the condition of the branch being decoded began: a while
// loop's jump back goes there. The plain mode takes the start of the statement, which
// after an earlier loop's absorbed jump lies before that jump; the structured mode knows
// the condition's own start from the pre-pass.
std::int64_t conditionStart() {
    if (run.options.structured) {
        // The branch being decoded ends at the cursor.
        const Instruction* branch = run.structure.at(run.cursor.currentOffset() - jumpLength());
        return branch != nullptr ? branch->conditionStart : -1;
    }
    return run.cursor.statementStart;
}

}  // namespace

bool nestsInOpenBlocks(std::int64_t end) {
    const BlockStack& blocks = run.blocks;
    for (int i = 0; i < blocks.count; ++i) {
        if (end > blocks.items[i].end) return false;
    }
    return true;
}

void pushBlock(const Block& block) {
    BlockStack& blocks = run.blocks;
    if (blocks.count == BlockStack::capacity) {
        run.output.write("block_stack full!\n");
        stopRun(1);
    }
    blocks.items[blocks.count++] = block;
}

const Block* innermostBreakable() {
    const BlockStack& blocks = run.blocks;
    for (int i = blocks.count - 1; i >= 0; --i) {
        const BlockKind kind = blocks.items[i].kind;
        if (kind == BlockKind::While || kind == BlockKind::Do || kind == BlockKind::Switch) return &blocks.items[i];
    }
    return nullptr;
}

const Block* innermostLoop() {
    const BlockStack& blocks = run.blocks;
    for (int i = blocks.count - 1; i >= 0; --i) {
        const BlockKind kind = blocks.items[i].kind;
        if (kind == BlockKind::While || kind == BlockKind::Do) return &blocks.items[i];
    }
    return nullptr;
}

void appendOpening(TextBuffer& line, std::int64_t end) {
    if (run.options.alwaysShowOffsets) {
        line.append(" /*");
        line.appendHex4(static_cast<std::uint32_t>(end));
        line.append("*/ {");
    } else {
        line.append(" {");
    }
}

bool tryOpenBlock(std::int64_t start, std::int64_t end) {
    if (outOfRange(start) || outOfRange(end)) return false;
    if (end <= start) return false;  // backward, or to the next instruction
    if (!nestsInOpenBlocks(end)) return false;
    // A while loop: the block's last instruction is a jump back to where the statement
    // holding the branch began, which is where the loop condition is evaluated.
    std::int64_t back = 0;
    const bool isWhile = jumpAt(end - jumpLength(), back) && back == conditionStart();
    Block block{static_cast<std::uint16_t>(start), static_cast<std::uint16_t>(end), isWhile};
    if (isWhile) {
        block.kind = BlockKind::While;
        block.head = static_cast<std::int32_t>(back);
    }
    pushBlock(block);
    return true;
}

bool tryElse(std::int64_t cur, std::int64_t target) {
    if (outOfRange(cur) || outOfRange(target)) return false;
    if (target <= cur) return false;
    BlockStack& blocks = run.blocks;
    if (blocks.count == 0) return false;
    if (cur != blocks.items[blocks.count - 1].end) return false;  // not the block's last instruction
    // The if part is finished (its brace is the else line); the else part replaces it.
    const Block ifPart = blocks.items[--blocks.count];
    if (tryOpenBlock(cur, target)) {
        Block& elsePart = blocks.items[blocks.count - 1];
        if (run.options.structured) {
            // An else part is no loop, whatever its last jump does.
            elsePart.isWhile = false;
            elsePart.kind = BlockKind::Else;
        }
        return true;
    }
    blocks.items[blocks.count++] = ifPart;
    return false;
}

bool tryElseIf(std::int64_t cur, std::int64_t elseEnd, std::int64_t target) {
    if (outOfRange(cur) || outOfRange(elseEnd) || outOfRange(target)) return false;
    if (target > elseEnd) return false;
    if (target <= cur) return false;
    BlockStack& blocks = run.blocks;
    if (blocks.count == 0) return false;
    Block& top = blocks.items[blocks.count - 1];
    if (top.isWhile) return false;
    // The else-if body must end with a jump to the end of the whole else part.
    std::int64_t jumpTarget = 0;
    if (!jumpAt(target - jumpLength(), jumpTarget)) return false;
    if (jumpTarget != elseEnd) return false;
    top.start = static_cast<std::uint16_t>(cur);
    top.end = static_cast<std::uint16_t>(target);
    top.isWhile = false;
    top.kind = BlockKind::If;
    return true;
}

void decodeJump() {
    const JumpHead jump = readJumpHead();
    const std::int64_t target = jump.target;
    if (run.structure.dry) {
        run.structure.dryKind = FlowKind::Jump;
        run.structure.dryTarget = static_cast<std::int32_t>(target);
        return;
    }
    const std::int32_t cur = jump.cur;
    TextBuffer& line = run.lineBuffer;
    const auto shown = static_cast<std::uint32_t>(target);  // negative targets as two's complement
    const BlockStack& blocks = run.blocks;

    if (run.options.structured) {
        if (blocks.count > 0) {
            const Block& top = blocks.items[blocks.count - 1];
            if (top.kind == BlockKind::While && cur == top.end) return;  // the loop's jump back
        }
        if (const Block* exit = innermostBreakable(); exit != nullptr && target == exit->end) {
            line.append("break");
            return;
        }
        if (const Block* loop = innermostLoop(); loop != nullptr && target == loop->head) {
            line.append("continue");
            return;
        }
    }
    if (jump.displacement == 1) {
        line.append("/* jump ");
        line.appendHex(shown);
        line.append("; */");
        return;
    }
    if (!run.options.noElse && tryElse(cur, target)) {
        WaitingElse& waiting = run.waitingElse;
        waiting.active = true;
        waiting.end = static_cast<std::int32_t>(target);
        waiting.lineOffset = cur - 1;
        waiting.opcode = run.options.jumpOpcode;
        waiting.depth = run.blocks.count;
        return;
    }
    if (!run.options.structured && !run.options.noWhile && blocks.count > 0) {
        const Block& top = blocks.items[blocks.count - 1];
        if (top.isWhile && cur == top.end) return;  // the loop's jump back
    }
    line.append("jump ");
    line.appendHex(shown);
}

namespace {

// The structured mode's tests for a conditional branch, after the `?:`, the case tests
// and a do-loop's branch back (which the plan takes before decoding): a while head; a
// branch to the exit of the innermost loop or switch ("if (C) break"); one to the head
// of the innermost loop ("if (C) continue"). True with `head` set for a while, or with
// `head` empty and the whole statement written; false when the plain tests follow.
bool structuredBranch(ExprNode* condition, bool jumpsWhenTrue, std::int32_t cur, std::int64_t target,
                      std::string_view& head) {
    // A while head first: the same block as an if, whose last instruction jumps back to
    // this branch's condition. (Its end lies past the jump back, so no break test can
    // mistake it.)
    std::int64_t back = 0;
    if (target > cur && !outOfRange(cur) && !outOfRange(target) && jumpAt(target - jumpLength(), back) &&
        back == conditionStart() && tryOpenBlock(cur, target)) {
        head = "while (";
        return true;
    }
    const Block* exit = innermostBreakable();
    const Block* loop = innermostLoop();
    const bool breaks = exit != nullptr && target == exit->end;
    if (!breaks && (loop == nullptr || target != loop->head)) return false;
    // The statement holds the condition under which the branch is taken.
    ExprNode* taken = jumpsWhenTrue ? condition : makeNot(condition);
    TextBuffer& line = run.lineBuffer;
    line.append("if (");
    renderExpr(taken, line, false);
    line.append(breaks ? ") break" : ") continue");
    release(taken);
    head = {};
    return true;
}

}  // namespace

void decodeBranch(ExprNode* condition, bool jumpsWhenTrue) {
    const JumpHead jump = readJumpHead();
    const std::int64_t target = jump.target;
    if (run.structure.dry) {
        run.structure.dryKind = jumpsWhenTrue ? FlowKind::BranchTrue : FlowKind::BranchFalse;
        run.structure.dryTarget = static_cast<std::int32_t>(target);
        release(condition);
        return;
    }
    const std::int32_t cur = jump.cur;
    TextBuffer& line = run.lineBuffer;
    const DecoderOptions& options = run.options;

    std::string_view head;
    WaitingElse& waiting = run.waitingElse;
    if (options.structured && structuredBranch(condition, jumpsWhenTrue, cur, target, head)) {
        if (head.empty()) return;  // a break or a continue, written whole
    } else if (!options.noElseIf && waiting.active && tryElseIf(cur, waiting.end, target)) {
        waiting.active = false;  // its line is never printed: this one replaces it
        run.elseIfMark = true;
        head = "} else if (";
    } else if (!options.noIf && tryOpenBlock(cur, target)) {
        const bool isWhile = run.blocks.items[run.blocks.count - 1].isWhile;
        head = !options.noWhile && isWhile ? "while (" : "if (";
    } else {
        line.append(jumpsWhenTrue ? "if (" : "unless (");
        renderExpr(condition, line, true);
        line.append(") jump ");
        line.appendHex(static_cast<std::uint32_t>(target));
        release(condition);
        return;
    }
    // The block holds what runs when the branch is not taken.
    ExprNode* shownCondition = jumpsWhenTrue ? makeNot(condition) : condition;
    line.append(head);
    renderExpr(shownCondition, line, false);
    line.append(')');
    appendOpening(line, target);
    release(shownCondition);
}

bool popReachedBlock(std::int32_t offset) {
    BlockStack& blocks = run.blocks;
    if (blocks.count == 0) return false;
    if (offset < blocks.items[blocks.count - 1].end) return false;
    --blocks.count;
    return true;
}

}  // namespace decompiler
