#pragma once
// The output of one expansion, written to the file as the decoder's window fills.
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/atomic_file.h"
#include "decrunch/decrunch.h"

namespace decrunch {

// A file that appears under its name only once it is complete (common::AtomicFile):
// a run that fails, is interrupted or is killed leaves the name as it was. Stretches
// arrive from the end of the output towards its start and are written where they
// belong, so the file is whole, without holes, only once the last one is in.
//
// Creating the file comes before the expansion, but its failure is reported only at
// commit: a stream that fails to expand is reported as that, whatever the state of
// the disk. A failed write stops the expansion (put() is false) and is reported at
// commit too.
class OutputFile final : public OutputSink {
public:
    OutputFile() = default;
    ~OutputFile();  // discards an output that was not committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Starts the file `name` in the open folder `dirFd` (AT_FDCWD: the current one),
    // to hold `size` bytes.
    void open(int dirFd, const char* name, std::uint64_t size);

    // Writes `bytes` at `offset`; false (and the expansion stops) when they cannot be.
    bool put(std::uint64_t offset, std::span<const std::uint8_t> bytes) override;

    // Gives the file its name, replacing what stood there. False with the reason in
    // `error`: the system's text, or "file changed size while being written" for a
    // file that another process truncated or extended under the run. The output is
    // then discarded.
    bool commit(const char*& error);

    // Removes the output; the name is left as it was.
    void discard();

private:
    common::AtomicFile file_;
    std::uint64_t size_ = 0;
    int errno_ = 0;  // why the file could not be created or written, for commit
};

}  // namespace decrunch
