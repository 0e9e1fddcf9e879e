/*
 * Tells which script version a game's files belong to by weighing separate witnesses, each of
 * which may answer nothing. The index is judged by the size of one block body, the data by walking
 * its nested blocks through the XOR key, and the name by its extension. versionOfFiles then takes
 * the answers already gathered and keeps the first one present, noting which witness gave it. The
 * remaining functions word that choice for messages and carry a version to and from the decoder's
 * options. No state is kept between calls.
 */
#include "gamefiles/game_version.h"

#include <set>
#include <unordered_map>
#include <vector>

namespace gamefiles {

using decompiler::ScriptVersion;

// Only an exact size counts. A missing body and an unknown size both give nothing, which lets
// versionOfFiles fall through to the next witness.
std::optional<GameVersion> versionFromMaxs(std::optional<std::size_t> maxsBodySize) {
    if (!maxsBodySize) return std::nullopt;
    switch (*maxsBodySize) {
        case 30: return GameVersion{ScriptVersion::V6, false};
        case 130: return GameVersion{ScriptVersion::V7, false};
        case 168: return GameVersion{ScriptVersion::V8, false};
        default: return std::nullopt;
    }
}

namespace {

// The file as it stands on disk, read through its key.
struct Keyed {
    Bytes file;
    std::uint8_t key;
    // Reads a little-endian number of up to four bytes, taking the last byte first: plain bytes D0
    // 07 give 0x07D0. There is no bounds check here, so the caller must know the bytes lie within
    // the file.
    std::uint32_t le(std::size_t at, int bytes) const {
        std::uint32_t v = 0;
        for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(file[at + static_cast<std::size_t>(i)] ^ key);
        return v;
    }
    // Block tags and sizes are stored high byte first, unlike the numbers inside the bodies that
    // le() reads.
    std::uint32_t be32(std::size_t at) const {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<std::uint8_t>(file[at + i] ^ key);
        return v;
    }
};

// Calls `each` for every well-formed child of the block at `offset` that ends by `end`;
// stops at the first child that is not (the walker reports those; here they only end
// the look).
template <class Each>
void forEachChild(const Keyed& in, std::size_t offset, std::size_t end, Each each) {
    // Testing pos < end first keeps the unsigned end - pos from wrapping, and the second test
    // keeps the header read inside the parent.
    for (std::size_t pos = offset + headerSize; pos < end && end - pos >= headerSize;) {
        const BlockHeader h{in.be32(pos), pos, in.be32(pos + 4)};
        // A block's size counts its own header. A size of 0 would otherwise leave pos where it is
        // and loop forever, and one larger than the space left would carry the walk out of the
        // parent.
        if (h.size < headerSize || h.size > end - pos) return;
        each(h);
        pos += h.size;
    }
}

}  // namespace

// Gathers evidence over all rooms in one walk, LFLF to ROOM to the blocks within, and judges it
// only afterwards, since most of the signs are comparisons between blocks.
std::optional<GameVersion> versionFromData(Bytes file, std::uint8_t key) {
    const Keyed in{file, key};
    if (file.size() < headerSize) return std::nullopt;
    const std::size_t outerSize = in.be32(4);
    if (outerSize < headerSize) return std::nullopt;
    // Clamped to the real length, so a file cut short is still searched. Every nested end lies
    // within this one, which keeps all the reads inside the file.
    const std::size_t top = outerSize < file.size() ? outerSize : file.size();

    bool rmsc = false;
    // CDHD: the first 32-bit word and the 16-bit word after it, per object.
    std::set<std::uint32_t> firstWords;
    std::set<std::uint32_t> secondWords;
    std::size_t objects = 0;
    // LSCR: two numbers of one room that share their first byte but not their first
    // 16 bits are 16-bit numbers.
    bool wideLocalNumbers = false;

    forEachChild(in, 0, top, [&](const BlockHeader& lflf) {
        if (lflf.tag != tagOf("LFLF")) return;
        forEachChild(in, lflf.offset, lflf.offset + lflf.size, [&](const BlockHeader& room) {
            if (room.tag != tagOf("ROOM")) return;
            // Made afresh for each room, so equal first bytes in different rooms are never
            // compared.
            std::unordered_map<std::uint8_t, std::set<std::uint16_t>> localsByFirstByte;
            forEachChild(in, room.offset, room.offset + room.size, [&](const BlockHeader& h) {
                if (h.tag == tagOf("RMSC")) rmsc = true;
                if (h.tag == tagOf("LSCR") && h.size >= headerSize + 2) {
                    // Numbers 2000 (0x07D0) and 2256 (0x08D0) both land under 0xD0 as two distinct
                    // entries, which marks the numbers as wide. The same number met twice stays
                    // one entry.
                    const auto number = static_cast<std::uint16_t>(in.le(h.offset + headerSize, 2));
                    localsByFirstByte[static_cast<std::uint8_t>(number & 0xFF)].insert(number);
                }
                if (h.tag != tagOf("OBCD")) return;
                forEachChild(in, h.offset, h.offset + h.size, [&](const BlockHeader& c) {
                    // The six bytes are the 4-byte and the 2-byte word read below.
                    if (c.tag != tagOf("CDHD") || c.size < headerSize + 6) return;
                    ++objects;
                    firstWords.insert(in.le(c.offset + headerSize, 4));
                    secondWords.insert(in.le(c.offset + headerSize + 4, 2));
                });
            });
            for (const auto& [first, numbers] : localsByFirstByte) {
                if (numbers.size() > 1) wideLocalNumbers = true;
            }
        });
    });
    // The order of these tests matters: RMSC settles the matter whatever the objects or local
    // scripts suggest.
    if (rmsc) return GameVersion{ScriptVersion::V8, false};
    // One object alone cannot show whether a field varies. If neither word varies among several,
    // the objects tell nothing and the local numbers are asked.
    if (objects >= 2) {
        // Object numbers differ from object to object; a version field does not.
        if (firstWords.size() == 1 && secondWords.size() > 1) return GameVersion{ScriptVersion::V7, false};
        if (firstWords.size() > 1) return GameVersion{ScriptVersion::V6, false};
    }
    if (wideLocalNumbers) return GameVersion{ScriptVersion::V7, false};
    return std::nullopt;
}

std::optional<GameVersion> versionFromName(const std::string& dataFile) {
    const std::size_t dot = dataFile.rfind('.');
    // The dot and exactly three characters must end the name.
    if (dot == std::string::npos || dataFile.size() - dot != 4) return std::nullopt;
    const std::size_t slash = dataFile.rfind('/');
    // In "a.b/c" the last dot is four from the end but belongs to a folder, so it is no extension.
    if (slash != std::string::npos && slash > dot) return std::nullopt;
    auto upper = [](char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch; };
    // The third character needs no upper-casing, as every extension compared below ends in a
    // digit.
    const std::string ext{upper(dataFile[dot + 1]), upper(dataFile[dot + 2]), dataFile[dot + 3]};
    if (ext == "HE1") return GameVersion{ScriptVersion::V6, true};
    if (ext == "LA1" || ext == "LA2") return GameVersion{ScriptVersion::V7, false};
    if (ext == "001") return GameVersion{ScriptVersion::V6, false};
    return std::nullopt;
}

VersionChoice versionOfFiles(std::optional<GameVersion> fromIndex, std::optional<GameVersion> fromData,
                             std::optional<GameVersion> fromName) {
    // The dialect shows in nothing but the name.
    const bool humongousName = fromName && fromName->humongous;
    // Adds the dialect only to a plain version 6. An index that says 7 beside a .HE1 name stays
    // version 7, credited to the index alone.
    auto refined = [&](GameVersion v, VersionSource alone, VersionSource withName) {
        if (humongousName && v.version == ScriptVersion::V6 && !v.humongous) return VersionChoice{{v.version, true}, withName};
        return VersionChoice{v, alone};
    };
    if (fromIndex) return refined(*fromIndex, VersionSource::Index, VersionSource::IndexAndFileName);
    if (fromData) return refined(*fromData, VersionSource::Data, VersionSource::DataAndFileName);
    // Needs no refining, because versionFromName has already set the dialect flag itself.
    if (fromName) return VersionChoice{*fromName, VersionSource::FileName};
    return VersionChoice{GameVersion{}, VersionSource::Default};
}

std::string versionText(const GameVersion& version) {
    if (version.version == ScriptVersion::V6 && version.humongous) return "the Humongous dialect of version 6";
    return "version " + std::to_string(static_cast<int>(version.version));
}

const char* sourceText(VersionSource source) {
    switch (source) {
        case VersionSource::Switch: return "from the switch";
        case VersionSource::Index: return "from the index";
        case VersionSource::Data: return "from the data";
        case VersionSource::FileName: return "from the file name";
        case VersionSource::IndexAndFileName: return "from the index and the file name";
        case VersionSource::DataAndFileName: return "from the data and the file name";
        case VersionSource::Default: return "by default";
    }
    // Reached only by a value outside the enumerators.
    return "";
}

const char* witnessText(VersionSource source) {
    switch (source) {
        case VersionSource::Switch: return "the switch";
        case VersionSource::Index: return "the index";
        case VersionSource::Data: return "the data";
        case VersionSource::FileName: return "the file name";
        case VersionSource::IndexAndFileName: return "the index with the file name";
        case VersionSource::DataAndFileName: return "the data with the file name";
        case VersionSource::Default: return "nothing";
    }
    return "";
}

// Clearing a leftover flag also matters to ==, which compares both fields: two version 8 values
// would otherwise differ.
GameVersion versionOfOptions(const decompiler::DecoderOptions& options) {
    // The Humongous flag matters only to version 6: -p then -8 decodes version 8.
    return GameVersion{options.version, options.humongous && options.version == ScriptVersion::V6};
}

void applyVersion(decompiler::DecoderOptions& options, const GameVersion& version) {
    // The dialect flag is tested first and wins over the version number, so it should be set only
    // together with version 6, as the functions above do.
    const char* letters = version.humongous ? "-p" : version.version == ScriptVersion::V8 ? "-8"
                                                   : version.version == ScriptVersion::V7 ? "-7" : "-6";
    decompiler::applySwitchArgument(options, letters);
}

}  // namespace gamefiles
