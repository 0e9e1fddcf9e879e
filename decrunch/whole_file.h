#pragma once
// Whole-file reading and writing for the decruncher.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "common/atomic_file.h"

namespace decrunch {

// A buffer that may be too large to obtain; allocated without throwing.
struct ByteBuffer {
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t size = 0;

    std::span<std::uint8_t> bytes() { return {data.get(), size}; }
    std::span<const std::uint8_t> bytes() const { return {data.get(), size}; }
};

// A buffer of `size` bytes, or nothing when the memory cannot be had.
std::optional<ByteBuffer> allocateBuffer(std::size_t size);

// The bytes of the regular file `path`, or nothing with the reason in `error`: the
// system's text for a file that cannot be opened or read (or whose buffer cannot be
// had), "empty file", "Is a directory", or "not a regular file". The file is opened
// without blocking, so a FIFO with no writer or a device is refused, never waited on.
std::optional<ByteBuffer> readWholeFile(const std::string& path, std::string& error);

// The output of one decrunch: a file that appears under its name only once it is
// complete (common::AtomicFile). Its bytes are written in place where the file system
// can reserve their space beforehand, straight into the file mapped in memory;
// elsewhere into a buffer that is written out at commit. A mapping cannot report a
// full disk except by killing the process (SIGBUS), so it is used only once the space
// is reserved.
//
// Creating the file and reserving its space come before the decrunch, but their
// failures are reported only at commit: a stream that fails to expand is reported as
// that, whatever the state of the disk.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();  // discards an output that was not committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Starts the file `path` with room for `size` bytes, mapped where possible (or,
    // with `mapIfPossible` false, always in a buffer). False (errno ENOMEM) only when
    // there is no memory for them, neither mapped nor in a buffer.
    bool open(const std::string& path, std::size_t size, bool mapIfPossible = true);

    // Whether the bytes are the file's own, mapped in memory.
    bool mapped() const { return mapped_; }

    // Where the output goes: `size` bytes, of undefined content until written.
    std::span<std::uint8_t> bytes() { return {data_, size_}; }

    // Gives the file its name, replacing what stood there. False with the reason in
    // `error`; the output is then discarded.
    bool commit(std::string& error);

    // Removes the output; the name is left as it was.
    void discard();

private:
    void unmap();

    common::AtomicFile file_;
    int fileErrno_ = 0;           // why the file could not be created or sized, for commit
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    bool mapped_ = false;
    std::unique_ptr<std::uint8_t[]> buffer_;  // where the file is not mapped
};

}  // namespace decrunch
