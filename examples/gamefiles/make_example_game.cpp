// Writes a small version-6 game for scriptsplit: an index file and a data file, both
// encrypted by XOR with 0x69 as version-6 games are.
//
//   make_example_game DIR          DIR/EXAMPLE.000 and DIR/EXAMPLE.001: three rooms with
//                                  objects, entry, exit and local scripts, and five
//                                  global scripts (the bundled example)
//   make_example_game DIR COUNT [LARGEST]
//                                  DIR/BENCH.000 and DIR/BENCH.001: COUNT scripts of
//                                  0.5 to 20 KiB (or LARGEST bytes) in rooms of 40
//                                  scripts each (more past 255 rooms), and every script
//                                  block cut out as DIR/blocks/NNNNN.scr (benchmarks)
//
// Data file:  LECF { LOFF, LFLF { ROOM { RMHD, OBCD..., EXCD, ENCD, LSCR... }, SCRP... }... }
// Index file: RNAM, MAXS, DSCR (global script k: its room and its offset from that room's ROOM)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

void put8(Bytes& out, unsigned v) { out.push_back(static_cast<std::uint8_t>(v & 0xFF)); }
void putLE16(Bytes& out, unsigned v) {
    put8(out, v);
    put8(out, v >> 8);
}
void putLE32(Bytes& out, unsigned v) {
    putLE16(out, v & 0xFFFF);
    putLE16(out, v >> 16);
}
void putBE32(Bytes& out, unsigned v) {
    for (int shift = 24; shift >= 0; shift -= 8) put8(out, v >> shift);
}
void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// [ tag ][ size: 32-bit big-endian, these 8 bytes included ][ body ]
Bytes block(std::string_view tag, const Bytes& body) {
    Bytes out(tag.begin(), tag.end());
    putBE32(out, static_cast<unsigned>(8 + body.size()));
    append(out, body);
    return out;
}

// Version-6 bytecode, a statement at a time.
struct Code {
    Bytes bytes;
    Code& pushByte(unsigned n) { return op(0x00).b(n); }
    Code& pushVar(unsigned v) { return op(0x03).w(v); }
    Code& setVar(unsigned v) { return op(0x43).w(v); }     // var = pop
    Code& incVar(unsigned v) { return op(0x4F).w(v); }     // var += 1
    Code& less() { return op(0x11); }                      // pop < pop
    Code& setState() { return op(0x70); }                  // setState(pop, pop)
    Code& startScript(unsigned n) { return pushByte(n).pushByte(0).op(0x5F); }  // startScript(n, []): no arguments
    Code& stop() { return op(0x65); }                      // stopObjectCodeA()
    // if (var < limit) { body }: the jump skips the body when the test fails.
    Code& ifLess(unsigned var, unsigned limit, const Code& body) {
        pushVar(var).pushByte(limit).less().op(0x5D).w(static_cast<unsigned>(body.bytes.size()));
        append(bytes, body.bytes);
        return *this;
    }
    // while (var < limit) { body; var += 1 }
    Code& countTo(unsigned var, unsigned limit, const Code& body) {
        const std::size_t top = bytes.size();
        pushVar(var).pushByte(limit).less().op(0x5D).w(static_cast<unsigned>(body.bytes.size() + 3 + 3));
        append(bytes, body.bytes);
        incVar(var);
        op(0x73);  // jump back to the test
        const long back = static_cast<long>(top) - static_cast<long>(bytes.size() + 2);
        w(static_cast<unsigned>(back) & 0xFFFF);
        return *this;
    }
    Code& op(unsigned o) { return b(o); }
    Code& b(unsigned v) {
        put8(bytes, v);
        return *this;
    }
    Code& w(unsigned v) {
        putLE16(bytes, v);
        return *this;
    }
};

// A little pseudo-random generator, so the files are the same on every machine.
struct Random {
    std::uint32_t state;
    unsigned below(unsigned n) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % n;
    }
};

// Statements of the mixed kinds until the code is about `size` bytes long.
Bytes codeOfSize(std::size_t size, Random& random) {
    Code c;
    while (c.bytes.size() + 24 < size) {
        const unsigned object = 1 + random.below(200), var = 1 + random.below(300);
        switch (random.below(5)) {
            case 0: c.pushByte(object).pushByte(random.below(4)).setState(); break;
            case 1: c.pushByte(random.below(100)).setVar(var); break;
            case 2: c.ifLess(var, random.below(10), Code{}.pushByte(object).pushByte(1).setState()); break;
            case 3: c.countTo(0x4000 + random.below(8), 3, Code{}.pushByte(object).pushByte(0).setState()); break;
            case 4: c.startScript(1 + random.below(150)); break;
        }
    }
    c.stop();
    return c.bytes;
}

Bytes lscr(unsigned number, const Bytes& code) {
    Bytes body;
    put8(body, number);  // version 6: one byte
    append(body, code);
    return block("LSCR", body);
}

// OBCD { CDHD (the object's number, then position and size), VERB (one event), OBNA }
Bytes object(unsigned number, const Bytes& code, std::string_view name) {
    Bytes cdhd;
    putLE16(cdhd, number);
    cdhd.insert(cdhd.end(), {10, 0, 20, 0, 4, 2});
    Bytes verb;
    put8(verb, 1);                // event 1 ("look at", say)
    putLE16(verb, 8 + 3 + 1);     // its code, from the VERB tag: right after the table
    put8(verb, 0);                // the table's end
    append(verb, code);
    Bytes obna(name.begin(), name.end());
    obna.push_back(0);
    Bytes body = block("CDHD", cdhd);
    append(body, block("VERB", verb));
    append(body, block("OBNA", obna));
    return block("OBCD", body);
}

struct Room {
    unsigned number;
    std::vector<Bytes> inRoom;                      // OBCD, EXCD, ENCD, LSCR blocks
    std::vector<std::pair<unsigned, Bytes>> globals;  // {script number, SCRP block}
};

struct Game {
    Bytes data;
    Bytes index;
};

Game build(const std::vector<Room>& rooms) {
    const std::size_t loffSize = 8 + 1 + 5 * rooms.size();
    Bytes loff, lflfs;
    put8(loff, static_cast<unsigned>(rooms.size()));
    unsigned maxScript = 0;
    for (const Room& r : rooms) {
        for (const auto& g : r.globals) maxScript = g.first > maxScript ? g.first : maxScript;
    }
    std::vector<std::uint8_t> scriptRoom(maxScript + 1, 0);
    std::vector<unsigned> scriptOffset(maxScript + 1, 0);
    for (const Room& r : rooms) {
        Bytes roomBody = block("RMHD", {0x40, 0x01, 0xC8, 0x00, 0x02, 0x00});
        for (const Bytes& b : r.inRoom) append(roomBody, b);
        Bytes lflf = block("ROOM", roomBody);
        for (const auto& [number, scrp] : r.globals) {
            scriptRoom[number] = static_cast<std::uint8_t>(r.number);
            scriptOffset[number] = static_cast<unsigned>(lflf.size());  // from the ROOM tag
            append(lflf, scrp);
        }
        put8(loff, r.number);
        putLE32(loff, static_cast<unsigned>(8 + loffSize + lflfs.size() + 8));  // the ROOM tag
        append(lflfs, block("LFLF", lflf));
    }
    Bytes lecf = block("LOFF", loff);
    append(lecf, lflfs);

    Bytes dscr;
    putLE16(dscr, maxScript + 1);
    for (const std::uint8_t room : scriptRoom) put8(dscr, room);
    for (const unsigned offset : scriptOffset) putLE32(dscr, offset);
    Bytes index = block("RNAM", {0});
    append(index, block("MAXS", Bytes(30, 0)));
    append(index, block("DSCR", dscr));
    return Game{block("LECF", lecf), index};
}

bool writeFile(const std::string& path, Bytes bytes, std::uint8_t key) {
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(b ^ key);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        std::perror(path.c_str());
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fclose(f) != 0 || !ok) {
        std::perror(path.c_str());
        return false;
    }
    return true;
}

std::vector<Room> exampleRooms() {
    Random random{12};
    std::vector<Room> rooms;
    Room hall{1, {}, {}};
    hall.inRoom.push_back(object(17, Code{}.pushByte(17).pushByte(1).setState().stop().bytes, "brass lamp"));
    hall.inRoom.push_back(object(18, Code{}.ifLess(3, 2, Code{}.startScript(12)).stop().bytes, "door"));
    hall.inRoom.push_back(block("EXCD", Code{}.pushByte(0).setVar(20).stop().bytes));
    hall.inRoom.push_back(block("ENCD", Code{}.startScript(12).countTo(0x4000, 3, Code{}.pushByte(18).pushByte(0).setState()).stop().bytes));
    hall.inRoom.push_back(lscr(200, codeOfSize(120, random)));
    hall.inRoom.push_back(lscr(201, codeOfSize(80, random)));
    hall.globals.push_back({12, block("SCRP", codeOfSize(200, random))});
    hall.globals.push_back({40, block("SCRP", codeOfSize(60, random))});
    rooms.push_back(hall);

    Room garden{4, {}, {}};
    garden.inRoom.push_back(object(30, codeOfSize(50, random), "rose bush"));
    garden.inRoom.push_back(block("ENCD", codeOfSize(90, random)));
    garden.inRoom.push_back(lscr(200, codeOfSize(70, random)));
    garden.globals.push_back({13, block("SCRP", codeOfSize(150, random))});
    rooms.push_back(garden);

    Room cellar{7, {}, {}};
    cellar.inRoom.push_back(block("EXCD", codeOfSize(40, random)));
    cellar.inRoom.push_back(block("ENCD", codeOfSize(40, random)));
    cellar.globals.push_back({2, block("SCRP", codeOfSize(100, random))});
    cellar.globals.push_back({41, block("SCRP", Bytes{0x00, 0x02, 0x04})});  // an opcode no table holds
    rooms.push_back(cellar);
    return rooms;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: make_example_game DIR [COUNT [LARGEST]]\n");
        return 2;
    }
    const std::string dir = argv[1];
    if (argc == 2) {
        const Game game = build(exampleRooms());
        return writeFile(dir + "/EXAMPLE.001", game.data, 0x69) && writeFile(dir + "/EXAMPLE.000", game.index, 0x69) ? 0 : 1;
    }
    const long count = std::strtol(argv[2], nullptr, 10);
    if (count < 1 || count > 100000) {
        std::fprintf(stderr, "make_example_game: COUNT must be 1 to 100000\n");
        return 2;
    }
    const long largest = argc == 4 ? std::strtol(argv[3], nullptr, 10) : 20 * 1024;
    if (largest < 512 || largest > 60 * 1024) {
        std::fprintf(stderr, "make_example_game: LARGEST must be 512 to 61440\n");
        return 2;
    }
    Random random{2024};
    std::vector<Room> rooms;
    std::vector<Bytes> blocks;
    unsigned nextGlobal = 1;
    // Room numbers are bytes, and LOFF counts its rooms in a byte: a game has at most
    // 255 rooms, so a large game has more scripts in each. Local script numbers are
    // bytes too (200 to 255): past those a room's scripts are global ones.
    const long perRoom = count > 40 * 255 ? (count + 254) / 255 : 40;
    for (long i = 0; i < count; ++i) {
        const long inRoom = i % perRoom;
        if (inRoom == 0) rooms.push_back(Room{static_cast<unsigned>(1 + rooms.size()), {}, {}});
        Room& room = rooms.back();
        const std::size_t size = 512 + random.below(static_cast<unsigned>(largest) - 512 + 1);
        const Bytes code = codeOfSize(size - 9, random);
        Bytes b;
        switch (inRoom) {
            case 0: b = block("ENCD", code); break;
            case 1: b = block("EXCD", code); break;
            default:
                if (inRoom % 2 == 0 && inRoom < 56) b = lscr(static_cast<unsigned>(200 + inRoom), code);
                else b = block("SCRP", code);
        }
        if (b[0] == 'S') room.globals.push_back({nextGlobal++, b});
        else room.inRoom.push_back(b);
        blocks.push_back(b);
    }
    const Game game = build(rooms);
    if (!writeFile(dir + "/BENCH.001", game.data, 0x69) || !writeFile(dir + "/BENCH.000", game.index, 0x69)) return 1;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        char name[48];
        std::snprintf(name, sizeof name, "/blocks/%05zu.scr", i);
        if (!writeFile(dir + name, blocks[i], 0)) return 1;
    }
    return 0;
}
