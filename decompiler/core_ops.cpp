/*
 * Decodes one instruction per call: the opcode byte picks a case, which takes its operands from
 * the cursor and its values from the expression stack in the shared run state. Value instructions
 * push a new expression tree and print nothing, so trees grow until a write, branch or discard
 * consumes them. Opcodes without a case go to the descriptor tables, which drive the same cursor
 * and stack. The order of reads and pops in each case must mirror the script's layout, since a
 * misplaced read puts every later instruction out of step.
 */
#include "decompiler/core_ops.h"

#include "decompiler/control_flow.h"
#include "decompiler/descriptor.h"
#include "decompiler/eval_stack.h"
#include "decompiler/run_state.h"
#include "decompiler/tables.h"
#include "decompiler/text_messages.h"

namespace decompiler {
namespace {

// Operands of the byte forms (versions 6 and 7) and the word forms.
std::int32_t byteOperand() { return run.cursor.readByte(); }
std::int32_t wordOperand() { return run.cursor.readWord(); }

// Operands come off in reverse: for 5 - 3 the script pushes 5, then 3, so the first pop gives 3,
// the right side.
void pushBinary(int op) {
    ExprNode* right = pop();
    ExprNode* left = pop();  // deeper on the stack: pushed first
    push(makeBinary(left, op, right));
}

// The null first index marks a one-index access; the two-index form below fills both.
void pushArrayRead(std::int32_t array) {
    ExprNode* index = pop();
    push(makeArray(array, nullptr, index));
}

void pushArrayRead2(std::int32_t array) {
    ExprNode* last = pop();
    ExprNode* first = pop();
    push(makeArray(array, first, last));
}

// Both stack entries point to the one node that buildDup returns, so a second reference is taken.
// Without it, releasing one entry could free the node the other still uses.
void dup() {
    ExprNode* copy = buildDup(pop());
    push(retain(copy));
    push(copy);
}

// The value was pushed last and lies above the index: after pushing 3 and then 7, element 3
// receives 7.
void writeArray(std::int32_t array) {
    ExprNode* value = pop();
    ExprNode* index = pop();
    buildArrayWrite(array, nullptr, index, value);
}

void writeArray2(std::int32_t array) {
    ExprNode* value = pop();
    ExprNode* last = pop();
    ExprNode* first = pop();
    buildArrayWrite(array, first, last, value);
}

void addToArray(std::int32_t array, int amount) { buildArrayAdd(array, pop(), amount); }

void branch(bool jumpsWhenTrue) { decodeBranch(pop(), jumpsWhenTrue); }

// Version 8's 0x76: an array element set to a text or a list, by a selector byte.
void writeArrayOfTextOrList() {
    switch (run.cursor.readByte()) {
        case 0x14: {
            // The array number precedes the text in the script bytes, so it must be read before
            // the message; only the index comes from the stack.
            const std::int32_t array = wordOperand();
            ExprNode* text = readMessage();
            ExprNode* index = pop();
            buildArrayWrite(array, nullptr, index, text);
            return;
        }
        case 0x15: {
            // The index lies above the list, so it has to go before stackList can find the list's
            // count on top.
            ExprNode* index = pop();
            ExprNode* list = stackList();
            const std::int32_t array = wordOperand();
            buildArrayWrite(array, nullptr, index, list);
            return;
        }
        case 0x16: {
            // Here the list sits between the two indexes, unlike in writeArray2, where the value
            // is on top.
            ExprNode* last = pop();
            ExprNode* list = stackList();
            ExprNode* first = pop();
            const std::int32_t array = wordOperand();
            buildArrayWrite(array, first, last, list);
            return;
        }
        default:
            return;  // nothing else is written with it; the selector alone is consumed
    }
}

}  // namespace

void decodeOpcodeV6() {
    const std::uint8_t opcode = run.cursor.readByte();
    switch (opcode) {
        case 0x00: push(makeInt(byteOperand())); return;
        case 0x01: push(makeInt(wordOperand())); return;
        case 0x02: push(makeVar(byteOperand())); return;
        case 0x03: push(makeVar(wordOperand())); return;
        case 0x06: pushArrayRead(byteOperand()); return;
        case 0x07: pushArrayRead(wordOperand()); return;
        case 0x0A: pushArrayRead2(byteOperand()); return;
        case 0x0B: pushArrayRead2(wordOperand()); return;
        case 0x0C: dup(); return;
        case 0x0D: push(makeUnary(pop(), 0)); return;
        case 0x0E: case 0x0F: case 0x10: case 0x11: case 0x12: case 0x13:
        case 0x14: case 0x15: case 0x16: case 0x17: case 0x18: case 0x19:
            // 0x0E is 14 and gives operator 1; 0x19 is 25 and gives 12. The cases must stay
            // contiguous and in operator order.
            pushBinary(opcode - 13);  // "==" to "||"
            return;
        case 0xD6: pushBinary(13); return;  // "&"
        case 0xD7: pushBinary(14); return;  // "|"
        case 0x1A:
        case 0xA7: buildDiscard(pop()); return;
        // The operand is read in a statement of its own because C++ does not fix the order in
        // which call arguments are evaluated, and both the read and the pop change state.
        case 0x42: { const std::int32_t v = byteOperand(); buildVarWrite(v, pop()); return; }
        case 0x43: { const std::int32_t v = wordOperand(); buildVarWrite(v, pop()); return; }
        case 0x46: writeArray(byteOperand()); return;
        case 0x47: writeArray(wordOperand()); return;
        case 0x4A: writeArray2(byteOperand()); return;
        case 0x4B: writeArray2(wordOperand()); return;
        case 0x4E: buildVarAdd(byteOperand(), 1); return;
        case 0x4F: buildVarAdd(wordOperand(), 1); return;
        case 0x52: addToArray(byteOperand(), 1); return;
        case 0x53: addToArray(wordOperand(), 1); return;
        case 0x56: buildVarAdd(byteOperand(), -1); return;
        case 0x57: buildVarAdd(wordOperand(), -1); return;
        case 0x5A: addToArray(byteOperand(), -1); return;
        case 0x5B: addToArray(wordOperand(), -1); return;
        case 0x5C: branch(true); return;
        case 0x5D: branch(false); return;
        case 0x73: decodeJump(); return;
        default: break;
    }
    const std::optional<std::string_view> descriptor = descriptorV6(opcode, run.options.version, run.options.humongous);
    // There is no enclosing name to report here, unlike an unknown sub-opcode found by
    // runDescriptor. This call must not return, as the descriptor is dereferenced below.
    if (!descriptor) fatalUnknownOpcode(std::nullopt, opcode);
    // Skipped before runDescriptor, whose own operand reads start at the cursor.
    if (opcode == 0xFA) run.cursor.readByte();  // an operand byte of its own, unused
    // The index is looked up with the same three keys as the descriptor, because its positions
    // only fit that string.
    runDescriptor(*descriptor, entryIndexV6(opcode, run.options.version, run.options.humongous));
}

void decodeOpcodeV8() {
    const std::uint8_t opcode = run.cursor.readByte();
    switch (opcode) {
        case 0x01: push(makeInt(wordOperand())); return;
        case 0x02: push(makeVar(wordOperand())); return;
        case 0x03: pushArrayRead(wordOperand()); return;
        case 0x04: pushArrayRead2(wordOperand()); return;
        case 0x05: dup(); return;
        case 0x06: buildDiscard(pop()); return;
        case 0x07: push(makeUnary(pop(), 0)); return;
        case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
        case 0x0E: case 0x0F: case 0x10: case 0x11: case 0x12: case 0x13:
            // 0x08 gives 1 and 0x13 gives 12, the same operator numbers as in the other decoder,
            // so both share pushBinary.
            pushBinary(opcode - 7);  // "==" to "||"
            return;
        case 0x14: pushBinary(13); return;  // "&"
        case 0x15: pushBinary(14); return;  // "|"
        case 0x16: pushBinary(15); return;  // "%"
        case 0x64: branch(true); return;
        case 0x65: branch(false); return;
        case 0x66: decodeJump(); return;
        case 0x6D: { const std::int32_t v = wordOperand(); buildVarWrite(v, pop()); return; }
        case 0x6E: buildVarAdd(wordOperand(), 1); return;
        case 0x6F: buildVarAdd(wordOperand(), -1); return;
        case 0x71: writeArray(wordOperand()); return;
        case 0x75: writeArray2(wordOperand()); return;
        case 0x76: writeArrayOfTextOrList(); return;
        default: break;
    }
    const std::optional<std::string_view> descriptor = descriptorV8(opcode);
    if (!descriptor) fatalUnknownOpcode(std::nullopt, opcode);
    runDescriptor(*descriptor, entryIndexV8(opcode));
}

}  // namespace decompiler
