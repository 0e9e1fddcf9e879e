#include "gamefiles/game_version.h"

#include <set>
#include <unordered_map>
#include <vector>

namespace gamefiles {

using decompiler::ScriptVersion;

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

// Calls `each` for every well-formed child of the block at `offset`; stops at the first
// child that is not (the walker reports those; here they only end the look).
template <class Each>
void forEachChild(Bytes file, std::size_t offset, std::size_t end, Each each) {
    for (std::size_t pos = offset + headerSize; pos < end;) {
        const auto h = readHeader(file, pos, end);
        if (!h || h->size < headerSize || h->size > end - pos) return;
        each(*h);
        pos += h->size;
    }
}

}  // namespace

std::optional<GameVersion> versionFromData(Bytes file) {
    const auto outer = readHeader(file, 0, file.size());
    if (!outer || outer->size < headerSize) return std::nullopt;
    const std::size_t top = outer->size < file.size() ? outer->size : file.size();

    bool rmsc = false;
    // CDHD: the first 32-bit word and the 16-bit word after it, per object.
    std::set<std::uint32_t> firstWords;
    std::set<std::uint32_t> secondWords;
    std::size_t objects = 0;
    // LSCR: two numbers of one room that share their first byte but not their first
    // 16 bits are 16-bit numbers.
    bool wideLocalNumbers = false;

    forEachChild(file, 0, top, [&](const BlockHeader& lflf) {
        if (lflf.tag != tagOf("LFLF")) return;
        forEachChild(file, lflf.offset, lflf.offset + lflf.size, [&](const BlockHeader& room) {
            if (room.tag != tagOf("ROOM")) return;
            std::unordered_map<std::uint8_t, std::set<std::uint16_t>> localsByFirstByte;
            forEachChild(file, room.offset, room.offset + room.size, [&](const BlockHeader& h) {
                if (h.tag == tagOf("RMSC")) rmsc = true;
                if (h.tag == tagOf("LSCR") && h.size >= headerSize + 2) {
                    const std::uint16_t number = readLE16(file, h.offset + headerSize);
                    localsByFirstByte[static_cast<std::uint8_t>(number & 0xFF)].insert(number);
                }
                if (h.tag != tagOf("OBCD")) return;
                forEachChild(file, h.offset, h.offset + h.size, [&](const BlockHeader& c) {
                    if (c.tag != tagOf("CDHD") || c.size < headerSize + 6) return;
                    ++objects;
                    firstWords.insert(readLE32(file, c.offset + headerSize));
                    secondWords.insert(readLE16(file, c.offset + headerSize + 4));
                });
            });
            for (const auto& [first, numbers] : localsByFirstByte) {
                if (numbers.size() > 1) wideLocalNumbers = true;
            }
        });
    });
    if (rmsc) return GameVersion{ScriptVersion::V8, false};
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
    if (dot == std::string::npos || dataFile.size() - dot != 4) return std::nullopt;
    const std::size_t slash = dataFile.rfind('/');
    if (slash != std::string::npos && slash > dot) return std::nullopt;
    auto upper = [](char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch; };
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
    auto refined = [&](GameVersion v, VersionSource alone, VersionSource withName) {
        if (humongousName && v.version == ScriptVersion::V6 && !v.humongous) return VersionChoice{{v.version, true}, withName};
        return VersionChoice{v, alone};
    };
    if (fromIndex) return refined(*fromIndex, VersionSource::Index, VersionSource::IndexAndFileName);
    if (fromData) return refined(*fromData, VersionSource::Data, VersionSource::DataAndFileName);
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

GameVersion versionOfOptions(const decompiler::DecoderOptions& options) {
    // The Humongous flag matters only to version 6: -p then -8 decodes version 8.
    return GameVersion{options.version, options.humongous && options.version == ScriptVersion::V6};
}

void applyVersion(decompiler::DecoderOptions& options, const GameVersion& version) {
    const char* letters = version.humongous ? "-p" : version.version == ScriptVersion::V8 ? "-8"
                                                   : version.version == ScriptVersion::V7 ? "-7" : "-6";
    decompiler::applySwitchArgument(options, letters);
}

}  // namespace gamefiles
