#include "decompiler/decode_loop.h"

#include <array>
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

constexpr char upperHex[] = "0123456789ABCDEF";
// "00" to "FF": byte n's two digits at 2 * n.
constexpr auto hexPairs = [] {
    std::array<char, 512> pairs{};
    for (int n = 0; n < 256; ++n) {
        pairs[static_cast<std::size_t>(2 * n)] = upperHex[n >> 4];
        pairs[static_cast<std::size_t>(2 * n + 1)] = upperHex[n & 0xF];
    }
    return pairs;
}();

constexpr std::size_t longestLine = 32 + 2 * deepestIndent + TextBuffer::capacity;

}  // namespace

const char* indentFor(int depth) {
    if (depth < 0) depth = 0;
    if (depth > deepestIndent) depth = deepestIndent;
    // The tail of the spaces: exactly two per level, already NUL-terminated.
    return spaces + 2 * (deepestIndent - depth);
}

void emitLine(std::string_view text, std::int32_t offset, int opcode, int depth) {
    if (text.empty()) return;
    if (offset == -1) offset = run.cursor.currentOffset();
    if (depth == -1) depth = run.blocks.count;
    // The four layouts, by hideOpcode and hideOffsets:
    //   "[%.4X] (%s) %s%s\n"   "(%s) %s%s\n"   "[%.4X] %s%s\n"   "%s%s\n"
    // with the offset, the opcode column ("%.2X", or "**"), the indentation and the text.
    // Built by hand and written at once: this is the one print of every statement line.
    const int levels = depth < 0 ? 0 : depth > deepestIndent ? deepestIndent : depth;
    const auto indent = static_cast<std::size_t>(2 * levels);
    // 16 bytes of slack: the indentation is copied 16 spaces at a time, and a copy may run
    // past it into the room of the text, which overwrites it.
    char line[longestLine + 16];
    std::size_t n = 0;
    const DecoderOptions& options = run.options;
    if (!options.hideOffsets) {
        const auto shown = static_cast<std::uint32_t>(offset);
        line[n++] = '[';
        if (shown > 0xFFFF) {  // past four digits: as many as the number needs, up to eight
            int digits = 5;
            while (digits < 8 && (shown >> (4 * digits)) != 0) ++digits;
            for (int i = digits - 1; i >= 4; --i) line[n++] = upperHex[(shown >> (4 * i)) & 0xF];
        }
        std::memcpy(line + n, &hexPairs[2 * ((shown >> 8) & 0xFF)], 2);
        std::memcpy(line + n + 2, &hexPairs[2 * (shown & 0xFF)], 2);
        line[n + 4] = ']';
        line[n + 5] = ' ';
        n += 6;
    }
    if (!options.hideOpcode) {
        line[n] = '(';
        std::memcpy(line + n + 1, opcode == -1 ? "**" : &hexPairs[2 * (opcode & 0xFF)], 2);
        line[n + 3] = ')';
        line[n + 4] = ' ';
        n += 5;
    }
    // Two spaces a level, as indentFor() gives them.
    for (std::size_t i = 0; i < indent; i += 16) std::memcpy(line + n + i, spaces, 16);
    n += indent;
    const std::size_t room = longestLine - 1 - n;
    const std::size_t shown = text.size() < room ? text.size() : room;
    std::memcpy(line + n, text.data(), shown);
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
            if (run.waitingElse.active) flushWaitingElse();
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
