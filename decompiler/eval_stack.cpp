#include "decompiler/eval_stack.h"

#include <cassert>
#include <cstdio>

#include "decompiler/run_state.h"

namespace decompiler {

void push(ExprNode* node) {
    assert(node != nullptr && "push needs a node");
    EvalStack& stack = run.stack;
    if (stack.count == EvalStack::capacity) {
        // A script that leaves more than the engine's stack holds: a corrupt block, or
        // not bytecode of the version given.
        run.output.write("Too many items on stack to push!\n");
        stopRun(1);
    }
    stack.items[stack.count++] = node;
}

ExprNode* pop() {
    EvalStack& stack = run.stack;
    if (stack.count == 0) {
        ++run.structure.emptyPops;  // for the pre-pass, which counts what each instruction pops
        run.output.write("No items on stack to pop!\n");
        if (run.options.haltOnError) stopRun(1);
        return makeText("**** INVALID DATA ****");
    }
    return stack.items[--stack.count];
}

ExprNode* stackList() {
    ExprNode* countNode = pop();
    if (countNode->kind != NodeKind::Int) {
        run.output.write("stackList with variable number of arguments, cannot disassemble\n");
        stopRun(1);
    }
    const std::int32_t count = countNode->value;
    release(countNode);
    if (count > EvalStack::capacity) {
        // More items than the stack can ever hold: no script pushed them, and honouring
        // the count would only pop placeholders by the million.
        run.output.print("stackList with %d arguments, more than the stack holds, cannot disassemble\n",
                         static_cast<int>(count));
        stopRun(1);
    }
    ExprNode* list = makeList(count > 0 ? count : 0);
    for (std::int32_t i = 0; i < count; ++i) {
        list->items[i] = pop();
        list->value = i + 1;
    }
    return list;
}

void buildDiscard(ExprNode* node) {
    if (node->kind == NodeKind::Dup) {
        // Dropping a dup copy leaves it where it was; the pre-pass, which follows the
        // engine's stack, drops it.
        if (run.structure.dry) release(node);
        else push(node);
        return;
    }
    TextBuffer& line = run.lineBuffer;
    line.clear();
    line.append("pop(");
    renderExpr(node, line, true);
    line.append(')');
    release(node);
}

void buildAssign(ExprNode* target, ExprNode* value) {
    if (target->kind == NodeKind::Dup && value->kind == NodeKind::Dup) {
        target->value = value->value;
    } else {
        TextBuffer& line = run.lineBuffer;
        line.clear();
        renderExpr(target, line, true);
        line.append(" = ");
        renderExpr(value, line, true);
    }
    release(target);
    release(value);
}

void buildAddAssign(ExprNode* target, int amount) {
    TextBuffer& line = run.lineBuffer;
    line.clear();
    renderExpr(target, line, true);
    line.append(" += ");
    line.appendDecimal(amount);
    release(target);
}

ExprNode* buildDup(ExprNode* node) {
    if (node->kind == NodeKind::Int) return node;  // a constant needs no name
    ExprNode* dup = makeDup(++run.dupCounter);
    buildAssign(retain(dup), node);
    return dup;
}

// A Var target is never a Dup, so these two write what buildAssign and buildAddAssign
// would write for makeVar(var), without making the node.
void buildVarWrite(std::int32_t var, ExprNode* value) {
    TextBuffer& line = run.lineBuffer;
    line.clear();
    renderVar(var, line);
    line.append(" = ");
    renderExpr(value, line, true);
    release(value);
}

void buildArrayWrite(std::int32_t array, ExprNode* firstIndex, ExprNode* lastIndex, ExprNode* value) {
    buildAssign(makeArray(array, firstIndex, lastIndex), value);
}

void buildVarAdd(std::int32_t var, int amount) {
    TextBuffer& line = run.lineBuffer;
    line.clear();
    renderVar(var, line);
    line.append(" += ");
    line.appendDecimal(amount);
}

void buildArrayAdd(std::int32_t array, ExprNode* index, int amount) {
    buildAddAssign(makeArray(array, nullptr, index), amount);
}

}  // namespace decompiler
