#pragma once
// Whole-file reading and writing for the decruncher.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace decrunch {

// A buffer that may be too large to obtain; allocated without throwing.
struct ByteBuffer {
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t size = 0;

    std::span<std::uint8_t> bytes() { return {data.get(), size}; }
    std::span<const std::uint8_t> bytes() const { return {data.get(), size}; }
};

// A buffer of `size` bytes, or nothing when the memory cannot be had.
std::optional<ByteBuffer> allocateBuffer(std::size_t size);

// The file's bytes, or nothing when it cannot be opened, sized or read whole, or is empty.
std::optional<ByteBuffer> readWholeFile(const std::string& path);

// Writes `bytes` as the whole content of `path`. The bytes go to a new file beside
// the target that is renamed over it once complete, so a failed or interrupted write
// leaves any earlier file of that name as it was. On failure, `error` says why.
bool writeWholeFile(const std::string& path, std::span<const std::uint8_t> bytes, std::string& error);

}  // namespace decrunch
