#include "decompiler/text_buffer.h"

#include <charconv>

namespace decompiler {

void TextBuffer::appendDecimal(std::int64_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    append(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

void TextBuffer::appendHex(std::uint32_t value) {
    char digits[8];
    const auto end = std::to_chars(digits, digits + sizeof digits, value, 16).ptr;
    append(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

void TextBuffer::appendHex4(std::uint32_t value) {
    static constexpr char upper[] = "0123456789ABCDEF";
    char digits[8];
    int n = 0;
    do {
        digits[7 - n++] = upper[value & 0xF];
        value >>= 4;
    } while (value != 0 || n < 4);
    append(std::string_view(digits + 8 - n, static_cast<std::size_t>(n)));
}

}  // namespace decompiler
