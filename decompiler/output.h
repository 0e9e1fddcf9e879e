#pragma once
// Where the text of a run goes, and the buffer that gathers it on the way there.
//
// The caller picks the sink: a descriptor it holds open (standard output, the .txt file
// of a caller that decodes many scripts) or a string in its memory. The text is gathered
// here and handed over in pieces of up to `capacity` bytes, one write(2) or one append
// each: handing over each line on its own cost more than decoding it. Every print of a
// run goes through the one Output of the run state, so nothing printed can overtake what
// is still gathered.
#include <cstddef>
#include <string>
#include <string_view>

namespace decompiler {

// The destination of a run's text. Small and copied by value; what it points to belongs
// to the caller and must outlive the run.
class Sink {
public:
    // Written to `fd` at its current position, which is left open. (A negative
    // descriptor keeps nothing, as discard() does.)
    static Sink descriptor(int fd) { return Sink(fd, nullptr); }
    // Appended to `text`.
    static Sink memory(std::string& text) { return Sink(-1, &text); }
    // Kept nowhere.
    static Sink discard() { return Sink(-1, nullptr); }

    int fd() const { return fd_; }
    std::string* text() const { return text_; }

private:
    Sink(int fd, std::string* text) : fd_(fd), text_(text) {}

    int fd_;
    std::string* text_;
};

class Output {
public:
    static constexpr std::size_t capacity = 64 * 1024;

    Output() = default;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Where what is gathered goes from now on.
    void attach(Sink sink) { sink_ = sink; }
    const Sink& sink() const { return sink_; }

    // Room for `bytes` (at most capacity) more, after handing what is gathered to the
    // sink if it would not fit. Write there, then commit what was written.
    char* reserve(std::size_t bytes) {
        if (capacity - size_ < bytes) flush();
        return bytes_ + size_;
    }
    void commit(std::size_t bytes) { size_ += bytes; }

    void write(std::string_view text);
    // As printf prints it.
    [[gnu::format(printf, 2, 3)]] void print(const char* format, ...);

    // Hands everything gathered to the sink.
    void flush();

    // errno of the first write to the descriptor that failed, 0 while none has. Text
    // after a failed write is dropped: the file is short of it in any case.
    int writeError() const { return writeError_; }

private:
    void handOver(const char* bytes, std::size_t count);

    Sink sink_ = Sink::discard();
    int writeError_ = 0;
    std::size_t size_ = 0;  // bytes_[0, size_) wait for the sink
    char bytes_[capacity];
};

}  // namespace decompiler
