#include "decompiler/output.h"

#include <cstdarg>
#include <cstring>

namespace decompiler {

void Output::write(std::string_view text) {
    if (text.size() > capacity) {  // no text of a run is this long; still, it goes out whole
        drain();
        if (stream_ != nullptr) fwrite_unlocked(text.data(), 1, text.size(), stream_);
        return;
    }
    std::memcpy(reserve(text.size()), text.data(), text.size());
    commit(text.size());
}

void Output::print(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    va_copy(again, args);
    const std::size_t room = capacity - size_;
    const int length = std::vsnprintf(bytes_ + size_, room, format, args);
    va_end(args);
    if (length >= 0) {
        const auto needed = static_cast<std::size_t>(length);
        if (needed < room) {
            size_ += needed;
        } else {
            // Cut short: what is gathered goes first, then the text again from the start.
            drain();
            if (needed < capacity) {
                std::vsnprintf(bytes_, capacity, format, again);
                size_ = needed;
            } else if (stream_ != nullptr) {
                std::vfprintf(stream_, format, again);
            }
        }
    }
    va_end(again);
}

void Output::drain() {
    if (size_ != 0 && stream_ != nullptr) fwrite_unlocked(bytes_, 1, size_, stream_);
    size_ = 0;
}

void Output::flush() {
    drain();
    if (stream_ != nullptr) fflush_unlocked(stream_);
}

}  // namespace decompiler
