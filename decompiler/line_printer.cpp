#include "decompiler/line_printer.h"

#include <cstring>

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
constexpr const char* spacesEnd = spaces + sizeof spaces - 1;

// The columns ("[", at most eight digits, "] (", two digits, ") ": 16 bytes, with room to
// spare), the indentation and the text.
constexpr std::size_t longestLine = 32 + 2 * deepestIndent + TextBuffer::capacity;

}  // namespace

const char* indentFor(int depth) {
    if (depth < 0) depth = 0;
    if (depth > deepestIndent) depth = deepestIndent;
    // The tail of the spaces: exactly two per level, already NUL-terminated.
    return spacesEnd - 2 * depth;
}

void emitLine(std::string_view text, std::int32_t offset, int opcode, int depth) {
    if (text.empty()) return;
    if (offset == -1) offset = run.cursor.currentOffset();
    if (depth == -1) depth = run.blocks.count;
    // The four layouts, by hideOpcode and hideOffsets:
    //   "[%.4X] (%s) %s%s\n"   "(%s) %s%s\n"   "[%.4X] %s%s\n"   "%s%s\n"
    // with the offset, the opcode column ("%.2X", or "**"), the indentation and the text.
    // Built in place in the run's output: this is the one print of every statement line.
    static_assert(longestLine <= Output::capacity);
    char* const line = run.output.reserve(longestLine);
    std::size_t n = 0;
    const DecoderOptions& options = run.options;
    if (!options.hideOffsets) {
        line[n++] = '[';
        n += writeHex4(line + n, static_cast<std::uint32_t>(offset));  // negative offsets as two's complement
        line[n++] = ']';
        line[n++] = ' ';
    }
    if (!options.hideOpcode) {
        line[n] = '(';
        std::memcpy(line + n + 1, opcode == -1 ? "**" : &hexPairs[2 * (opcode & 0xFF)], 2);
        line[n + 3] = ')';
        line[n + 4] = ' ';
        n += 5;
    }
    const char* indent = indentFor(depth);
    const auto indentLength = static_cast<std::size_t>(spacesEnd - indent);
    // Most lines sit in fewer than nine blocks: their spaces go as one fixed copy, whose
    // surplus the text then overwrites (the room reserved has more than 16 bytes to spare).
    if (indentLength <= 16) std::memcpy(line + n, spaces, 16);
    else std::memcpy(line + n, indent, indentLength);
    n += indentLength;
    // The text fits whole (a TextBuffer holds at most capacity - 1 bytes); a longer view
    // from elsewhere is cut, leaving room for the newline.
    const std::size_t room = longestLine - 1 - n;
    const std::size_t shown = text.size() < room ? text.size() : room;
    std::memcpy(line + n, text.data(), shown);
    n += shown;
    line[n++] = '\n';
    run.output.commit(n);
}

}  // namespace decompiler
