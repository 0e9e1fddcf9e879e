/*
 * Builds byte strings from test notation, text and numbers, and keeps scratch folders for tests.
 * TempDir resolves names against its own folder and leaves the reading and writing to readFile and
 * writeFile. A folder or file that cannot be created throws, while a file that cannot be opened
 * for reading gives an empty optional.
 */
#include "support/files.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <unistd.h>

namespace testsupport {

Bytes hex(std::string_view text) {
    Bytes out;
    // The first digit of a pair, or -1 between pairs: for 2C it is 2, and C then appends 2 * 16 +
    // 12 = 44.
    int high = -1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '#') {
            while (i < text.size() && text[i] != '\n') ++i;
            continue;
        }
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else {
            // Any other character separates bytes, a comma as well as a space, but may not split a
            // pair: "2 0" throws.
            if (high >= 0) throw std::invalid_argument("hex: odd digit before separator");
            continue;
        }
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    if (high >= 0) throw std::invalid_argument("hex: odd number of digits");
    return out;
}

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "advtools-test-XXXXXX").string();
    // mkdtemp fills in the X's in place, so path_ can be set only afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

// Writes only the low 16 bits of v, which putLE32 relies on: 0x12345678 gives 78 56, then 34 12
// after the shift.
void putLE16(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void putLE32(Bytes& out, std::uint32_t v) {
    putLE16(out, v);
    putLE16(out, v >> 16);
}

void putBE32(Bytes& out, std::uint32_t v) {
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

Bytes le32(std::uint32_t v) {
    Bytes out;
    putLE32(out, v);
    return out;
}

Bytes cat(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// a comes by value, so a chain of sums moves the temporary along instead of copying it.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TempDir::~TempDir() {
    // File system failures end here and are dropped; a failed removal leaves the folder behind.
    std::error_code ec;
    // Tests may leave read-only directories behind; make them writable so removal works.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Must come before the increment, which opens the folder to descend into it.
        if (it->is_directory(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    }
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string& name, const Bytes& bytes) const { writeFile(path_ / name, bytes); }

void TempDir::write(const std::string& name, std::string_view text) const { writeFile(path_ / name, bytesOf(text)); }

std::optional<Bytes> TempDir::read(const std::string& name) const { return readFile(path_ / name); }

bool TempDir::exists(const std::string& name) const {
    std::error_code ec;
    // symlink_status does not follow a link, so a dangling one counts as existing.
    return std::filesystem::exists(std::filesystem::symlink_status(path_ / name, ec));
}

std::vector<std::string> TempDir::files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path_)) {
        if (entry.is_regular_file()) names.push_back(std::filesystem::relative(entry.path(), path_).string());
    }
    // Directory order is unspecified; sorting lets tests compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    // Replaces an existing file; the parent folder must already exist.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot create " + path.string());
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::optional<Bytes> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // An empty file gives empty Bytes, distinct from nullopt.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace testsupport
