#pragma once
// The read position in the loaded script bytes. All bytecode values are little-endian;
// a word is 16 bits (sign-extended) in versions 6 and 7 and 32 bits in version 8.
//
// Instructions near the end of the data may ask for more bytes than were read. Such a
// read yields 0 for every missing byte and only moves `pos` on: nothing is ever taken
// from outside `data[0, size)`, and a message or list running off the end ends there.
#include <cstddef>
#include <cstdint>

namespace decompiler {

struct ScriptCursor {
    const std::uint8_t* data = nullptr;  // the bytes read from the file, at most 65536
    std::size_t size = 0;                // how many were read, container header included
    std::size_t base = 0;                // index in `data` of script offset 0
    std::size_t pos = 0;                 // index of the next byte to read
    std::int32_t statementStart = 0;     // script offset where the statement being built began
    int wordBytes = 2;                   // 2 in versions 6 and 7, 4 in version 8

    std::uint8_t readByte() { return byteAtIndex(pos++); }
    std::int32_t readWord();
    // A jump displacement: read exactly as a word.
    std::int32_t readJumpOffset() { return readWord(); }
    void skip(std::size_t count) { pos += count; }
    std::int32_t currentOffset() const { return static_cast<std::int32_t>(pos - base); }

    // True when script offsets [offset, offset + count) all lie inside the data read.
    bool holds(std::int64_t offset, std::int64_t count) const;
    // The byte and the word at a script offset, without moving; 0 outside the data.
    std::uint8_t byteAt(std::int64_t offset) const;
    std::int32_t wordAt(std::int64_t offset) const;

private:
    std::uint8_t byteAtIndex(std::size_t index) const { return index < size ? data[index] : 0; }
    std::int32_t wordAtIndex(std::size_t index) const {
        if (wordBytes == 4) {
            const std::uint32_t w = std::uint32_t{byteAtIndex(index)} | std::uint32_t{byteAtIndex(index + 1)} << 8 |
                                    std::uint32_t{byteAtIndex(index + 2)} << 16 |
                                    std::uint32_t{byteAtIndex(index + 3)} << 24;
            return static_cast<std::int32_t>(w);
        }
        const auto w = static_cast<std::uint16_t>(byteAtIndex(index) | byteAtIndex(index + 1) << 8);
        return static_cast<std::int16_t>(w);
    }
};

inline std::int32_t ScriptCursor::readWord() {
    const std::int32_t w = wordAtIndex(pos);
    pos += static_cast<std::size_t>(wordBytes);
    return w;
}

}  // namespace decompiler
