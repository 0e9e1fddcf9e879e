#include "decompiler/decode_loop.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include <stdio_ext.h>  // __fpending

#include "decompiler/control_flow.h"
#include "decompiler/core_ops.h"
#include "decompiler/run_state.h"

namespace decompiler {
namespace {

constexpr int deepestIndent = 127;
constexpr char spaces[] =
    "                                                                                "
    "                                                                                "
    "                                                                                "
    "              ";
static_assert(sizeof spaces - 1 == 2 * deepestIndent);

}  // namespace

const char* indentFor(int depth) {
    if (depth < 0) depth = 0;
    if (depth > deepestIndent) depth = deepestIndent;
    // The tail of the spaces: exactly two per level, already NUL-terminated.
    return spaces + 2 * (deepestIndent - depth);
}

void emitLine(const char* text, std::int32_t offset, int opcode, int depth) {
    if (text[0] == '\0') return;
    if (offset == -1) offset = run.cursor.currentOffset();
    if (depth == -1) depth = run.blocks.count;
    // The four layouts, by hideOpcode and hideOffsets:
    //   "[%.4X] (%s) %s%s\n"   "(%s) %s%s\n"   "[%.4X] %s%s\n"   "%s%s\n"
    // with the offset, the opcode column ("%.2X", or "**"), the indentation and the text.
    // Built by hand and written at once: this is the one print of every statement line.
    static constexpr char upperHex[] = "0123456789ABCDEF";
    char line[32 + 2 * deepestIndent + TextBuffer::capacity];
    std::size_t n = 0;
    const DecoderOptions& options = run.options;
    if (!options.hideOffsets) {
        const auto shown = static_cast<std::uint32_t>(offset);
        int digits = 4;
        while (digits < 8 && (shown >> (4 * digits)) != 0) ++digits;
        line[n++] = '[';
        for (int i = digits - 1; i >= 0; --i) line[n++] = upperHex[(shown >> (4 * i)) & 0xF];
        line[n++] = ']';
        line[n++] = ' ';
    }
    if (!options.hideOpcode) {
        line[n++] = '(';
        line[n++] = opcode == -1 ? '*' : upperHex[(opcode >> 4) & 0xF];
        line[n++] = opcode == -1 ? '*' : upperHex[opcode & 0xF];
        line[n++] = ')';
        line[n++] = ' ';
    }
    const std::string_view indent = indentFor(depth);
    std::memcpy(line + n, indent.data(), indent.size());
    n += indent.size();
    const std::size_t length = std::strlen(text);
    const std::size_t room = sizeof line - 1 - n;
    const std::size_t shown = length < room ? length : room;
    std::memcpy(line + n, text, shown);
    n += shown;
    line[n++] = '\n';
    fwrite_unlocked(line, 1, n, run.out);
}

void fatalUnknownOpcode(std::optional<std::string_view> name, int code) {
    if (name) {
        std::fprintf(run.out, "Unknown opcode %.*s:0x%x (stack count %d)\n", static_cast<int>(name->size()),
                     name->data(), static_cast<unsigned>(code), run.stack.count);
    } else {
        std::fprintf(run.out, "Unknown opcode 0x%x (stack count %d)\n", static_cast<unsigned>(code), run.stack.count);
    }
    stopRun(1);
}

void decodeLoop() {
    ScriptCursor& cursor = run.cursor;
    TextBuffer& line = run.lineBuffer;
    const bool version8 = run.options.version == ScriptVersion::V8;
    while (cursor.pos < cursor.size) {
        const int opcode = cursor.data[cursor.pos];
        int depth = run.blocks.count;
        line.clear();
        if (version8) decodeOpcodeV8();
        else decodeOpcodeV6();

        if (!line.empty()) {
            flushWaitingElse();
            if (run.elseIfMark) {
                run.elseIfMark = false;
                --depth;  // "} else if" closes the else part it replaces
            }
            emitLine(line.c_str(), cursor.statementStart, opcode, depth);
            // Pushes print nothing: their bytes count into the next statement's offset.
            cursor.statementStart = cursor.currentOffset();
        }
        // Braces print at the offset past the instruction, at the depth outside the block.
        while (popReachedBlock(cursor.currentOffset())) emitLine("}", -1, -1, -1);
        // Everything printed so far survives a later stop. (Flushing an empty buffer
        // would change nothing; skipping it keeps pushes, which print nothing, cheap.)
        if (__fpending(run.out) != 0) fflush_unlocked(run.out);
    }
}

void reportLeftovers() {
    std::fputs("END\n", run.out);
    EvalStack& stack = run.stack;
    if (stack.count == 0) return;
    std::fprintf(run.out, "Stack count: %d\n", stack.count);
    std::fputs("Stack contents:\n", run.out);
    TextBuffer& line = run.lineBuffer;
    while (stack.count > 0) {
        ExprNode* node = pop();
        line.clear();
        renderExpr(node, line, true);
        release(node);
        std::fprintf(run.out, "%s\n", line.c_str());
    }
}

}  // namespace decompiler
