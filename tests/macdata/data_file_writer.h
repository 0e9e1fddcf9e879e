#pragma once
// Builds Mac data files for tests, field by field as the format lays them out:
//   header  [ recordsOffset ][ recordsLength ]                   32-bit big-endian
//   record  [ offset ][ length ][ 32 name bytes, NUL-padded ]
#include <cassert>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/files.h"

namespace macdatatest {

using testsupport::Bytes;

class DataFileWriter {
public:
    DataFileWriter& be32(std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) bytes_.push_back(static_cast<std::uint8_t>(v >> shift));
        return *this;
    }
    DataFileWriter& header(std::uint32_t recordsOffset, std::uint32_t recordsLength) {
        return be32(recordsOffset).be32(recordsLength);
    }
    // `name` is written as it is and padded with NULs to 32 bytes; a name of 32
    // bytes gets no NUL at all.
    DataFileWriter& record(std::uint32_t offset, std::uint32_t length, std::string_view name) {
        assert(name.size() <= 32);
        be32(offset).be32(length);
        bytes_.insert(bytes_.end(), name.begin(), name.end());
        bytes_.resize(bytes_.size() + (32 - name.size()), 0);
        return *this;
    }
    DataFileWriter& text(std::string_view s) {
        bytes_.insert(bytes_.end(), s.begin(), s.end());
        return *this;
    }
    std::uint32_t size() const { return static_cast<std::uint32_t>(bytes_.size()); }
    const Bytes& bytes() const { return bytes_; }

private:
    Bytes bytes_;
};

struct Member {
    std::string name;  // as stored, at most 32 bytes
    std::string content;
};

// The usual layout: header, then the table, then the members in table order, the
// last one ending at the very end of the file.
inline Bytes dataFile(const std::vector<Member>& members) {
    constexpr std::uint32_t tableStart = 8;
    const auto tableLength = static_cast<std::uint32_t>(40 * members.size());
    DataFileWriter w;
    w.header(tableStart, tableLength);
    std::uint32_t offset = tableStart + tableLength;
    for (const auto& m : members) {
        w.record(offset, static_cast<std::uint32_t>(m.content.size()), m.name);
        offset += static_cast<std::uint32_t>(m.content.size());
    }
    for (const auto& m : members) w.text(m.content);
    return w.bytes();
}

}  // namespace macdatatest
