#pragma once
// Byte strings and scratch directories for tests.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

// "20 18 24 2C" -> {0x20, 0x18, 0x24, 0x2C}; white space between bytes is free,
// and anything from '#' to the end of a line is a comment.
Bytes hex(std::string_view text);
// The bytes of a text, without a terminating NUL.
Bytes bytesOf(std::string_view text);
std::string textOf(const Bytes& bytes);

// Little- and big-endian fields, appended to `out` or as bytes of their own.
void putLE16(Bytes& out, std::uint32_t v);
void putLE32(Bytes& out, std::uint32_t v);
void putBE32(Bytes& out, std::uint32_t v);
Bytes le32(std::uint32_t v);
// The parts one after another.
Bytes cat(const std::vector<Bytes>& parts);
// a then b; found through `using testsupport::operator+;` (Bytes lives in std).
Bytes operator+(Bytes a, const Bytes& b);

// A fresh directory under the system's temporary directory, removed with everything
// in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    void write(const std::string& name, const Bytes& bytes) const;
    void write(const std::string& name, std::string_view text) const;
    std::optional<Bytes> read(const std::string& name) const;
    bool exists(const std::string& name) const;
    // Every regular file below the directory, as sorted relative paths.
    std::vector<std::string> files() const;

private:
    std::filesystem::path path_;
};

void writeFile(const std::filesystem::path& path, const Bytes& bytes);
std::optional<Bytes> readFile(const std::filesystem::path& path);

}  // namespace testsupport
