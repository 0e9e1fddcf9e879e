// Any bytes as a crunched file. The output buffer is sized from the trailer, as the
// program does; the sanitizers catch any read or write outside the two buffers.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "decrunch/decrunch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> input(data, size);
    const std::uint32_t unpacked = decrunch::unpackedSize(input);
    // Huge trailers only test the allocator; the stream is checked the same way at any size.
    if (unpacked > (1u << 20)) return 0;
    std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[unpacked]);
    (void)decrunch::decrunch(input, {out.get(), unpacked});
    return 0;
}
