#pragma once
// A bounded text, NUL-terminated on demand (c_str). Every write into a statement or message
// text goes through it; what does not fit is cut off, never written past the storage.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace decompiler {

// "00" to "FF": byte n's two upper-case digits at 2 * n.
inline constexpr char hexPairs[] =
    "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F"
    "202122232425262728292A2B2C2D2E2F303132333435363738393A3B3C3D3E3F"
    "404142434445464748494A4B4C4D4E4F505152535455565758595A5B5C5D5E5F"
    "606162636465666768696A6B6C6D6E6F707172737475767778797A7B7C7D7E7F"
    "808182838485868788898A8B8C8D8E8F909192939495969798999A9B9C9D9E9F"
    "A0A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2B3B4B5B6B7B8B9BABBBCBDBEBF"
    "C0C1C2C3C4C5C6C7C8C9CACBCCCDCECFD0D1D2D3D4D5D6D7D8D9DADBDCDDDEDF"
    "E0E1E2E3E4E5E6E7E8E9EAEBECEDEEEFF0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF";

// Writes `value` as "%.4X" prints it (upper case, at least four digits, at most eight)
// at `to`; returns how many characters it wrote. The one spelling of an offset.
inline std::size_t writeHex4(char* to, std::uint32_t value) {
    std::size_t digits = 4;
    if (value > 0xFFFF) {  // offsets past 16 bits are rare: a jump target gone wild
        while (digits < 8 && (value >> (4 * digits)) != 0) ++digits;
        for (std::size_t i = 0; i < digits - 4; ++i) to[i] = hexPairs[2 * ((value >> (4 * (digits - 1 - i))) & 0xF) + 1];
        to += digits - 4;
    }
    std::memcpy(to, &hexPairs[2 * ((value >> 8) & 0xFF)], 2);
    std::memcpy(to + 2, &hexPairs[2 * (value & 0xFF)], 2);
    return digits;
}

class TextBuffer {
public:
    static constexpr std::size_t capacity = 8192;  // bytes, the terminating NUL included

    TextBuffer() { data_[0] = '\0'; }
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    void clear() { length_ = 0; }
    bool empty() const { return length_ == 0; }
    // No room left for another character: a renderer may stop descending.
    bool full() const { return length_ + 1 >= capacity; }
    std::size_t size() const { return length_; }
    std::string_view view() const { return {data_, length_}; }
    // The text NUL-terminated. (The NUL is written here, not after every append: the
    // byte past the text is always inside the storage, as the text is at most capacity - 1.)
    const char* c_str() const {
        data_[length_] = '\0';
        return data_;
    }

    void append(std::string_view text) {
        const std::size_t room = capacity - 1 - length_;
        // Whole texts go as one copy of their own length, which is known where the text is
        // a literal; only the last one to reach the end is cut.
        const std::size_t n = text.size() <= room ? text.size() : room;
        if (n == 0) return;  // an empty view may have no data at all
        if (n == text.size()) std::memcpy(data_ + length_, text.data(), text.size());
        else std::memcpy(data_ + length_, text.data(), n);
        length_ += n;
    }
    void append(char c) {
        if (full()) return;
        data_[length_++] = c;
    }
    // As "%ld" prints it. Numbers below 100, the most common in scripts, are written here.
    void appendDecimal(std::int64_t value) {
        if (value >= 0 && value < 100 && length_ + 2 <= capacity - 1) {
            if (value >= 10) data_[length_++] = static_cast<char>('0' + value / 10);
            data_[length_++] = static_cast<char>('0' + value % 10);
            return;
        }
        appendLongDecimal(value);
    }
    void appendHex(std::uint32_t value);     // as "%x": lower case, no leading zeros
    void appendHex4(std::uint32_t value);    // as "%.4X": upper case, at least four digits

private:
    void appendLongDecimal(std::int64_t value);

    mutable char data_[capacity];
    std::size_t length_ = 0;
};

}  // namespace decompiler
