/*
 * Walks the index file block by block until it meets a script directory, damage or the end. Each
 * header is checked before its size is used, so the walk moves forward at every step and no body
 * reaches past the file. What was gathered before a stop is returned along with the warning.
 */
#include "gamefiles/index_file.h"

namespace gamefiles {

bool isIndexTag(std::uint32_t tag) {
    for (const std::uint32_t t : {tagOf("RNAM"), tagOf("MAXS"), tagOf("DROO"), tagOf("DSCR"), tagOf("DSOU"),
                                  tagOf("DCOS"), tagOf("DCHR"), tagOf("DOBJ"), tagOf("DIRR"), tagOf("DIRS"),
                                  tagOf("DIRN"), tagOf("DIRC"), tagOf("DIRF")}) {
        if (tag == t) return true;
    }
    return false;
}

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
            // The value is where a whole header would have ended: with 3 bytes left at 100 it is
            // 108, and the tag shows just those 3 bytes.
            warn(Damage::PastParent, BlockHeader{0, pos, 0}, left < 4 ? left : 4, std::uint64_t{pos} + headerSize);
            return reading;
        }
        // A size below 8 would wrap the subtractions of headerSize further down, and a size of 0
        // would hold pos in place for ever.
        if (h->size < headerSize) {
            warn(Damage::SizeUnderEight, *h, 4, h->size);
            return reading;
        }
        if (h->size > file.size() - pos) {
            warn(Damage::PastParent, *h, 4, std::uint64_t{pos} + h->size);
            return reading;
        }
        if (h->tag == tagOf("MAXS") && !reading.maxsBodySize) reading.maxsBodySize = h->size - headerSize;
        if (h->tag == tagOf("DSCR") || h->tag == tagOf("DIRS")) {
            const Bytes body = file.subspan(pos + headerSize, h->size - headerSize);
            const std::size_t countWidth = h->tag == tagOf("DIRS") ? 4 : 2;
            // A body too short for the count itself gets count 0, and the check below still
            // refuses it.
            const std::size_t count =
                body.size() < countWidth ? 0 : countWidth == 2 ? readLE16(body, 0) : readLE32(body, 0);
            // The count is compared by division: 5 * count could wrap for a 32-bit count.
            if (body.size() < countWidth || (body.size() - countWidth) / 5 < count) {
                warn(Damage::CountPastBlock, *h, 4, count);
                return reading;
            }
            GlobalIndex index;
            index.dscrOffset = pos;
            index.directoryTag = h->tag;
            const auto rooms = body.subspan(countWidth, count);
            index.rooms.assign(rooms.begin(), rooms.end());
            index.offsets.resize(count);
            // With 3 scripts in a "DSCR" body the rooms take bytes 2 to 4, so script 1's offset is
            // read at 2 + 3 + 4 = 9.
            for (std::size_t k = 0; k < count; ++k) index.offsets[k] = readLE32(body, countWidth + count + 4 * k);
            reading.index = std::move(index);
            return reading;
        }
        pos += h->size;
    }
    // No directory was met: the index stays empty, without a warning.
    return reading;
}

}  // namespace gamefiles
