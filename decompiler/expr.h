#pragma once
// Expression trees: what the decompiler pushes where the engine would push a value,
// and their spelling as source text.
//
// Nodes are shared: one node may sit on the stack twice and be a child of several
// parents. Each holds a count of the references to it. A maker returns a node holding
// one reference and takes over the references of the children it is given; retain()
// adds one, release() drops one and frees the node, and the children it alone kept,
// when none is left. Nodes live in the run's NodeStore, so a stopped run frees them all.
#include <cstdint>
#include <string_view>

#include "decompiler/text_buffer.h"

namespace decompiler {

enum class NodeKind : std::uint8_t {
    Int = 1,
    Var = 2,
    Array = 3,
    Binary = 4,
    Unary = 5,
    Text = 6,
    List = 7,
    Dup = 8,
    Not = 9,
    Ternary = 10,
};

struct ExprNode {
    NodeKind kind;
    // Int: the number; Var: the variable number; Array: the array number; Binary and
    // Unary: the index into operatorNames; List: the number of items; Dup: the dup number.
    std::int32_t value;
    ExprNode* left;   // Array: the first index or none; Binary: the left operand; Unary, Not: the operand
    ExprNode* right;  // Array: the last (or only) index; Binary: the right operand
    const char* text;  // Text: NUL-terminated, owned by the node
    ExprNode** items;  // List: `value` items, item 0 popped first (it was on top); Ternary: the two values

    // Store bookkeeping.
    std::uint32_t textBytes;  // Text: size of the block behind `text`
    std::uint32_t itemSlots;  // List: size of `items`; `value` never exceeds it
    std::uint32_t refs;
    ExprNode* nextDead;  // chains nodes being freed, so that freeing never recurses
};

// Operator spellings by index. Unary nodes use index 0 only, Binary nodes 1 to 15.
constexpr std::string_view operatorNames[16] = {
    "0==", "==", "!=", ">", "<", "<=", ">=", "+", "-", "*", "/", "&&", "||", "&", "|", "%",
};

ExprNode* makeInt(std::int32_t value);
ExprNode* makeVar(std::int32_t number);
ExprNode* makeArray(std::int32_t number, ExprNode* firstIndex, ExprNode* lastIndex);  // firstIndex may be null
ExprNode* makeBinary(ExprNode* left, int op, ExprNode* right);
ExprNode* makeUnary(ExprNode* operand, int op);
ExprNode* makeText(std::string_view text);  // copies the text
ExprNode* makeNot(ExprNode* operand);
ExprNode* makeList(int slots);  // an empty List with room for `slots` items (0 to 1023)
ExprNode* makeDup(std::int32_t number);
// `condition ? whenTrue : whenFalse`, a value chosen by a condition (as an if head reads it).
ExprNode* makeTernary(ExprNode* condition, ExprNode* whenTrue, ExprNode* whenFalse);

ExprNode* retain(ExprNode* node);
// Frees a node whose last reference went, and the children it alone kept.
void freeUnreferenced(ExprNode* node);
// Drops one reference; null is ignored. Most drops leave the node alive, so the test stays inline.
inline void release(ExprNode* node) {
    if (node != nullptr && --node->refs == 0) freeUnreferenced(node);
}

// Appends the source form of `node`. With `parenthesize` a Binary node is wrapped in
// parentheses; its children always are. Stops descending once `out` is full.
void renderExpr(const ExprNode* node, TextBuffer& out, bool parenthesize);
// Appends the name of a variable number, by the rules of the version in force.
void renderVar(std::int32_t number, TextBuffer& out);

}  // namespace decompiler
