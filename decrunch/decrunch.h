#pragma once
// Expansion of crunched files: a bit stream read backwards from the end of the
// file, rebuilding the unpacked data from its last byte towards its first.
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

}  // namespace decrunch
