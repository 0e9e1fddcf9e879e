#include "decompiler/decode_loop.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "decompiler/control_flow.h"
#include "decompiler/core_ops.h"
#include "decompiler/line_printer.h"
#include "decompiler/run_state.h"
#include "decompiler/structure.h"
#include "decompiler/tables.h"

namespace decompiler {
namespace {

// A waiting "} else {" line goes out before the first statement of its else part, one
// level out. (An else-if replaces it, and a part that stays empty never prints it.)
void flushWaitingElse() {
    WaitingElse& waiting = run.waitingElse;
    waiting.active = false;
    if (run.options.alwaysShowOffsets) {
        char text[32] = "} else /*";
        std::size_t n = std::strlen(text);
        n += writeHex4(text + n, static_cast<std::uint32_t>(waiting.end));
        std::memcpy(text + n, "*/ {", 4);
        emitLine(std::string_view(text, n + 4), waiting.lineOffset, waiting.opcode, waiting.depth - 1);
    } else {
        emitLine("} else {", waiting.lineOffset, waiting.opcode, waiting.depth - 1);
    }
}

// The graph's note of where the text of the instruction at `offset` ends.
void markInstruction(std::int32_t offset) {
    run.output.flush();
    const std::string* text = run.output.sink().text();
    run.structure.marks.push_back({offset, text != nullptr ? text->size() : 0});
}

// Before a call the instruction tables flag as starting a script: the number it starts
// when that is a constant. The stack holds the argument list (its count on top, then
// the items), and below it the script number.
void noteScriptStart(std::uint8_t opcode) {
    const bool flagged = run.options.version == ScriptVersion::V8 ? startsScriptV8(opcode) : startsScriptV6(opcode);
    if (!flagged) return;
    const EvalStack& stack = run.stack;
    if (stack.count == 0 || stack.items[stack.count - 1]->kind != NodeKind::Int) return;
    const std::int32_t items = stack.items[stack.count - 1]->value;
    if (items < 0 || items > stack.count - 2) return;
    const ExprNode* number = stack.items[stack.count - 2 - items];
    if (number->kind != NodeKind::Int) return;
    std::vector<std::int32_t>& started = *run.startedScripts;
    if (std::find(started.begin(), started.end(), number->value) == started.end()) started.push_back(number->value);
}

// The structured mode's decode loop: the plan's actions where it has them, the plain
// decoders everywhere else, and blocks of more kinds to close.
void decodeLoopStructured() {
    planStructure();
    ScriptCursor& cursor = run.cursor;
    TextBuffer& line = run.lineBuffer;
    Structure& structure = run.structure;
    const std::vector<Action>& actions = structure.actions;
    const bool version8 = run.options.version == ScriptVersion::V8;
    std::int32_t nextAt = actions.empty() ? INT32_MAX : actions.front().offset;
    while (cursor.pos < cursor.size) {
        const std::int32_t offset = cursor.currentOffset();
        const int opcode = cursor.data[cursor.pos];
        bool taken = false;
        int depth = run.blocks.count;
        if (run.startedScripts != nullptr) noteScriptStart(static_cast<std::uint8_t>(opcode));
        // The plan's actions come in offset order; those of offsets skipped over (inside
        // an instruction) are left behind.
        if (nextAt <= offset) {
            std::size_t& next = structure.nextAction;
            while (next < actions.size() && actions[next].offset < offset) ++next;
            structure.current = structure.indexAt[static_cast<std::size_t>(offset)];
            while (structure.current >= 0 && next < actions.size() && actions[next].offset == offset) {
                const Action& action = actions[next++];
                if (action.kind == ActionKind::DoHead) {
                    if (run.waitingElse.active) flushWaitingElse();  // the loop is the else part's first statement
                    openDoLoop(action);
                    depth = run.blocks.count;
                    continue;
                }
                line.clear();
                taken = runAction(action);
                break;
            }
            nextAt = next < actions.size() ? actions[next].offset : INT32_MAX;
        }
        if (!taken) {
            line.clear();
            if (version8) decodeOpcodeV8();
            else decodeOpcodeV6();
        }
        if (!line.empty()) {
            if (run.waitingElse.active) flushWaitingElse();
            if (run.elseIfMark) {
                run.elseIfMark = false;
                --depth;
            }
            emitLine(line.view(), cursor.statementStart, opcode, depth);
            cursor.statementStart = cursor.currentOffset();
        }
        if (!structure.ternaries.empty()) joinTernaries();
        BlockStack& blocks = run.blocks;
        while (blocks.count != 0 && cursor.currentOffset() >= blocks.items[blocks.count - 1].end) {
            const Block block = blocks.items[--blocks.count];
            // An else part that printed no statement: its else line would stand alone.
            if (block.kind == BlockKind::Else && run.waitingElse.active && run.waitingElse.end == block.end) {
                run.waitingElse.active = false;
            }
            if (block.kind == BlockKind::Case) continue;  // case parts have no braces
            if (block.kind == BlockKind::Try) {
                line.clear();
                line.append("} override");
                appendOpening(line, block.next);
                emitLine(line.view(), -1, -1, -1);
                line.clear();
                Block overridePart{block.end, static_cast<std::uint16_t>(block.next), false};
                overridePart.kind = BlockKind::Override;
                pushBlock(overridePart);
                continue;
            }
            emitLine("}", -1, -1, -1);
        }
        if (structure.marking) markInstruction(offset);
        if (run.outIsTerminal) run.output.flush();
    }
    keepPlanStorage();
}

}  // namespace

void decodeLoop() {
    if (run.options.structured) {
        decodeLoopStructured();
        return;
    }
    ScriptCursor& cursor = run.cursor;
    TextBuffer& line = run.lineBuffer;
    const bool version8 = run.options.version == ScriptVersion::V8;
    while (cursor.pos < cursor.size) {
        const std::int32_t offset = cursor.currentOffset();
        const int opcode = cursor.data[cursor.pos];
        int depth = run.blocks.count;
        if (run.startedScripts != nullptr) noteScriptStart(static_cast<std::uint8_t>(opcode));
        line.clear();
        if (version8) decodeOpcodeV8();
        else decodeOpcodeV6();

        if (!line.empty()) {
            if (run.waitingElse.active) flushWaitingElse();  // before the statement it precedes
            if (run.elseIfMark) {
                run.elseIfMark = false;
                --depth;  // "} else if" closes the else part it replaces
            }
            emitLine(line.view(), cursor.statementStart, opcode, depth);
            // Pushes print nothing: their bytes count into the next statement's offset.
            cursor.statementStart = cursor.currentOffset();
        }
        // Braces print at the offset past the instruction, at the depth outside the block.
        // (The test before the call is popReachedBlock's own: most instructions end none.)
        const BlockStack& blocks = run.blocks;
        while (blocks.count != 0 && cursor.currentOffset() >= blocks.items[blocks.count - 1].end &&
               popReachedBlock(cursor.currentOffset())) {
            emitLine("}", -1, -1, -1);
        }
        if (run.structure.marking) markInstruction(offset);
        // On a terminal each line shows as soon as its instruction is decoded. Any other
        // stream buffers: every stop flushes it, and so does the end of the run, so what
        // was printed survives either way.
        if (run.outIsTerminal) run.output.flush();
    }
}

void reportLeftovers() {
    run.output.write("END\n");
    EvalStack& stack = run.stack;
    if (stack.count == 0) return;
    run.output.print("Stack count: %d\n", stack.count);
    run.output.write("Stack contents:\n");
    TextBuffer& line = run.lineBuffer;
    while (stack.count > 0) {
        ExprNode* node = pop();
        line.clear();
        renderExpr(node, line, true);
        release(node);
        run.output.print("%s\n", line.c_str());
    }
}

}  // namespace decompiler
