#pragma once
// The writing of a run's scripts, shared out over worker processes. Each script is
// written as FOLDER/NAME.scr (its block, decrypted) and decoded into FOLDER/NAME.txt by
// whichever process has it in its share; every decode stands alone, so the files are the
// same whichever process made them. The caller keeps the order: outcome i is script i's.
// Prints nothing.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "decompiler/options.h"
#include "gamefiles/blocks.h"

namespace gamefiles {

// A script the walk found and named.
struct Pending {
    Bytes block;          // the whole block as it stands in the data file, under `key`
    std::uint8_t key = 0;
    std::string folder;   // in the tree, made already: "global" or the room's folder
    std::string name;     // without .scr or .txt
};

// How the drawing of a script's picture went, for the warning the main process prints.
struct PictureNote {
    enum class Kind : std::uint8_t {
        None,         // drawn, or not asked for
        Exit,         // dot ended with status `detail`
        Signal,       // dot was killed by signal `detail`
        TimedOut,     // dot ran longer than `detail` seconds and was stopped
        CannotStart,  // dot could not be started: errno `detail`
        CannotWrite,  // the picture could not be written or read back: errno `detail`
    };
    Kind kind = Kind::None;
    int detail = 0;
};

struct Outcome {
    // NotDone is 0: a zeroed page holds outcomes not yet reached.
    enum class State : std::uint8_t { NotDone, Written, CannotWriteScr, CannotWriteTxt, CannotWriteExtra };
    State state = State::NotDone;
    int status = 0;  // Written: the decompiler's exit status for the script
    int error = 0;   // CannotWrite*: the errno of the failed write
    PictureNote picture;  // Written: a picture that could not be drawn
    char failedExtension[8] = {};  // CannotWriteExtra: the file's (".html"), or empty
};

// More files a worker makes of a script from its decoded text, beside its .txt (its
// page, say). Runs in the worker processes, or in the main one; prints nothing.
class ScriptExtras {
public:
    virtual ~ScriptExtras() = default;
    // After the .txt of script `index` is written with `text`, in its folder `folderFd`;
    // `block` is the script's block, decrypted, as it was decoded, and `started` the
    // script numbers its calls start by a constant, as that decode found them. False,
    // errno set, when a file could not be written (removed again): the script is then
    // CannotWriteExtra, with `failedExtension` naming the file's kind. A picture that
    // could not be drawn is no failure: `picture` says why, and the script stays Written.
    virtual bool write(std::size_t index, int folderFd, Bytes block, std::string_view text, int status,
                       std::span<const std::int32_t> started, PictureNote& picture, const char*& failedExtension) = 0;
    // The extensions of the files it may make (".html"), for removing what a worker
    // that died left of its unfinished scripts.
    virtual std::span<const char* const> extensions() const = 0;
};

// Writes and decodes every pending script in the folders of the tree open at `treeFd`.
// A share stops at its first script that cannot be written: the outcomes after it in the
// share stay NotDone. A worker that dies (killed, say, by the out-of-memory killer) has
// what it left of its unfinished scripts removed and its share done again, so the files
// and outcomes are those of a run in which nothing died.
// With `extras`, each script's text is decoded into memory and handed to it as well.
std::vector<Outcome> decodeAll(std::span<const Pending> pending, int treeFd, const decompiler::DecoderOptions& options,
                               ScriptExtras* extras = nullptr);

}  // namespace gamefiles
