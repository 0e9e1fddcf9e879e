#pragma once
// Everything a run prints, gathered here and handed to the output stream in large
// writes. The stream is the caller's: standard output, or the file of a caller that
// decodes many scripts. Handing it each line with an fwrite of its own cost more than
// decoding the line. Every print of a run goes through the one Output of the run state,
// so what it gathers and what went out directly can never change places.
#include <cstddef>
#include <cstdio>
#include <string_view>

namespace decompiler {

class Output {
public:
    static constexpr std::size_t capacity = 64 * 1024;

    Output() = default;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Starts over on `stream` (null: nothing is ever written), forgetting what was gathered.
    void attach(std::FILE* stream) {
        stream_ = stream;
        size_ = 0;
    }
    std::FILE* stream() const { return stream_; }

    // Room for `bytes` (at most capacity) more, after handing what is gathered to the
    // stream if it would not fit. Write there, then commit what was written.
    char* reserve(std::size_t bytes) {
        if (capacity - size_ < bytes) drain();
        return bytes_ + size_;
    }
    void commit(std::size_t bytes) { size_ += bytes; }

    void write(std::string_view text);
    // As fprintf prints it.
    [[gnu::format(printf, 2, 3)]] void print(const char* format, ...);

    // Hands what is gathered to the stream, which keeps it in its own buffer.
    void drain();
    // Hands what is gathered to the stream and flushes the stream: all of it is out.
    void flush();

private:
    std::FILE* stream_ = nullptr;
    std::size_t size_ = 0;  // bytes_[0, size_) wait for the stream
    char bytes_[capacity];
};

}  // namespace decompiler
