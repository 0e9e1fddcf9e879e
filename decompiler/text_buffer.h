#pragma once
// A bounded text that stays NUL-terminated. Every write into a statement or message
// text goes through it; what does not fit is cut off, never written past the storage.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace decompiler {

class TextBuffer {
public:
    static constexpr std::size_t capacity = 8192;  // bytes, the terminating NUL included

    TextBuffer() { data_[0] = '\0'; }
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    void clear() {
        length_ = 0;
        data_[0] = '\0';
    }
    bool empty() const { return length_ == 0; }
    // No room left for another character: a renderer may stop descending.
    bool full() const { return length_ + 1 >= capacity; }
    std::size_t size() const { return length_; }
    std::string_view view() const { return {data_, length_}; }
    const char* c_str() const { return data_; }

    void append(std::string_view text) {
        const std::size_t room = capacity - 1 - length_;
        const std::size_t n = text.size() < room ? text.size() : room;
        if (n == 0) return;  // an empty view may have no data at all
        std::memcpy(data_ + length_, text.data(), n);
        length_ += n;
        data_[length_] = '\0';
    }
    void append(char c) {
        if (full()) return;
        data_[length_++] = c;
        data_[length_] = '\0';
    }
    void appendDecimal(std::int64_t value);  // as "%ld" prints it
    void appendHex(std::uint32_t value);     // as "%x": lower case, no leading zeros
    void appendHex4(std::uint32_t value);    // as "%.4X": upper case, at least four digits

private:
    char data_[capacity];
    std::size_t length_ = 0;
};

}  // namespace decompiler
