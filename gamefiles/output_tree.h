#pragma once
// The folder a run writes: created new (or an existing empty one), then used only
// through its descriptor. Every file and folder inside is created exclusively
// (O_CREAT|O_EXCL|O_NOFOLLOW), so nothing there can be overwritten or followed, and
// a file being written is removed again if the run is interrupted or the write fails.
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
    ~OutputTree();
    OutputTree(const OutputTree&) = delete;
    OutputTree& operator=(const OutputTree&) = delete;

    enum class OpenResult { Opened, NotEmpty, Failed };
    // Creates `path` as a folder, or takes an existing empty one, and opens it. On
    // Failed, errno tells why.
    OpenResult open(const std::string& path);

    int fd() const { return fd_; }

    // Creates the folder `name` inside the folder `parentFd` and opens it; -1 and errno
    // on failure. The caller closes it.
    static int makeFolder(int parentFd, const std::string& name);

    // Creates the file `name` in `folderFd` and writes `bytes`; false and errno on
    // failure, with nothing left behind.
    static bool writeFile(int folderFd, const std::string& name, std::span<const std::uint8_t> bytes);

private:
    int fd_ = -1;
};

}  // namespace gamefiles
