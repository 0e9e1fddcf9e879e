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

struct Block {
    std::uint16_t start;  // the first instruction inside the block
    std::uint16_t end;    // just past the block: its closing brace prints on reaching it
    bool isWhile;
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

// The structure tests, for the two functions above.
bool tryOpenBlock(std::int64_t start, std::int64_t end);
bool tryElse(std::int64_t cur, std::int64_t target);
bool tryElseIf(std::int64_t cur, std::int64_t elseEnd, std::int64_t target);

}  // namespace decompiler
