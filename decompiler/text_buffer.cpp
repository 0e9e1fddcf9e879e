#include "decompiler/text_buffer.h"

#include <charconv>

namespace decompiler {
namespace {

// Near the end of the buffer: the number spelled apart, then cut where the room ends.
// Kept out of line, so that the common case needs no frame of its own.
[[gnu::noinline]] void appendDecimalCut(TextBuffer& text, std::int64_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    text.append(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

}  // namespace

void TextBuffer::appendLongDecimal(std::int64_t value) {
    constexpr std::size_t longest = 20;  // "-9223372036854775808"
    if (capacity - 1 - length_ < longest) {
        appendDecimalCut(*this, value);
        return;
    }
    // Room for any number: written in place, two digits at a time from the last one back.
    static constexpr char pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    char* at = data_ + length_;
    auto magnitude = static_cast<std::uint64_t>(value);
    if (value < 0) {
        *at++ = '-';
        magnitude = 0 - magnitude;
    }
    std::size_t digits = 1;
    for (std::uint64_t rest = magnitude; rest >= 10; rest /= 10) ++digits;
    char* end = at + digits;
    *end = '\0';
    length_ = static_cast<std::size_t>(end - data_);
    while (magnitude >= 100) {
        const std::size_t pair = 2 * static_cast<std::size_t>(magnitude % 100);
        magnitude /= 100;
        *--end = pairs[pair + 1];
        *--end = pairs[pair];
    }
    if (magnitude >= 10) {
        *--end = pairs[2 * magnitude + 1];
        *--end = pairs[2 * magnitude];
    } else {
        *--end = static_cast<char>('0' + magnitude);
    }
}

void TextBuffer::appendHex(std::uint32_t value) {
    char digits[8];
    const auto end = std::to_chars(digits, digits + sizeof digits, value, 16).ptr;
    append(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

void TextBuffer::appendHex4(std::uint32_t value) {
    char digits[8];
    append(std::string_view(digits, writeHex4(digits, value)));
}

}  // namespace decompiler
