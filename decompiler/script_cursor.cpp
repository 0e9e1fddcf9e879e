#include "decompiler/script_cursor.h"

namespace decompiler {

bool ScriptCursor::holds(std::int64_t offset, std::int64_t count) const {
    if (offset < 0 || count < 0) return false;
    const std::int64_t first = static_cast<std::int64_t>(base) + offset;
    return first + count <= static_cast<std::int64_t>(size);
}

std::uint8_t ScriptCursor::byteAt(std::int64_t offset) const {
    return holds(offset, 1) ? data[base + static_cast<std::size_t>(offset)] : 0;
}

std::int32_t ScriptCursor::wordAt(std::int64_t offset) const {
    if (offset < 0) return 0;
    return wordAtIndex(base + static_cast<std::size_t>(offset));
}

}  // namespace decompiler
