#pragma once
// Rebuilding if, else, else-if and while blocks from the jumps, in the single forward
// pass that decodes everything else.
//
// A conditional branch whose target lies inside every open block opens a block that
// ends at the target. A jump that is the last instruction of the innermost block turns
// it into an else part; a branch that starts an else part and whose body ends with a
// jump to the end of that else part turns it into an else-if; a block whose last
// instruction jumps back to the start of the statement holding its branch is a while.
// Everything else prints raw: "jump %x" or "unless (...) jump %x".
//
// Offsets here are script offsets; a value "out of range" is one that does not fit in
// 16 bits unsigned (a negative one included).
#include <cstdint>

#include "decompiler/expr.h"

namespace decompiler {

// What a block is. The plain mode makes If, Else and While blocks; the structured mode
// adds the others.
enum class BlockKind : std::uint8_t { If, Else, While, Do, Switch, Case, Try, Override };

struct Block {
    std::uint16_t start;  // the first instruction inside the block
    std::uint16_t end;    // just past the block: its closing brace prints on reaching it
    bool isWhile;
    BlockKind kind = BlockKind::If;
    std::int32_t head = 0;  // While and Do: where a continue goes (the loop condition)
    std::int32_t next = 0;  // Try: where the override part that follows it ends
};

// Open blocks, innermost on top. Each entry's end is at most the end of every entry
// below it. The count is the indentation depth.
struct BlockStack {
    static constexpr int capacity = 256;
    Block items[capacity] = {};
    int count = 0;
};

// An "} else {" line waiting for the first statement of its else part.
struct WaitingElse {
    bool active = false;
    std::int32_t end = 0;         // where the else part ends
    std::int32_t lineOffset = 0;  // printed on the line: just past the jump, less 1
    int opcode = 0;
    int depth = 0;  // block count once the else part was open; the line prints at depth - 1
};

// The unconditional jump; the displacement follows the opcode.
void decodeJump();
// A conditional branch whose condition `condition` was popped; `jumpsWhenTrue` for the
// branches taken when it holds. Writes one statement.
void decodeBranch(ExprNode* condition, bool jumpsWhenTrue);
// Removes the innermost block when `offset` has reached its end.
bool popReachedBlock(std::int32_t offset);

// The structured mode's use of the stack of blocks.
// True when a block ending at `end` would nest inside every open block.
bool nestsInOpenBlocks(std::int64_t end);
// Pushes a block; the 257th stops the run as the plain mode does.
void pushBlock(const Block& block);
// The innermost open loop or switch (what a break leaves), and the innermost open loop
// (what a continue repeats); null when there is none.
const Block* innermostBreakable();
const Block* innermostLoop();
// " {" after a block's opening words, or " /*END*/ {" with -o.
void appendOpening(TextBuffer& line, std::int64_t end);

// The structure tests, for the two functions above.
bool tryOpenBlock(std::int64_t start, std::int64_t end);
bool tryElse(std::int64_t cur, std::int64_t target);
bool tryElseIf(std::int64_t cur, std::int64_t elseEnd, std::int64_t target);

}  // namespace decompiler
