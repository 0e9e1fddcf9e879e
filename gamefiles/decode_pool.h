#pragma once
// The writing of a run's scripts, shared out over worker processes. Each script is
// written as FOLDER/NAME.scr (its block, decrypted) and decoded into FOLDER/NAME.txt by
// whichever process has it in its share; every decode stands alone, so the files are the
// same whichever process made them. The caller keeps the order: outcome i is script i's.
// Prints nothing.
#include <cstdint>
#include <span>
#include <string>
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

struct Outcome {
    // NotDone is 0: a zeroed page holds outcomes not yet reached.
    enum class State : std::uint8_t { NotDone, Written, CannotWriteScr, CannotWriteTxt };
    State state = State::NotDone;
    int status = 0;  // Written: the decompiler's exit status for the script
    int error = 0;   // CannotWrite*: the errno of the failed write
};

// Writes and decodes every pending script in the folders of the tree open at `treeFd`.
// A share stops at its first script that cannot be written: the outcomes after it in the
// share stay NotDone. A worker that dies (killed, say, by the out-of-memory killer) has
// what it left of its unfinished scripts removed and its share done again, so the files
// and outcomes are those of a run in which nothing died.
std::vector<Outcome> decodeAll(std::span<const Pending> pending, int treeFd, const decompiler::DecoderOptions& options);

}  // namespace gamefiles
