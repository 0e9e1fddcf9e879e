#pragma once
// The crunched input, whole: mapped into memory where the file allows it, else read.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace decrunch {

// The bytes of one regular file for as long as the object lives.
//
// A mapping is the file's own pages: no copy, and nothing held beyond what the page
// cache has anyway. Another process that truncates the file under the mapping makes
// a later read of the lost pages raise SIGBUS; the program that maps must catch it
// (unpress does, and reports the file as having changed size while being read).
class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens `path` without blocking (a FIFO with no writer or a device is refused, never
    // waited on) and maps it, or with `mapIfPossible` false (or where it cannot be
    // mapped) reads it into memory. False with the reason in `error`: the system's text
    // for a file that cannot be opened or read (or whose buffer cannot be had), "empty
    // file", "Is a directory", "not a regular file", or "file changed size while being
    // read" for a file that shrank as it was read.
    bool open(const std::string& path, std::string& error, bool mapIfPossible = true);

    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
    bool mapped() const { return mapped_; }

    // Unmaps or frees the bytes.
    void close();

private:
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    bool mapped_ = false;
    std::unique_ptr<std::uint8_t[]> buffer_;  // where the file is read, not mapped
};

}  // namespace decrunch
