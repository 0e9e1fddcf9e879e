// Writes small games for scriptsplit: an index file and a data file each.
//
//   make_example_game DIR          the bundled examples, each three rooms with objects,
//                                  entry, exit and local scripts, and global scripts:
//                                    DIR/EXAMPLE.000, .001     version 6, XORed with 0x69
//                                    DIR/EXAMPLE7.LA0, .LA1    version 7
//                                    DIR/EXAMPLE8.LA0, .LA1    version 8
//   make_example_game DIR COUNT [LARGEST]
//                                  DIR/BENCH.000 and DIR/BENCH.001: COUNT scripts of
//                                  0.5 to 20 KiB (or LARGEST bytes) in rooms of 40
//                                  scripts each (more past 255 rooms), and every script
//                                  block cut out as DIR/blocks/NNNNN.scr (benchmarks)
//
// Data file:  LECF { LOFF, LFLF { ROOM { RMHD, OBCD..., EXCD, ENCD, LSCR... }, SCRP... }... }
//             (version 8: the room's EXCD, ENCD and LSCR blocks inside one RMSC)
// Index file: RNAM, MAXS, DSCR (global script k: its room and its offset from that room's ROOM)
//             (version 8: MAXS, DIRR, DIRS, whose count is 32 bits wide)
// MAXS has the body size of its version: 30, 130 or 168 bytes.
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

// Bytecode, a statement at a time. Versions 6 and 7 share their opcodes and 16-bit
// words; version 8 numbers its opcodes apart and its words are 32 bits wide.
struct Code {
    int version = 6;
    Bytes bytes;
    bool v8() const { return version == 8; }
    Code& pushByte(unsigned n) { return v8() ? op(0x01).w(n) : op(0x00).b(n); }  // v8 has no byte push
    Code& pushVar(unsigned v) { return op(v8() ? 0x02 : 0x03).w(v); }
    Code& setVar(unsigned v) { return op(v8() ? 0x6D : 0x43).w(v); }     // var = pop
    Code& incVar(unsigned v) { return op(v8() ? 0x6E : 0x4F).w(v); }     // var += 1
    Code& less() { return op(v8() ? 0x0B : 0x11); }                      // pop < pop
    Code& setState() { return op(v8() ? 0x8A : 0x70); }                  // setState(pop, pop)
    // startScript(n, []): no arguments
    Code& startScript(unsigned n) { return pushByte(n).pushByte(0).op(v8() ? 0x7A : 0x5F); }
    Code& stop() { return op(v8() ? 0x7B : 0x65); }                      // stopObjectCode(A)()
    unsigned wordSize() const { return v8() ? 4 : 2; }
    Code& jumpUnless(unsigned over) { return op(v8() ? 0x65 : 0x5D).w(over); }
    Code& jump(unsigned displacement) { return op(v8() ? 0x66 : 0x73).w(displacement); }
    // if (var < limit) { body }: the jump skips the body when the test fails.
    Code& ifLess(unsigned var, unsigned limit, const Code& body) {
        pushVar(var).pushByte(limit).less().jumpUnless(static_cast<unsigned>(body.bytes.size()));
        append(bytes, body.bytes);
        return *this;
    }
    // while (var < limit) { body; var += 1 }
    Code& countTo(unsigned var, unsigned limit, const Code& body) {
        const std::size_t top = bytes.size();
        const unsigned jumpSize = 1 + wordSize();
        pushVar(var).pushByte(limit).less().jumpUnless(static_cast<unsigned>(body.bytes.size() + 2 * jumpSize));
        append(bytes, body.bytes);
        incVar(var);
        const long back = static_cast<long>(top) - static_cast<long>(bytes.size() + jumpSize);
        return jump(static_cast<unsigned>(back) & (v8() ? 0xFFFFFFFFu : 0xFFFFu));  // back to the test
    }
    Code& op(unsigned o) { return b(o); }
    Code& b(unsigned v) {
        put8(bytes, v);
        return *this;
    }
    Code& w(unsigned v) {
        if (v8()) putLE32(bytes, v);
        else putLE16(bytes, v);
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
Bytes codeOfSize(std::size_t size, Random& random, int version = 6) {
    Code c{version, {}};
    while (c.bytes.size() + 24 < size) {
        const unsigned object = 1 + random.below(200), var = 1 + random.below(300);
        switch (random.below(5)) {
            case 0: c.pushByte(object).pushByte(random.below(4)).setState(); break;
            case 1: c.pushByte(random.below(100)).setVar(var); break;
            case 2: c.ifLess(var, random.below(10), Code{version, {}}.pushByte(object).pushByte(1).setState()); break;
            case 3: {
                // A local variable: 0x4000 + n in versions 6 and 7, 0x40000000 + n in 8.
                const unsigned local = (version == 8 ? 0x40000000u : 0x4000u) + random.below(8);
                c.countTo(local, 3, Code{version, {}}.pushByte(object).pushByte(0).setState());
                break;
            }
            case 4: c.startScript(1 + random.below(150)); break;
        }
    }
    c.stop();
    return c.bytes;
}

// LSCR: the script number in 1, 2 or 4 bytes (versions 6, 7, 8), then the code.
Bytes lscr(unsigned number, const Bytes& code, int version = 6) {
    Bytes body;
    if (version == 6) put8(body, number);
    else if (version == 7) putLE16(body, number);
    else putLE32(body, number);
    append(body, code);
    return block("LSCR", body);
}

// OBCD { CDHD (versions 7, 8: a 4-byte version field; the object's number, then position
// and size), VERB (one event, or version 8: one verb), OBNA }
Bytes object(unsigned number, const Bytes& code, std::string_view name, int version = 6) {
    Bytes cdhd;
    if (version != 6) putLE32(cdhd, 0x00000801);  // the same in every object of the game
    putLE16(cdhd, number);
    cdhd.insert(cdhd.end(), {10, 0, 20, 0, 4, 2});
    Bytes verb;
    if (version == 8) {
        putLE32(verb, 1);      // verb 1
        putLE32(verb, 8 + 4);  // its code, counted from the table's start: right after it
        putLE32(verb, 0);      // the table's end
    } else {
        put8(verb, 1);             // event 1 ("look at", say)
        putLE16(verb, 8 + 3 + 1);  // its code, from the VERB tag: right after the table
        put8(verb, 0);             // the table's end
    }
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
    std::vector<Bytes> inRoom;                      // OBCD, EXCD, ENCD, LSCR blocks (v8: OBCD then RMSC)
    std::vector<std::pair<unsigned, Bytes>> globals;  // {script number, SCRP block}
};

struct Game {
    Bytes data;
    Bytes index;
};

Game build(const std::vector<Room>& rooms, int version = 6) {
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
        Bytes roomScripts;
        for (const Bytes& b : r.inRoom) append(version == 8 && b[0] != 'O' ? roomScripts : roomBody, b);
        if (version == 8) append(roomBody, block("RMSC", roomScripts));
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

    Bytes directory;
    if (version == 8) putLE32(directory, maxScript + 1);
    else putLE16(directory, maxScript + 1);
    for (const std::uint8_t room : scriptRoom) put8(directory, room);
    for (const unsigned offset : scriptOffset) putLE32(directory, offset);
    Bytes index;
    const Bytes maxs(version == 6 ? 30 : version == 7 ? 130 : 168, 0);
    if (version == 8) {
        append(index, block("MAXS", maxs));
        append(index, block("DIRR", Bytes(4, 0)));
        append(index, block("DIRS", directory));
    } else {
        append(index, block("RNAM", {0}));
        append(index, block("MAXS", maxs));
        append(index, block("DSCR", directory));
    }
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

// The version-7 and version-8 examples: local scripts numbered from 2000, object
// numbers past 255, and every script decodes with status 0.
std::vector<Room> laterRooms(int version) {
    Random random{static_cast<std::uint32_t>(70 + version)};
    const Code none{version, {}};
    std::vector<Room> rooms;
    Room bridge{2, {}, {}};
    bridge.inRoom.push_back(object(300, Code{none}.pushByte(44).pushByte(1).setState().stop().bytes, "rope", version));
    bridge.inRoom.push_back(object(301, Code{none}.ifLess(5, 2, Code{none}.startScript(21)).stop().bytes, "plank", version));
    bridge.inRoom.push_back(block("ENCD", Code{none}.startScript(21).stop().bytes));
    bridge.inRoom.push_back(block("EXCD", codeOfSize(40, random, version)));
    bridge.inRoom.push_back(lscr(2000, codeOfSize(120, random, version), version));
    bridge.inRoom.push_back(lscr(2001, codeOfSize(60, random, version), version));
    bridge.globals.push_back({21, block("SCRP", codeOfSize(160, random, version))});
    rooms.push_back(bridge);

    Room dock{5, {}, {}};
    dock.inRoom.push_back(object(410, codeOfSize(50, random, version), "crate", version));
    dock.inRoom.push_back(block("ENCD", codeOfSize(70, random, version)));
    dock.inRoom.push_back(lscr(2000, codeOfSize(90, random, version), version));
    dock.globals.push_back({22, block("SCRP", codeOfSize(120, random, version))});
    rooms.push_back(dock);

    Room tower{9, {}, {}};
    tower.inRoom.push_back(block("EXCD", codeOfSize(40, random, version)));
    tower.globals.push_back({3, block("SCRP", codeOfSize(80, random, version))});
    rooms.push_back(tower);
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
        const Game v7 = build(laterRooms(7), 7);
        const Game v8 = build(laterRooms(8), 8);
        return writeFile(dir + "/EXAMPLE.001", game.data, 0x69) && writeFile(dir + "/EXAMPLE.000", game.index, 0x69) &&
                       writeFile(dir + "/EXAMPLE7.LA1", v7.data, 0) && writeFile(dir + "/EXAMPLE7.LA0", v7.index, 0) &&
                       writeFile(dir + "/EXAMPLE8.LA1", v8.data, 0) && writeFile(dir + "/EXAMPLE8.LA0", v8.index, 0)
                   ? 0
                   : 1;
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
