#include "decompiler/script_cursor.h"

namespace decompiler {

std::int32_t ScriptCursor::wordAtIndex(std::size_t index) const {
    if (wordBytes == 4) {
        const std::uint32_t w = std::uint32_t{byteAtIndex(index)} | std::uint32_t{byteAtIndex(index + 1)} << 8 |
                                std::uint32_t{byteAtIndex(index + 2)} << 16 |
                                std::uint32_t{byteAtIndex(index + 3)} << 24;
        return static_cast<std::int32_t>(w);
    }
    const auto w = static_cast<std::uint16_t>(byteAtIndex(index) | byteAtIndex(index + 1) << 8);
    return static_cast<std::int16_t>(w);
}

std::int32_t ScriptCursor::readWord() {
    const std::int32_t w = wordAtIndex(pos);
    pos += static_cast<std::size_t>(wordBytes);
    return w;
}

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
