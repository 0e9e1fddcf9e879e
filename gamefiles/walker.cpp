#include "gamefiles/walker.h"

#include <array>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace gamefiles {
namespace {

using decompiler::ScriptVersion;

constexpr std::uint32_t tagLOFF = tagOf("LOFF");
constexpr std::uint32_t tagLFLF = tagOf("LFLF");
constexpr std::uint32_t tagROOM = tagOf("ROOM");
constexpr std::uint32_t tagRMSC = tagOf("RMSC");
constexpr std::uint32_t tagOBCD = tagOf("OBCD");
constexpr std::uint32_t tagCDHD = tagOf("CDHD");
constexpr std::uint32_t tagVERB = tagOf("VERB");
constexpr std::uint32_t tagEXCD = tagOf("EXCD");
constexpr std::uint32_t tagENCD = tagOf("ENCD");
constexpr std::uint32_t tagLSCR = tagOf("LSCR");
constexpr std::uint32_t tagSCRP = tagOf("SCRP");

// A block being walked: its header and the end of its body.
struct Parent {
    BlockHeader block;
    std::size_t end;  // the body is [block.offset + 8, end)
};

// Where a room's ROOM block starts, as a key: the room number and the offset.
std::uint64_t placeKey(std::uint32_t room, std::uint32_t offset) { return std::uint64_t{room} << 32 | offset; }

class Walk {
public:
    Walk(Bytes file, const WalkOptions& options, WalkVisitor& visitor)
        : file_(file), key_(options.key), options_(options), visitor_(visitor) {}

    bool run();

private:
    // Calls `each` for every child of `parent` in order. A child with a size under 8 or
    // one that ends past the parent gets a warning and ends the loop: nothing after it
    // in this parent can be found.
    template <class Each>
    void forEachChild(const Parent& parent, Each each);

    void readRoomOffsets(const BlockHeader& loff);
    void walkRoomFile(const Parent& lflf, std::size_t ordinal);
    void walkRoom(const Parent& room);
    void walkObject(const Parent& obcd);
    void global(const BlockHeader& scrp);
    void local(const BlockHeader& lscr);
    void report(ScriptKind kind, const BlockHeader& block, std::optional<std::uint32_t> number);
    void reportUnmatched();

    Warning warningAt(Damage damage, const BlockHeader& block, const Parent* parent, std::uint64_t value = 0,
                      std::uint64_t value2 = 0) const;
    void warn(const Warning& w) {
        if (skipsRestOfParent(w.damage) || w.damage == Damage::PastEndOfFile) skipped_ = true;
        visitor_.warning(w);
    }
    Parent bodyOf(const BlockHeader& h) const { return Parent{h, h.offset + h.size}; }

    // Reads of the file through its key; the caller has checked that the bytes lie in it.
    std::uint8_t byteAt(std::size_t at) const { return static_cast<std::uint8_t>(file_[at] ^ key_); }
    template <std::size_t N>
    std::array<std::uint8_t, N> plainAt(std::size_t at) const {
        std::array<std::uint8_t, N> plain;
        for (std::size_t i = 0; i < N; ++i) plain[i] = byteAt(at + i);
        return plain;
    }
    std::uint16_t le16At(std::size_t at) const { return readLE16(plainAt<2>(at), 0); }
    std::uint32_t le32At(std::size_t at) const { return readLE32(plainAt<4>(at), 0); }
    // The header at `pos`; nothing when fewer than 8 bytes are left before `end`.
    std::optional<BlockHeader> headerAt(std::size_t pos, std::size_t end) const {
        if (end > file_.size() || pos > end || end - pos < headerSize) return std::nullopt;
        const auto plain = plainAt<headerSize>(pos);
        return BlockHeader{readBE32(plain, 0), pos, readBE32(plain, 4)};
    }
    // Up to the first 4 bytes at `at` before `end`, as printableTag shows them.
    std::string tagAt(std::size_t at, std::size_t end) const {
        const std::size_t count = end - at < 4 ? end - at : 4;
        std::array<std::uint8_t, 4> plain{};
        for (std::size_t i = 0; i < count; ++i) plain[i] = byteAt(at + i);
        return printableTag(Bytes(plain).first(count));
    }

    Bytes file_;
    std::uint8_t key_;
    const WalkOptions& options_;
    WalkVisitor& visitor_;
    bool stopped_ = false;
    bool skipped_ = false;  // a damaged block made the walk pass over part of the file

    // LOFF: {room, ROOM offset} per entry, the first entry of each offset, and which
    // entries found their ROOM.
    bool loffSeen_ = false;
    std::optional<BlockHeader> loff_;  // a usable one
    std::vector<std::pair<std::uint8_t, std::uint32_t>> loffEntries_;
    std::unordered_map<std::size_t, std::size_t> loffEntryAt_;
    std::vector<bool> loffMatched_;

    // DSCR: the lowest script number of each place, and which numbers found a script.
    std::unordered_map<std::uint64_t, std::uint32_t> scriptAt_;
    std::unordered_set<std::uint64_t> placesFound_;
    std::uint32_t globalOrder_ = 0;

    // The room being walked.
    std::size_t roomOrdinal_ = 0;
    std::uint32_t roomNumber_ = 0;
    std::optional<std::size_t> roomOffset_;
    std::uint32_t objectOrder_ = 0;
};

Warning Walk::warningAt(Damage damage, const BlockHeader& block, const Parent* parent, std::uint64_t value,
                        std::uint64_t value2) const {
    Warning w;
    w.damage = damage;
    // A header cut by its parent's end shows only the bytes inside the parent.
    w.tag = tagAt(block.offset, parent != nullptr ? parent->end : file_.size());
    w.offset = block.offset;
    if (parent != nullptr) {
        w.parentTag = tagAt(parent->block.offset, parent->block.offset + 4);
        w.parentOffset = parent->block.offset;
    }
    w.value = value;
    w.value2 = value2;
    return w;
}

template <class Each>
void Walk::forEachChild(const Parent& parent, Each each) {
    std::size_t pos = parent.block.offset + headerSize;
    while (pos < parent.end && !stopped_) {
        const auto h = headerAt(pos, parent.end);
        if (!h) {  // fewer than 8 bytes left in the parent
            warn(warningAt(Damage::PastParent, BlockHeader{0, pos, 0}, &parent, std::uint64_t{pos} + headerSize));
            return;
        }
        if (h->size < headerSize) {
            warn(warningAt(Damage::SizeUnderEight, *h, &parent, h->size));
            return;
        }
        if (h->size > parent.end - pos) {
            warn(warningAt(Damage::PastParent, *h, &parent, std::uint64_t{pos} + h->size));
            return;
        }
        each(*h);
        pos += h->size;  // at least 8: every step moves forward
    }
}

bool Walk::run() {
    const auto outer = headerAt(0, file_.size());
    if (!outer) return true;  // no header at all: there is nothing to walk
    if (outer->size < headerSize) {
        warn(warningAt(Damage::SizeUnderEight, *outer, nullptr, outer->size));
        return true;
    }
    Parent top = bodyOf(*outer);
    if (outer->size > file_.size()) {
        // A cut copy: walked up to the cut, where its last block will be found damaged.
        warn(warningAt(Damage::PastEndOfFile, *outer, nullptr, outer->size));
        top.end = file_.size();
    } else if (outer->size < file_.size()) {
        warn(warningAt(Damage::BytesAfterBlock, *outer, nullptr, file_.size() - outer->size));
    }

    if (options_.index != nullptr) {
        const GlobalIndex& index = *options_.index;
        for (std::size_t k = index.rooms.size(); k-- > 0;) {
            if (index.rooms[k] != 0) scriptAt_[placeKey(index.rooms[k], index.offsets[k])] = static_cast<std::uint32_t>(k);
        }
    }

    // A first look, without warnings (the walk below gives them): the LOFF, wherever it
    // stands, and how many rooms there are.
    std::size_t rooms = 0;
    for (std::size_t pos = top.block.offset + headerSize;;) {
        const auto h = headerAt(pos, top.end);
        if (!h || h->size < headerSize || h->size > top.end - pos) break;
        if (h->tag == tagLFLF) ++rooms;
        if (h->tag == tagLOFF && !loffSeen_) readRoomOffsets(*h);
        pos += h->size;
    }
    if (!loffSeen_) visitor_.noRoomOffsets();

    std::size_t ordinal = 0;
    forEachChild(top, [&](const BlockHeader& h) {
        if (h.tag != tagLFLF) return;
        ++ordinal;
        visitor_.room(ordinal, rooms);
        walkRoomFile(bodyOf(h), ordinal);
    });
    // Entries may point into what a damaged block made the walk skip; they are
    // reported only after a walk that skipped nothing.
    if (!stopped_ && !skipped_) reportUnmatched();
    return !stopped_;
}

void Walk::readRoomOffsets(const BlockHeader& loff) {
    loffSeen_ = true;
    const std::size_t body = loff.offset + headerSize, bodySize = loff.size - headerSize;
    const std::size_t count = bodySize == 0 ? 0 : byteAt(body);
    if (bodySize == 0 || bodySize - 1 < 5 * count) {
        // Unusable: every room is then numbered by its order.
        warn(warningAt(Damage::CountPastBlock, loff, nullptr, count));
        return;
    }
    loff_ = loff;
    for (std::size_t i = 0; i < count; ++i) {
        loffEntries_.emplace_back(byteAt(body + 1 + 5 * i), le32At(body + 2 + 5 * i));
        loffEntryAt_.emplace(loffEntries_.back().second, i);  // an offset listed twice keeps its first entry
    }
    loffMatched_.assign(count, false);
}

void Walk::walkRoomFile(const Parent& lflf, std::size_t ordinal) {
    roomOrdinal_ = ordinal;
    roomNumber_ = static_cast<std::uint32_t>(ordinal);
    roomOffset_.reset();
    objectOrder_ = 0;
    // The room's number comes from its ROOM block, which global scripts may precede.
    for (std::size_t pos = lflf.block.offset + headerSize;;) {
        const auto h = headerAt(pos, lflf.end);
        if (!h || h->size < headerSize || h->size > lflf.end - pos) break;
        if (h->tag == tagROOM) {
            roomOffset_ = pos;
            if (const auto entry = loffEntryAt_.find(pos); entry != loffEntryAt_.end()) {
                loffMatched_[entry->second] = true;
                roomNumber_ = loffEntries_[entry->second].first;
            } else if (loff_) {
                warn(warningAt(Damage::RoomNotInLoff, *h, &lflf, roomNumber_));
            }
            break;
        }
        pos += h->size;
    }
    forEachChild(lflf, [&](const BlockHeader& h) {
        if (h.tag == tagROOM) walkRoom(bodyOf(h));
        else if (h.tag == tagSCRP) global(h);
    });
}

void Walk::walkRoom(const Parent& room) {
    forEachChild(room, [&](const BlockHeader& h) {
        if (h.tag == tagOBCD) {
            ++objectOrder_;
            walkObject(bodyOf(h));
        } else if (h.tag == tagEXCD) {
            report(ScriptKind::Exit, h, std::nullopt);
        } else if (h.tag == tagENCD) {
            report(ScriptKind::Entry, h, std::nullopt);
        } else if (h.tag == tagLSCR) {
            local(h);
        } else if (h.tag == tagRMSC) {
            forEachChild(bodyOf(h), [&](const BlockHeader& s) {
                if (s.tag == tagEXCD) report(ScriptKind::Exit, s, std::nullopt);
                else if (s.tag == tagENCD) report(ScriptKind::Entry, s, std::nullopt);
                else if (s.tag == tagLSCR) local(s);
            });
        }
    });
}

void Walk::walkObject(const Parent& obcd) {
    // The CDHD body begins with the object's number (version 6) or a 4-byte version
    // field and then the number (version 7). The version-8 header is not known here.
    std::optional<std::uint32_t> number;
    const std::size_t numberAt = options_.version == ScriptVersion::V7 ? 4 : 0;
    forEachChild(obcd, [&](const BlockHeader& h) {
        if (h.tag == tagCDHD && options_.version != ScriptVersion::V8 && h.size >= headerSize + numberAt + 2) {
            number = le16At(h.offset + headerSize + numberAt);
        } else if (h.tag == tagVERB) {
            if (!number && options_.version != ScriptVersion::V8) {
                warn(warningAt(Damage::NoObjectNumber, h, &obcd, objectOrder_));
            }
            report(ScriptKind::Verbs, h, number ? *number : objectOrder_);
        }
    });
}

void Walk::global(const BlockHeader& scrp) {
    if (options_.index == nullptr) {
        report(ScriptKind::Global, scrp, ++globalOrder_);
        return;
    }
    std::optional<std::uint32_t> number;
    if (roomOffset_ && scrp.offset > *roomOffset_ && scrp.offset - *roomOffset_ <= 0xFFFFFFFFu) {
        const auto at = scriptAt_.find(placeKey(roomNumber_, static_cast<std::uint32_t>(scrp.offset - *roomOffset_)));
        if (at != scriptAt_.end()) number = at->second;
    }
    if (number) {
        // Every number of this place found its script; the lowest one names it.
        placesFound_.insert(placeKey(roomNumber_, static_cast<std::uint32_t>(scrp.offset - *roomOffset_)));
    } else {
        warn(warningAt(Damage::ScriptNotInDscr, scrp, nullptr));
    }
    report(ScriptKind::Global, scrp, number);
}

void Walk::local(const BlockHeader& lscr) {
    const std::size_t width = options_.version == ScriptVersion::V6 ? 1 : options_.version == ScriptVersion::V7 ? 2 : 4;
    if (lscr.size < headerSize + width) {
        warn(warningAt(Damage::NoScriptNumber, lscr, nullptr));
        return;
    }
    const std::size_t at = lscr.offset + headerSize;
    const std::uint32_t number = width == 1 ? byteAt(at) : width == 2 ? le16At(at) : le32At(at);
    report(ScriptKind::Local, lscr, number);
}

void Walk::report(ScriptKind kind, const BlockHeader& block, std::optional<std::uint32_t> number) {
    if (stopped_) return;
    FoundScript found;
    found.kind = kind;
    found.roomOrdinal = roomOrdinal_;
    found.room = roomNumber_;
    found.number = number;
    found.block = block;
    found.bytes = file_.subspan(block.offset, block.size);
    if (!visitor_.script(found)) stopped_ = true;
}

void Walk::reportUnmatched() {
    if (loff_) {
        for (std::size_t i = 0; i < loffEntries_.size(); ++i) {
            if (!loffMatched_[i]) {
                warn(warningAt(Damage::LoffOffsetNowhere, *loff_, nullptr, loffEntries_[i].first, loffEntries_[i].second));
            }
        }
    }
    if (options_.index != nullptr) {
        const GlobalIndex& index = *options_.index;
        std::uint64_t count = 0;
        std::uint64_t first = 0;
        for (std::size_t k = 0; k < index.rooms.size(); ++k) {
            if (index.rooms[k] == 0 || placesFound_.count(placeKey(index.rooms[k], index.offsets[k])) != 0) continue;
            if (count++ == 0) first = k;
        }
        if (count > 0) {
            Warning w;
            w.damage = Damage::DscrOffsetNowhere;
            w.inIndex = true;
            w.tag = index.directoryTag == tagOf("DIRS") ? "DIRS" : "DSCR";
            w.offset = options_.index->dscrOffset;
            w.value = count;
            w.value2 = first;
            warn(w);
        }
    }
}

}  // namespace

bool walkDataFile(Bytes file, const WalkOptions& options, WalkVisitor& visitor) {
    return Walk(file, options, visitor).run();
}

}  // namespace gamefiles
