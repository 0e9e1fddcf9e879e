#pragma once
// Expansion of crunched files: a bit stream read backwards from the end of the
// file, rebuilding the unpacked data from its last byte towards its first.
#include <cstddef>
#include <cstdint>
#include <span>

namespace decrunch {

// The unpacked size, the big-endian word in the last 4 bytes; 0 for an input too
// short to hold the 8-byte trailer (which decrunch() then refuses).
[[nodiscard]] std::uint32_t unpackedSize(std::span<const std::uint8_t> input);

// The most that any stream in an input of `inputSize` bytes can produce: a command
// makes at most 256 bytes of every 23 bits it takes. decrunch() fails on any input
// whose trailer claims more, so a caller may refuse it without obtaining the output.
[[nodiscard]] std::uint64_t largestUnpackedSize(std::size_t inputSize);

// Fills `output` (unpackedSize(input) bytes); allocates nothing; discard `output` on failure.
[[nodiscard]] bool decrunch(std::span<const std::uint8_t> input, std::span<std::uint8_t> output);

// Where a streamed expansion hands its output: finished stretches, each one just below
// the one before, from the end of the output towards its start.
class OutputSink {
public:
    // `bytes` are the output's bytes from `offset` on. False stops the expansion.
    virtual bool put(std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;

protected:
    ~OutputSink() = default;
};

enum class Expansion {
    Done,         // the sink has had every byte of the output
    StreamError,  // the stream is damaged; what the sink has had is to be discarded
    SinkFailed,   // the sink refused a stretch
};

// A window holds the most recent output (a copy reaches up to 4095 bytes back) and room
// for what follows; the smallest that a streamed expansion accepts.
constexpr std::size_t smallestWindow = std::size_t{16} << 10;

// Expands `input` through `window` (at least smallestWindow bytes, of any content),
// handing the output to `sink` as the window fills, so memory stays the window's
// whatever the output's size. The same checks and bytes as decrunch(); allocates nothing.
[[nodiscard]] Expansion decrunchInto(std::span<const std::uint8_t> input, std::span<std::uint8_t> window,
                                     OutputSink& sink);

}  // namespace decrunch
