#pragma once
// The evaluation stack, which mirrors the engine's operand stack with expression trees,
// and the statement builders, which write what an instruction does into lineBuffer.
//
// push() takes over the caller's reference; pop() hands one over. The builders take over
// the references of the nodes they are given and write their text from the start of
// lineBuffer, every node rendered with parentheses on.
#include <cstdint>

#include "decompiler/expr.h"

namespace decompiler {

struct EvalStack {
    static constexpr int capacity = 128;
    ExprNode* items[capacity] = {};  // items[0] is the bottom
    int count = 0;
};

// Pushing onto a full stack stops the run ("Too many items on stack to push!", status 1).
void push(ExprNode* node);
// On an empty stack: prints "No items on stack to pop!", then stops under -h or returns
// a fresh "**** INVALID DATA ****" Text node.
ExprNode* pop();
// Pops a count, then that many items; item 0 is the one popped first.
ExprNode* stackList();

void buildDiscard(ExprNode* node);
void buildAssign(ExprNode* target, ExprNode* value);
void buildAddAssign(ExprNode* target, int amount);
// Returns the node to push twice (holding the one reference the caller gave).
ExprNode* buildDup(ExprNode* node);
void buildVarWrite(std::int32_t var, ExprNode* value);
void buildArrayWrite(std::int32_t array, ExprNode* firstIndex, ExprNode* lastIndex, ExprNode* value);
void buildVarAdd(std::int32_t var, int amount);
void buildArrayAdd(std::int32_t array, ExprNode* index, int amount);

}  // namespace decompiler
