#pragma once
// Test games: a data file and its index, written by calls that read like the layout.
//
//   GameWriter game(6);
//   game.room(4)                                        // LFLF { ROOM { ... } SCRP ... }
//       .object(17, verbsV6({{1, code}}))               //   OBCD { CDHD VERB OBNA }
//       .exit(code).entry(code)                         //   EXCD, ENCD
//       .local(200, code)                               //   LSCR 200
//       .global(12, code);                              // SCRP, numbered 12 by the index's DSCR
//   Bytes data = game.data(0x69), index = game.index(0x69);
//
// The LOFF and DSCR offsets are worked out from where the blocks land.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/files.h"

namespace scriptsplittest {

using testsupport::Bytes;
using testsupport::cat;
using testsupport::putBE32;
using testsupport::putLE16;
using testsupport::putLE32;

// [ tag ][ size: 32-bit BE, header included ][ body ]
inline Bytes block(std::string_view tag, const Bytes& body) {
    Bytes out(tag.begin(), tag.end());
    putBE32(out, static_cast<std::uint32_t>(8 + body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}
inline Bytes container(std::string_view tag, std::vector<Bytes> children) { return block(tag, cat(std::move(children))); }

// LSCR: tag, size, the script number (1, 2 or 4 bytes LE by version 6, 7, 8), code.
inline Bytes lscrBlock(int version, std::uint32_t number, const Bytes& code) {
    Bytes body;
    if (version == 6) body.push_back(static_cast<std::uint8_t>(number));
    else if (version == 7) putLE16(body, number);
    else putLE32(body, number);
    return block("LSCR", cat({body, code}));
}

// A version-6/7 VERB block: {event, offset from the tag} entries, 0, then the code of
// each event in turn.
inline Bytes verbsV6(const std::vector<std::pair<int, Bytes>>& events) {
    Bytes table, code;
    std::size_t at = 8 + 3 * events.size() + 1;
    for (const auto& [event, bytes] : events) {
        table.push_back(static_cast<std::uint8_t>(event));
        putLE16(table, static_cast<std::uint32_t>(at + code.size()));
        code.insert(code.end(), bytes.begin(), bytes.end());
    }
    table.push_back(0);
    return block("VERB", cat({table, code}));
}
// A version-8 VERB block: {verb, offset} pairs of 32-bit words, a 0 word, the code.
inline Bytes verbsV8(const std::vector<std::pair<int, Bytes>>& verbs) {
    Bytes table, code;
    const std::size_t length = 8 * verbs.size() + 4;
    for (const auto& [verb, bytes] : verbs) {
        putLE32(table, static_cast<std::uint32_t>(verb));
        putLE32(table, static_cast<std::uint32_t>(length + code.size()));
        code.insert(code.end(), bytes.begin(), bytes.end());
    }
    putLE32(table, 0);
    return block("VERB", cat({table, code}));
}

class GameWriter {
public:
    explicit GameWriter(int version) : version_(version) {}

    struct Room {
        int number;
        std::vector<Bytes> objects;      // ROOM children after RMHD: the OBCDs
        std::vector<Bytes> roomScripts;  // then EXCD, ENCD, LSCRs (version 8: inside RMSC)
        std::vector<std::pair<int, Bytes>> globals;  // {DSCR number, SCRP block}
        std::vector<Bytes> extra;        // other LFLF children after the ROOM (sounds, ...)
    };

    GameWriter& room(int number) {
        rooms_.push_back(Room{number, {}, {}, {}, {}});
        return *this;
    }
    // OBCD { CDHD: (version 7: a 4-byte version field) the object's number, VERB, OBNA }.
    GameWriter& object(int number, const Bytes& verb, std::string_view name = "thing") {
        Bytes cdhd;
        if (version_ == 7) putLE32(cdhd, 0x07000000);
        putLE16(cdhd, static_cast<std::uint32_t>(number));
        cdhd.insert(cdhd.end(), 6, 0);  // position and size, never read
        Bytes obna(name.begin(), name.end());
        obna.push_back(0);
        rooms_.back().objects.push_back(container("OBCD", {block("CDHD", cdhd), verb, block("OBNA", obna)}));
        return *this;
    }
    GameWriter& exit(const Bytes& code) { return roomBlock(block("EXCD", code)); }
    GameWriter& entry(const Bytes& code) { return roomBlock(block("ENCD", code)); }
    GameWriter& local(std::uint32_t number, const Bytes& code) { return roomBlock(lscrBlock(version_, number, code)); }
    // Any block among the room's scripts, as it stands.
    GameWriter& roomBlock(Bytes b) {
        rooms_.back().roomScripts.push_back(std::move(b));
        return *this;
    }
    GameWriter& global(int number, const Bytes& code) {
        rooms_.back().globals.emplace_back(number, block("SCRP", code));
        return *this;
    }
    GameWriter& lflfBlock(Bytes b) {
        rooms_.back().extra.push_back(std::move(b));
        return *this;
    }
    GameWriter& withoutLoff() {
        loff_ = false;
        return *this;
    }

    // The data file, XORed with `key`:
    //   LECF { LOFF, LFLF { ROOM { RMHD, OBCD..., [RMSC {] scripts [}] }, SCRP..., extra... }... }
    Bytes data(std::uint8_t key = 0) {
        places_.clear();
        const std::size_t loffSize = loff_ ? 8 + 1 + 5 * rooms_.size() : 0;
        std::size_t at = 8 + loffSize;
        Bytes lflfs;
        Bytes loffBody{static_cast<std::uint8_t>(rooms_.size())};
        for (const Room& r : rooms_) {
            const Bytes rmhd = block("RMHD", {0x40, 0x01, 0xC8, 0x00, 0x03, 0x00});
            const Bytes inside = version_ == 8 ? cat({rmhd, cat(r.objects), container("RMSC", r.roomScripts)})
                                               : cat({rmhd, cat(r.objects), cat(r.roomScripts)});
            const Bytes roomBlk = block("ROOM", inside);
            const std::size_t roomAt = at + 8;
            loffBody.push_back(static_cast<std::uint8_t>(r.number));
            putLE32(loffBody, static_cast<std::uint32_t>(roomAt));
            Bytes body = roomBlk;
            for (const auto& [number, scrp] : r.globals) {
                places_.push_back({number, r.number, static_cast<std::uint32_t>(body.size())});
                body.insert(body.end(), scrp.begin(), scrp.end());
            }
            for (const Bytes& e : r.extra) body.insert(body.end(), e.begin(), e.end());
            const Bytes lflf = block("LFLF", body);
            lflfs.insert(lflfs.end(), lflf.begin(), lflf.end());
            at += lflf.size();
        }
        Bytes file = loff_ ? container("LECF", {block("LOFF", loffBody), lflfs}) : block("LECF", lflfs);
        return xored(file, key);
    }

    // The index (see indexOf) numbering the global scripts of the last data().
    Bytes index(std::uint8_t key = 0, std::size_t maxsSize = 0) const {
        int count = 1;
        for (const Place& p : places_) count = std::max(count, p.number + 1);
        std::vector<std::uint8_t> rooms(static_cast<std::size_t>(count), 0);
        std::vector<std::uint32_t> offsets(static_cast<std::size_t>(count), 0);
        for (const Place& p : places_) {
            rooms[static_cast<std::size_t>(p.number)] = static_cast<std::uint8_t>(p.room);
            offsets[static_cast<std::size_t>(p.number)] = p.offset;
        }
        return xored(indexOf(rooms, offsets, version_, maxsSize), key);
    }

    // Versions 6 and 7: RNAM, MAXS, DROO, DSCR (a 16-bit count). Version 8: MAXS, DIRR,
    // DIRS (a 32-bit count). MAXS has its version's body size (30, 130, 168 bytes), or
    // `maxsSize` where given.
    static Bytes indexOf(const std::vector<std::uint8_t>& rooms, const std::vector<std::uint32_t>& offsets, int version,
                         std::size_t maxsSize = 0) {
        Bytes directory;
        if (version == 8) putLE32(directory, static_cast<std::uint32_t>(rooms.size()));
        else putLE16(directory, static_cast<std::uint32_t>(rooms.size()));
        directory.insert(directory.end(), rooms.begin(), rooms.end());
        for (const std::uint32_t o : offsets) putLE32(directory, o);
        const Bytes maxs(maxsSize != 0 ? maxsSize : version == 6 ? 30 : version == 7 ? 130 : 168, 0);
        if (version == 8) return cat({block("MAXS", maxs), block("DIRR", Bytes(4, 0)), block("DIRS", directory)});
        return cat({block("RNAM", {0}), block("MAXS", maxs), block("DROO", {0, 0}), block("DSCR", directory)});
    }

    static Bytes xored(Bytes file, std::uint8_t key) {
        for (std::uint8_t& b : file) b = static_cast<std::uint8_t>(b ^ key);
        return file;
    }

private:
    struct Place {
        int number;
        int room;
        std::uint32_t offset;  // from the ROOM block's tag
    };
    int version_;
    bool loff_ = true;
    std::vector<Room> rooms_;
    std::vector<Place> places_;
};

}  // namespace scriptsplittest
