/*
 * Gathers a run's text in one fixed buffer and passes it on in order. write() and print() fill the
 * buffer, flush() empties it, and handOver() alone delivers to the sink. Text too long for the
 * buffer goes straight to handOver(), but after a flush, so it cannot overtake earlier text.
 */
#include "decompiler/output.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <span>

#include "common/atomic_file.h"  // writeAll

namespace decompiler {

void Output::write(std::string_view text) {
    if (text.size() > capacity) {  // no text of a run is this long; still, it goes out whole
        flush();
        handOver(text.data(), text.size());
        return;
    }
    std::memcpy(reserve(text.size()), text.data(), text.size());
    commit(text.size());
}

void Output::print(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    // The first vsnprintf uses up args, so a second formatting needs this copy.
    va_copy(again, args);
    const std::size_t room = capacity - size_;
    const int length = std::vsnprintf(bytes_ + size_, room, format, args);
    va_end(args);
    if (length >= 0) {
        const auto needed = static_cast<std::size_t>(length);
        // The terminating NUL needs a byte as well: with room 10, length 9 fits and 10 does not.
        // The NUL stays outside size_, so the next text overwrites it.
        if (needed < room) {
            size_ += needed;
        } else {
            // Cut short: what is gathered goes first, then the text again from the start.
            flush();
            if (needed < capacity) {
                std::vsnprintf(bytes_, capacity, format, again);
                size_ = needed;
            } else {
                std::string whole(needed + 1, '\0');
                std::vsnprintf(whole.data(), whole.size(), format, again);
                handOver(whole.data(), needed);
            }
        }
    }
    va_end(again);
}

void Output::flush() {
    if (size_ != 0) handOver(bytes_, size_);
    size_ = 0;
}

void Output::handOver(const char* bytes, std::size_t count) {
    if (std::string* text = sink_.text()) {
        text->append(bytes, count);
        return;
    }
    if (sink_.fd() < 0 || writeError_ != 0) return;
    const auto* first = reinterpret_cast<const std::uint8_t*>(bytes);
    // A failure is recorded as nonzero even if errno is 0, because 0 means no error here.
    if (!common::writeAll(sink_.fd(), std::span<const std::uint8_t>(first, count))) writeError_ = errno != 0 ? errno : EIO;
}

}  // namespace decompiler
