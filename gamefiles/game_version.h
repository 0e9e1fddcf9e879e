#pragma once
// Which script version a game's files are of, told by the files themselves, so a game
// decodes right without a switch. Three witnesses, asked in this order; the first that
// tells decides:
//   the index   its "MAXS" body: 30 bytes in version 6; 130 in version 7 (two 50-byte
//               strings, 15 16-bit counts); 168 in version 8 (the strings, 17 32-bit
//               counts); any other size tells nothing
//   the data    version-8 rooms hold their entry, exit and local scripts in "RMSC";
//               version-7 "CDHD" bodies begin with a 4-byte version field, the same in
//               every object, and "LSCR" headers carry a 16-bit number
//   the name    .HE1: the Humongous dialect of version 6; .LA1, .LA2: 7; .001: 6
// A .HE1 name also marks a version 6 told by the index or the data as that dialect.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "decompiler/options.h"
#include "gamefiles/blocks.h"

namespace gamefiles {

struct GameVersion {
    decompiler::ScriptVersion version = decompiler::ScriptVersion::V6;
    bool humongous = false;
    bool operator==(const GameVersion&) const = default;
};

enum class VersionSource { Switch, Index, Data, FileName, IndexAndFileName, DataAndFileName, Default };

struct VersionChoice {
    GameVersion version;
    VersionSource source = VersionSource::Default;
};

std::optional<GameVersion> versionFromMaxs(std::optional<std::size_t> maxsBodySize);

// Looks at the rooms of a data file, read through its XOR key; reads nothing outside it.
std::optional<GameVersion> versionFromData(Bytes file, std::uint8_t key = 0);

std::optional<GameVersion> versionFromName(const std::string& dataFile);

// What the files say, witness by witness; Default (version 6) where none tells.
VersionChoice versionOfFiles(std::optional<GameVersion> fromIndex, std::optional<GameVersion> fromData,
                             std::optional<GameVersion> fromName);

// "version 7", "the Humongous dialect of version 6".
std::string versionText(const GameVersion& version);

// "from the index", "by default", ...
const char* sourceText(VersionSource source);

// "the index", "the data and the file name", ...: the witness, for a line that
// names what it said.
const char* witnessText(VersionSource source);

// The version a switch set in `options`.
GameVersion versionOfOptions(const decompiler::DecoderOptions& options);

// Sets `options` to `version` through the decompiler's own switch letters.
void applyVersion(decompiler::DecoderOptions& options, const GameVersion& version);

}  // namespace gamefiles
