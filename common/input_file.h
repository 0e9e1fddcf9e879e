#pragma once
// The one reader of a program's input files: a file is taken whole, mapped into memory
// where that is asked for and possible, else read into a buffer. It is opened without
// blocking, so a FIFO with no writer (or a device) is refused at once instead of
// waited on, and only regular files are taken: a FIFO, a device or a folder has no
// size to trust. A file that cannot be held in memory is a failure like any other
// (ENOMEM, "Cannot allocate memory"), never an exception or an abort.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

namespace common {

// Why a file could not be had.
struct InputFailure {
    enum class Kind {
        None,
        System,       // `error` is the errno: ENOENT, EACCES, ENOMEM (no memory to hold it), EFBIG, ...
        Directory,    // a folder
        NotRegular,   // a FIFO, a device, a socket
        Empty,        // no bytes, where an empty file was not allowed
        ChangedSize,  // the file shrank while it was read: what was read is not the file
    };
    Kind kind = Kind::None;
    int error = 0;

    // The text for a message: the system's text for System and Directory ("Is a
    // directory"), else "not a regular file", "empty file", "file changed size while
    // being read".
    const char* text() const;
};

struct InputOptions {
    // Map the file where it can be mapped (read-only, private: writableBytes() never
    // reaches the file). Another process that truncates a mapped file makes a later
    // read of the lost pages raise SIGBUS, so a program that maps must be ready for it.
    bool map = false;
    bool allowEmpty = false;
};

// The bytes of one regular file for as long as the object lives.
class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Takes the file `path`; false with the reason in `failure` (and nothing held).
    bool open(const char* path, InputFailure& failure, const InputOptions& options = {});

    // As above, refusing an empty file, mapping where possible with `mapIfPossible`,
    // with the reason's text (InputFailure::text) in `error`.
    bool open(const std::string& path, std::string& error, bool mapIfPossible = true);

    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
    // The bytes to change in place, as a program that decodes its input in memory does
    // (an XOR key); the file itself is never changed. Empty when nothing is held or
    // a mapping cannot be made writable.
    std::span<std::uint8_t> writableBytes();
    bool mapped() const { return mapped_; }

    // Unmaps or frees the bytes.
    void close();

    // For a program that cannot go on without the file: where the file is mapped and
    // another process truncates it, the read of a lost page (SIGBUS) prints
    // "PROGRAM: NAME: file changed size while being read", does the interrupt clean-up
    // and ends the process with `status`, instead of a crash with the clean-up skipped.
    // A process forked later (a worker) ends the same way without the line: the process
    // that took the file reports it. At most four files at once; for as long as this
    // object holds the bytes.
    void stopOnLostPages(const char* shownName, int status);

private:
    int guard_ = -1;  // the slot of stopOnLostPages
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    bool mapped_ = false;
    bool writable_ = false;                   // a mapping made writable (copy on write)
    // Where the file is read, not mapped. malloc, not new: a file too large for memory
    // is an ordinary failure, never the out-of-memory stop (common/out_of_memory.h).
    struct Free {
        void operator()(std::uint8_t* bytes) const { std::free(bytes); }
    };
    std::unique_ptr<std::uint8_t[], Free> buffer_;
};

}  // namespace common
