#include "decompiler/expr.h"

#include <cstdio>
#include <cstring>

#include "decompiler/run_state.h"
#include "decompiler/var_names.h"

namespace decompiler {
namespace {

void* allocateOrStop(std::size_t bytes) {
    void* block = run.nodes.allocate(bytes);
    if (block == nullptr) {
        run.output.write("Out of memory\n");
        stopRun(1);
    }
    return block;
}

ExprNode* newNode(NodeKind kind, std::int32_t value) {
    ExprNode* node = static_cast<ExprNode*>(allocateOrStop(sizeof(ExprNode)));
    *node = ExprNode{kind, value, nullptr, nullptr, nullptr, nullptr, 0, 0, 1, nullptr};
    return node;
}

}  // namespace

ExprNode* makeInt(std::int32_t value) { return newNode(NodeKind::Int, value); }

ExprNode* makeVar(std::int32_t number) { return newNode(NodeKind::Var, number); }

ExprNode* makeArray(std::int32_t number, ExprNode* firstIndex, ExprNode* lastIndex) {
    ExprNode* node = newNode(NodeKind::Array, number);
    node->left = firstIndex;
    node->right = lastIndex;
    return node;
}

ExprNode* makeBinary(ExprNode* left, int op, ExprNode* right) {
    ExprNode* node = newNode(NodeKind::Binary, op);
    node->left = left;
    node->right = right;
    return node;
}

ExprNode* makeUnary(ExprNode* operand, int op) {
    ExprNode* node = newNode(NodeKind::Unary, op);
    node->left = operand;
    return node;
}

ExprNode* makeText(std::string_view text) {
    // Texts come from a TextBuffer, so they always fit one block with their NUL.
    if (text.size() >= NodeStore::largestBlock) text = text.substr(0, NodeStore::largestBlock - 1);
    ExprNode* node = newNode(NodeKind::Text, 0);
    const std::size_t bytes = text.size() + 1;
    char* copy = static_cast<char*>(allocateOrStop(bytes));
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    node->text = copy;
    node->textBytes = static_cast<std::uint32_t>(bytes);
    return node;
}

ExprNode* makeNot(ExprNode* operand) {
    ExprNode* node = newNode(NodeKind::Not, 0);
    node->left = operand;
    return node;
}

ExprNode* makeList(int slots) {
    ExprNode* node = newNode(NodeKind::List, 0);
    if (slots > 0) {
        const std::size_t bytes = static_cast<std::size_t>(slots) * sizeof(ExprNode*);
        node->items = static_cast<ExprNode**>(allocateOrStop(bytes));
        node->itemSlots = static_cast<std::uint32_t>(slots);
    }
    return node;
}

ExprNode* makeDup(std::int32_t number) { return newNode(NodeKind::Dup, number); }

ExprNode* makeTernary(ExprNode* condition, ExprNode* whenTrue, ExprNode* whenFalse) {
    ExprNode* node = makeList(2);
    node->kind = NodeKind::Ternary;
    node->left = condition;
    node->items[0] = whenTrue;
    node->items[1] = whenFalse;
    node->value = 2;
    return node;
}

ExprNode* retain(ExprNode* node) {
    if (node != nullptr) ++node->refs;
    return node;
}

void freeUnreferenced(ExprNode* node) {
    // Most nodes that go are numbers and variables, with nothing of their own.
    if (node->left == nullptr && node->right == nullptr && node->items == nullptr && node->text == nullptr) {
        run.nodes.release(node, sizeof(ExprNode));
        return;
    }
    // Nodes whose last reference went are chained through nextDead and freed one by one,
    // so a tree as deep as a whole script is freed without deep recursion.
    node->nextDead = nullptr;
    ExprNode* dead = node;
    auto drop = [&dead](ExprNode* n) {
        if (n != nullptr && --n->refs == 0) {
            n->nextDead = dead;
            dead = n;
        }
    };
    while (dead != nullptr) {
        ExprNode* n = dead;
        dead = n->nextDead;
        drop(n->left);
        drop(n->right);
        if (n->kind == NodeKind::List || n->kind == NodeKind::Ternary) {
            for (std::int32_t i = 0; i < n->value; ++i) drop(n->items[i]);
        }
        if (n->items != nullptr) run.nodes.release(n->items, n->itemSlots * sizeof(ExprNode*));
        if (n->text != nullptr) run.nodes.release(const_cast<char*>(n->text), n->textBytes);
        run.nodes.release(n, sizeof(ExprNode));
    }
}

void renderVar(std::int32_t number, TextBuffer& out) {
    if (run.structure.dry) return;  // the structured mode's pre-pass reads no text
    if (run.options.version == ScriptVersion::V8) {
        const auto v = static_cast<std::uint32_t>(number);
        if ((v & 0xF0000000u) == 0) {
            if (const std::string_view name = globalVarNameView(run.options.version, static_cast<int>(v)); !name.empty()) {
                out.append(name);
                return;
            }
            out.append("var");
            out.appendDecimal(v & 0x0FFFFFFFu);
        } else if (v & 0x80000000u) {
            out.append("bitvar");
            out.appendDecimal(v & 0x7FFFFFFFu);
        } else if (v & 0x40000000u) {
            out.append("localvar");
            out.appendDecimal(v & 0x0FFFFFFFu);
        } else {
            out.append("?var?");
            out.appendDecimal(number);
        }
        return;
    }
    // Versions 6 and 7: only the low 16 bits say what the variable is.
    const auto n = static_cast<std::uint16_t>(number);
    if ((n & 0xF000) == 0) {
        if (const std::string_view name = globalVarNameView(run.options.version, n & 0x0FFF); !name.empty()) {
            out.append(name);
            return;
        }
        out.append("var");
        out.appendDecimal(n & 0x0FFF);
    } else if (n & 0x8000) {
        out.append("bitvar");
        out.appendDecimal(n & 0x7FFF);
    } else if (n & 0x4000) {
        out.append("localvar");
        out.appendDecimal(n & 0x0FFF);
    } else {
        out.append("?var?");
        out.appendDecimal(number);
    }
}

namespace {

// A child, always parenthesized. Numbers and variables, most children, go without the
// call into renderExpr.
void renderChild(const ExprNode* node, TextBuffer& out) {
    if (node != nullptr && !out.full() && !run.structure.dry) {
        if (node->kind == NodeKind::Int) {
            out.appendDecimal(node->value);
            return;
        }
        if (node->kind == NodeKind::Var) {
            renderVar(node->value, out);
            return;
        }
    }
    renderExpr(node, out, true);
}

}  // namespace

void renderExpr(const ExprNode* node, TextBuffer& out, bool parenthesize) {
    // Every kind that has children writes at least one character before each of them,
    // so stopping at a full buffer also bounds the depth of this recursion. The
    // structured mode's pre-pass reads no text: it renders nothing.
    if (node == nullptr || out.full() || run.structure.dry) return;
    switch (node->kind) {
        case NodeKind::Int:
            out.appendDecimal(node->value);
            return;
        case NodeKind::Var:
            renderVar(node->value, out);
            return;
        case NodeKind::Array:
            out.append("array-");
            out.appendDecimal(node->value);
            out.append('[');
            if (node->left != nullptr) {
                renderChild(node->left, out);
                out.append("][");
            }
            renderChild(node->right, out);
            out.append(']');
            return;
        case NodeKind::Binary:
            if (parenthesize) out.append('(');
            renderChild(node->left, out);
            out.append(' ');
            out.append(operatorNames[node->value & 15]);
            out.append(' ');
            renderChild(node->right, out);
            if (parenthesize) out.append(')');
            return;
        case NodeKind::Unary:
            out.append(operatorNames[node->value & 15]);
            out.append(' ');
            renderChild(node->left, out);
            return;
        case NodeKind::Text:
            out.append(node->text);
            return;
        case NodeKind::List:
            // Items were stored as popped; the script pushed them in the reverse order.
            out.append('[');
            for (std::int32_t i = node->value - 1; i >= 0 && !out.full(); --i) {
                renderChild(node->items[i], out);
                if (i > 0) out.append(',');
            }
            out.append(']');
            return;
        case NodeKind::Dup:
            out.append("dup[");
            out.appendDecimal(node->value);
            out.append(']');
            return;
        case NodeKind::Not:
            out.append('!');
            renderChild(node->left, out);
            return;
        case NodeKind::Ternary:
            // Parenthesised as a Binary node is; the condition reads as an if head's.
            if (parenthesize) out.append('(');
            // (A condition that is itself a choice keeps its parentheses, so every level of
            // the recursion writes a character.)
            renderExpr(node->left, out, node->left != nullptr && node->left->kind == NodeKind::Ternary);
            out.append(" ? ");
            renderChild(node->items[0], out);
            out.append(" : ");
            renderChild(node->items[1], out);
            if (parenthesize) out.append(')');
            return;
    }
}

}  // namespace decompiler
