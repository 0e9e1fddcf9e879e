// Any bytes as a crunched file. The output buffer is sized from the trailer, as the
// program does; the sanitizers catch any read or write outside the two buffers.
//
// Each input is expanded twice, into buffers filled beforehand with 00 and with FF.
// Both runs must agree on success, and a success must give the same bytes: a
// result that differs shows an output byte that no command wrote, so the old
// content of the buffer leaked into the file. The plain reference decoder must
// agree with both, on success and on every byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "decrunch/decrunch.h"
#include "tests/support/reference_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> input(data, size);
    const std::uint32_t unpacked = decrunch::unpackedSize(input);
    // Huge trailers only test the allocator; the stream is checked the same way at any size.
    if (unpacked > (1u << 20)) return 0;
    std::unique_ptr<std::uint8_t[]> zeros(new std::uint8_t[unpacked]);
    std::unique_ptr<std::uint8_t[]> ones(new std::uint8_t[unpacked]);
    std::unique_ptr<std::uint8_t[]> plain(new std::uint8_t[unpacked]);
    std::memset(zeros.get(), 0x00, unpacked);
    std::memset(ones.get(), 0xFF, unpacked);
    std::memset(plain.get(), 0x5C, unpacked);
    const bool first = decrunch::decrunch(input, {zeros.get(), unpacked});
    const bool second = decrunch::decrunch(input, {ones.get(), unpacked});
    const bool reference = reference::referenceDecrunch(input, {plain.get(), unpacked});
    if (first != second || first != reference) std::abort();
    if (first && std::memcmp(zeros.get(), ones.get(), unpacked) != 0) std::abort();
    if (first && std::memcmp(zeros.get(), plain.get(), unpacked) != 0) std::abort();
    // A trailer that claims more than the stream could make never expands.
    if (first && unpacked > decrunch::largestUnpackedSize(size)) std::abort();
    return 0;
}
