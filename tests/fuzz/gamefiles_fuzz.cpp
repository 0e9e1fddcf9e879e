// Any bytes as a game's data file and, optionally, its index, walked in memory:
//
//   byte 0   bits 0-1  version: 0 -6, 1 -7, 2 -8, 3 -6
//            bit 2     an index file comes first: bytes 1-2 (little-endian) give its
//                      length, cut to what follows
//   rest     the index file (if any), then the data file
//
// Both files go through the program's own steps: the XOR key from the first block (the
// bytes are walked as they stand when there is none), readIndex and walkDataFile. What
// the walk reports must hold whatever the bytes: every script is a whole block inside
// the file, with the tag of its kind, reported in file order, so no more than one per 8
// bytes; every tag in a warning is printable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gamefiles/blocks.h"
#include "gamefiles/index_file.h"
#include "gamefiles/walker.h"

namespace {

using gamefiles::FoundScript;
using gamefiles::ScriptKind;

bool printable(const std::string& text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) return false;
    }
    return true;
}

const char* tagOfKind(ScriptKind kind) {
    switch (kind) {
        case ScriptKind::Global: return "SCRP";
        case ScriptKind::Local: return "LSCR";
        case ScriptKind::Entry: return "ENCD";
        case ScriptKind::Exit: return "EXCD";
        case ScriptKind::Verbs: return "VERB";
    }
    return "";
}

struct Check final : gamefiles::WalkVisitor {
    gamefiles::Bytes file;
    std::size_t scripts = 0;
    std::size_t lastOffset = 0;
    std::size_t lastRoom = 0;

    bool script(const FoundScript& f) override {
        if (f.block.size < gamefiles::headerSize || f.block.offset > file.size() ||
            f.block.size > file.size() - f.block.offset) {
            std::abort();
        }
        if (f.bytes.data() != file.data() + f.block.offset || f.bytes.size() != f.block.size) std::abort();
        if (std::memcmp(f.bytes.data(), tagOfKind(f.kind), 4) != 0) std::abort();
        if (scripts > 0 && f.block.offset <= lastOffset) std::abort();
        if (f.roomOrdinal < lastRoom || f.roomOrdinal == 0) std::abort();
        if ((f.kind == ScriptKind::Entry || f.kind == ScriptKind::Exit) && f.number) std::abort();
        lastOffset = f.block.offset;
        lastRoom = f.roomOrdinal;
        if (++scripts > file.size() / gamefiles::headerSize) std::abort();
        return true;
    }
    void warning(const gamefiles::Warning& w) override {
        if (!printable(w.tag) || !printable(w.parentTag)) std::abort();
    }
};

std::vector<std::uint8_t> decrypted(const std::uint8_t* bytes, std::size_t size,
                                    std::initializer_list<std::string_view> knownTags) {
    // An exact-size copy, so that the sanitizer sees any read past the file's end.
    std::vector<std::uint8_t> file(bytes, bytes + size);
    if (const auto key = gamefiles::findXorKey(file, knownTags)) gamefiles::applyXorKey(file, *key);
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static constexpr decompiler::ScriptVersion versions[] = {decompiler::ScriptVersion::V6, decompiler::ScriptVersion::V7,
                                                             decompiler::ScriptVersion::V8, decompiler::ScriptVersion::V6};
    gamefiles::WalkOptions options;
    options.version = versions[data[0] & 3];
    std::size_t pos = 1;

    std::optional<gamefiles::GlobalIndex> index;
    if ((data[0] & 4) != 0) {
        if (size < 3) return 0;
        std::size_t length = data[1] | std::size_t{data[2]} << 8;
        pos = 3;
        if (length > size - pos) length = size - pos;
        const auto indexFile = decrypted(data + pos, length, {"RNAM", "MAXS"});
        gamefiles::IndexReading reading = gamefiles::readIndex(indexFile);
        for (const auto& w : reading.warnings) {
            if (!printable(w.tag)) std::abort();
        }
        if (reading.index) {
            const auto& i = *reading.index;
            if (i.rooms.size() != i.offsets.size() || 2 + 5 * i.rooms.size() > indexFile.size()) std::abort();
        }
        index = std::move(reading.index);
        pos += length;
    }
    options.index = index ? &*index : nullptr;

    const auto file = decrypted(data + pos, size - pos, {"LECF"});
    Check check;
    check.file = file;
    if (!gamefiles::walkDataFile(file, options, check)) std::abort();  // this visitor never stops it
    return 0;
}
