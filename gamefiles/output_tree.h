#pragma once
// The folder a run writes. The tree is built in a hidden new folder beside OUTDIR
// (".NAME.scriptsplit-XXXXXX") and put in OUTDIR's place only once the run went
// through, so OUTDIR never holds a partial result: a run that stops, or is
// interrupted, removes the hidden folder with everything in it. Inside it every file
// and folder is created exclusively (O_CREAT|O_EXCL|O_NOFOLLOW), so nothing there can
// be overwritten or followed, and a file being written is removed again if the write
// fails.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>

namespace gamefiles {

// One folder's names: a name asked for again gets "-2", "-3", ... after it.
class NameTable {
public:
    // `stem` itself the first time, then stem-2, stem-3, ...; never a name given before.
    std::string take(const std::string& stem);

private:
    std::unordered_map<std::string, unsigned> uses_;
};

class OutputTree {
public:
    OutputTree() = default;
    ~OutputTree();  // an uncommitted tree is removed
    OutputTree(const OutputTree&) = delete;
    OutputTree& operator=(const OutputTree&) = delete;

    enum class OpenResult {
        Opened,
        NotEmpty,       // OUTDIR holds something, and no --force
        NotEarlierRun,  // --force, but OUTDIR is a non-empty folder without scripts.tsv
        NoName,         // OUTDIR names no folder that can be replaced whole ("." or "..")
        Failed,         // errno tells why
    };
    // Checks that `path` is absent, an empty folder, or (with `force`) an earlier result,
    // a folder holding scripts.tsv; then creates the hidden work folder beside it, opens
    // it, and registers it for removal on an interrupt. Nothing is made unless it opens.
    OpenResult open(const std::string& path, bool force);

    // The work folder, where the tree is built.
    int fd() const { return fd_; }

    enum class CommitResult { Done, OutdirTaken, Failed };
    // Puts the work folder in OUTDIR's place: renamed onto an absent or empty OUTDIR, or
    // exchanged with the earlier result in one step (renameat2 RENAME_EXCHANGE; where the
    // file system lacks it, two renames), which is then removed. OutdirTaken: OUTDIR was
    // filled meanwhile (by no earlier result); the work folder is removed then too.
    CommitResult commit();

    // Removes the work folder and everything in it; an uncommitted tree goes this way.
    void discard();

    // Creates the folder `name` inside the folder `parentFd` and opens it; -1 and errno
    // on failure. The caller closes it.
    static int makeFolder(int parentFd, const std::string& name);

    // Creates the file `name` in `folderFd` and writes `bytes`; false and errno on
    // failure, with nothing left behind.
    static bool writeFile(int folderFd, const std::string& name, std::span<const std::uint8_t> bytes);

    // Removes the folder `name` in `parentFd` with everything below it, following no
    // link, down to a bounded depth. Async-signal-safe. False when something stayed.
    static bool removeTree(int parentFd, const char* name);

private:
    int fd_ = -1;
    int parentFd_ = -1;       // the folder OUTDIR stands in
    std::string base_;        // OUTDIR's own name in it
    std::string workName_;    // the hidden work folder's name in it
    bool replacing_ = false;  // OUTDIR holds an earlier result
    int cleanup_ = -1;
};

}  // namespace gamefiles
