#include "gamefiles/index_file.h"

namespace gamefiles {

IndexReading readIndex(Bytes file) {
    IndexReading reading;
    auto warn = [&](Damage damage, const BlockHeader& h, std::size_t tagBytes, std::uint64_t value) {
        Warning w;
        w.damage = damage;
        w.inIndex = true;
        w.tag = printableTag(file.subspan(h.offset, tagBytes));
        w.offset = h.offset;
        w.value = value;
        reading.warnings.push_back(std::move(w));
    };
    std::size_t pos = 0;
    while (pos < file.size()) {
        const auto h = readHeader(file, pos, file.size());
        if (!h) {  // fewer than 8 bytes left: a header cut by the end of the file
            const std::size_t left = file.size() - pos;
            warn(Damage::PastParent, BlockHeader{0, pos, 0}, left < 4 ? left : 4, std::uint64_t{pos} + headerSize);
            return reading;
        }
        if (h->size < headerSize) {
            warn(Damage::SizeUnderEight, *h, 4, h->size);
            return reading;
        }
        if (h->size > file.size() - pos) {
            warn(Damage::PastParent, *h, 4, std::uint64_t{pos} + h->size);
            return reading;
        }
        if (h->tag == tagOf("DSCR")) {
            const Bytes body = file.subspan(pos + headerSize, h->size - headerSize);
            const std::size_t count = body.size() >= 2 ? readLE16(body, 0) : 0;
            if (body.size() < 2 || body.size() - 2 < 5 * count) {
                warn(Damage::CountPastBlock, *h, 4, count);
                return reading;
            }
            GlobalIndex index;
            index.dscrOffset = pos;
            index.rooms.assign(body.begin() + 2, body.begin() + 2 + static_cast<std::ptrdiff_t>(count));
            index.offsets.resize(count);
            for (std::size_t k = 0; k < count; ++k) index.offsets[k] = readLE32(body, 2 + count + 4 * k);
            reading.index = std::move(index);
            return reading;
        }
        pos += h->size;
    }
    return reading;
}

}  // namespace gamefiles
