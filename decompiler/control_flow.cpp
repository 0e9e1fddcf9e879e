#include "decompiler/control_flow.h"

#include <cstdio>

#include "decompiler/run_state.h"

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

// cur + displacement, wrapped to 32 bits.
std::int64_t targetOf(std::int32_t cur, std::int32_t displacement) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(cur) + static_cast<std::uint32_t>(displacement));
}

}  // namespace

bool tryOpenBlock(std::int64_t start, std::int64_t end) {
    if (outOfRange(start) || outOfRange(end)) return false;
    if (end <= start) return false;  // backward, or to the next instruction
    BlockStack& blocks = run.blocks;
    for (int i = 0; i < blocks.count; ++i) {
        if (end > blocks.items[i].end) return false;  // would not nest inside every open block
    }
    if (blocks.count == BlockStack::capacity) {
        run.output.write("block_stack full!\n");
        stopRun(1);
    }
    // A while loop: the block's last instruction is a jump back to where the statement
    // holding the branch began, which is where the loop condition is evaluated.
    std::int64_t back = 0;
    const bool isWhile = jumpAt(end - jumpLength(), back) && back == run.cursor.statementStart;
    blocks.items[blocks.count++] =
        Block{static_cast<std::uint16_t>(start), static_cast<std::uint16_t>(end), isWhile};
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
    if (tryOpenBlock(cur, target)) return true;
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
    return true;
}

void decodeJump() {
    ScriptCursor& cursor = run.cursor;
    const std::int32_t displacement = cursor.readJumpOffset();
    const std::int32_t cur = cursor.currentOffset();
    const std::int64_t target = targetOf(cur, displacement);
    TextBuffer& line = run.lineBuffer;
    line.clear();
    const auto shown = static_cast<std::uint32_t>(target);  // negative targets as two's complement

    if (displacement == 1) {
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
    const BlockStack& blocks = run.blocks;
    if (!run.options.noWhile && blocks.count > 0) {
        const Block& top = blocks.items[blocks.count - 1];
        if (top.isWhile && cur == top.end) return;  // the loop's jump back
    }
    line.append("jump ");
    line.appendHex(shown);
}

void decodeBranch(ExprNode* condition, bool jumpsWhenTrue) {
    ScriptCursor& cursor = run.cursor;
    const std::int32_t displacement = cursor.readJumpOffset();
    const std::int32_t cur = cursor.currentOffset();
    const std::int64_t target = targetOf(cur, displacement);
    TextBuffer& line = run.lineBuffer;
    line.clear();
    const DecoderOptions& options = run.options;

    std::string_view head;
    WaitingElse& waiting = run.waitingElse;
    if (!options.noElseIf && waiting.active && tryElseIf(cur, waiting.end, target)) {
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
    if (options.alwaysShowOffsets) {
        line.append(") /*");
        line.appendHex4(static_cast<std::uint32_t>(target));
        line.append("*/ {");
    } else {
        line.append(") {");
    }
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
