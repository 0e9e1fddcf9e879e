#pragma once
// Test fixtures for the decompiler: a bytecode writer whose calls read like the script's
// listing, and the containers around the code.
//
//   ScriptWriter s;                          // version-6 bytecode
//   auto done = s.label();
//   s.pushVar(6).pushByte(3).binop("==");    // 03 06 00  00 03  0E
//   s.jumpUnless(done);                      // 5D, displacement to `done`
//   s.pushByte(1).setVar(7);                 // 00 01  43 07 00
//   s.place(done).call(0x65, "stopObjectCodeA");
//   Bytes file = scrp(s);
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support/files.h"

namespace retrace6test {

using testsupport::Bytes;

class ScriptWriter {
public:
    struct Label {
        int id;
    };

    explicit ScriptWriter(int version = 6) : v8_(version == 8) {}

    bool v8() const { return v8_; }
    std::size_t offset() const { return code_.size(); }

    // A new instruction: its opcode, and what the listing says about it.
    ScriptWriter& op(std::uint8_t opcode, std::string what) {
        instructions_.push_back({code_.size(), std::move(what)});
        code_.push_back(opcode);
        return *this;
    }
    // Operands of the current instruction.
    ScriptWriter& byte(int b) {
        code_.push_back(static_cast<std::uint8_t>(b));
        return *this;
    }
    ScriptWriter& word(std::int64_t w) {  // 16 bits, 32 in version 8; little-endian
        const auto u = static_cast<std::uint32_t>(w);
        for (int i = 0; i < wordBytes(); ++i) code_.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
        return *this;
    }
    ScriptWriter& raw(const Bytes& bytes) {
        code_.insert(code_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    // An inline message: its bytes as they stand, then the 0 that ends it.
    ScriptWriter& message(std::string_view text) {
        code_.insert(code_.end(), text.begin(), text.end());
        code_.push_back(0);
        return *this;
    }

    // Pushes.
    ScriptWriter& pushByte(int n) { return v6only().op(0x00, "push " + std::to_string(n)).byte(n); }
    ScriptWriter& push(std::int64_t n) { return op(0x01, "push " + std::to_string(n)).word(n); }
    ScriptWriter& pushVarByte(int v) { return v6only().op(0x02, "push var " + std::to_string(v)).byte(v); }
    ScriptWriter& pushVar(std::int64_t v) { return op(v8_ ? 0x02 : 0x03, "push var " + hex(v)).word(v); }
    ScriptWriter& readArray(std::int64_t a) { return op(v8_ ? 0x03 : 0x07, "array " + std::to_string(a) + "[pop]").word(a); }
    ScriptWriter& readArray2(std::int64_t a) {
        return op(v8_ ? 0x04 : 0x0B, "array " + std::to_string(a) + "[pop][pop]").word(a);
    }
    ScriptWriter& dup() { return op(v8_ ? 0x05 : 0x0C, "dup"); }
    ScriptWriter& isZero() { return op(v8_ ? 0x07 : 0x0D, "0=="); }
    // A binary operator by its spelling: "==" ... "%".
    ScriptWriter& binop(std::string_view spelling) {
        static constexpr std::string_view names[] = {"==", "!=", ">", "<", "<=", ">=", "+",
                                                     "-",  "*",  "/", "&&", "||", "&", "|", "%"};
        for (int i = 0; i < 15; ++i) {
            if (names[i] != spelling) continue;
            const int index = i + 1;
            int opcode;
            if (v8_) opcode = index + 7;
            else if (index <= 12) opcode = index + 13;
            else if (index == 13) opcode = 0xD6;
            else if (index == 14) opcode = 0xD7;
            else throw std::invalid_argument("no % operator before version 8");
            return op(static_cast<std::uint8_t>(opcode), std::string(spelling));
        }
        throw std::invalid_argument("unknown operator");
    }
    ScriptWriter& discard() { return op(v8_ ? 0x06 : 0x1A, "pop"); }

    // Writes and increments.
    ScriptWriter& setVarByte(int v) { return v6only().op(0x42, "var " + std::to_string(v) + " = pop").byte(v); }
    ScriptWriter& setVar(std::int64_t v) { return op(v8_ ? 0x6D : 0x43, "var " + hex(v) + " = pop").word(v); }
    ScriptWriter& setArray(std::int64_t a) {
        return op(v8_ ? 0x71 : 0x47, "array " + std::to_string(a) + "[pop] = pop").word(a);
    }
    ScriptWriter& setArray2(std::int64_t a) {
        return op(v8_ ? 0x75 : 0x4B, "array " + std::to_string(a) + "[pop][pop] = pop").word(a);
    }
    ScriptWriter& incVar(std::int64_t v) { return op(v8_ ? 0x6E : 0x4F, "var " + hex(v) + " += 1").word(v); }
    ScriptWriter& decVar(std::int64_t v) { return op(v8_ ? 0x6F : 0x57, "var " + hex(v) + " -= 1").word(v); }
    ScriptWriter& incArray(std::int64_t a) { return v6only().op(0x53, "array " + std::to_string(a) + "[pop] += 1").word(a); }
    ScriptWriter& decArray(std::int64_t a) { return v6only().op(0x5B, "array " + std::to_string(a) + "[pop] -= 1").word(a); }

    // Jumps, to a label or by a raw displacement.
    Label label() {
        labels_.push_back(-1);
        return Label{static_cast<int>(labels_.size()) - 1};
    }
    // A label placed here, for jumps back to it.
    Label here() {
        Label l = label();
        place(l);
        return l;
    }
    ScriptWriter& place(Label l) {
        labels_.at(static_cast<std::size_t>(l.id)) = static_cast<std::int64_t>(code_.size());
        return *this;
    }
    ScriptWriter& jump(Label to) { return op(jumpOpcode(), "jump").to(to); }
    ScriptWriter& jumpUnless(Label to) { return op(v8_ ? 0x65 : 0x5D, "unless pop jump").to(to); }
    ScriptWriter& jumpIf(Label to) { return op(v8_ ? 0x64 : 0x5C, "if pop jump").to(to); }
    ScriptWriter& jumpBy(std::int64_t d) { return op(jumpOpcode(), "jump by " + std::to_string(d)).word(d); }
    ScriptWriter& jumpUnlessBy(std::int64_t d) {
        return op(v8_ ? 0x65 : 0x5D, "unless pop jump by " + std::to_string(d)).word(d);
    }
    ScriptWriter& jumpIfBy(std::int64_t d) { return op(v8_ ? 0x64 : 0x5C, "if pop jump by " + std::to_string(d)).word(d); }

    // An instruction run through its descriptor; operands follow with byte(), word(), message().
    ScriptWriter& call(std::uint8_t opcode, std::string name) { return op(opcode, std::move(name)); }

    // The code with every label resolved.
    Bytes code() const {
        Bytes out = code_;
        for (const Fixup& f : fixups_) {
            const std::int64_t target = labels_.at(static_cast<std::size_t>(f.label));
            if (target < 0) throw std::logic_error("jump to a label never placed");
            const auto d = static_cast<std::uint32_t>(target - static_cast<std::int64_t>(f.at + wordBytes()));
            for (int i = 0; i < wordBytes(); ++i) out[f.at + i] = static_cast<std::uint8_t>(d >> (8 * i));
        }
        return out;
    }

    // One instruction a line: its bytes in hex, then as a "#" comment its script offset
    // (counted from `offsetBase`, where the container puts script offset 0 before the code)
    // and what it does.
    std::string listing(std::size_t offsetBase = 0) const {
        const Bytes bytes = code();
        std::string text;
        for (std::size_t i = 0; i < instructions_.size(); ++i) {
            const std::size_t start = instructions_[i].start;
            const std::size_t end = i + 1 < instructions_.size() ? instructions_[i + 1].start : bytes.size();
            std::string hexBytes;
            for (std::size_t b = start; b < end; ++b) {
                char two[4];
                std::snprintf(two, sizeof two, "%s%02X", b == start ? "" : " ", bytes[b]);
                hexBytes += two;
            }
            char at[16];
            std::snprintf(at, sizeof at, "%04zX", start + offsetBase);
            text += hexBytes;
            if (hexBytes.size() < 30) text.append(30 - hexBytes.size(), ' ');
            text += "  # " + std::string(at) + "  " + instructions_[i].what + "\n";
        }
        return text;
    }

private:
    struct Instruction {
        std::size_t start;
        std::string what;
    };
    struct Fixup {
        std::size_t at;  // where the displacement goes
        int label;
    };

    int wordBytes() const { return v8_ ? 4 : 2; }
    std::uint8_t jumpOpcode() const { return v8_ ? 0x66 : 0x73; }
    ScriptWriter& v6only() {
        if (v8_) throw std::logic_error("no byte forms in version 8");
        return *this;
    }
    ScriptWriter& to(Label l) {
        fixups_.push_back({code_.size(), l.id});
        return word(0);
    }
    // Small numbers in decimal; local and bit variables show their flag bits in hex.
    static std::string hex(std::int64_t v) {
        const auto u = static_cast<std::uint32_t>(v);
        if (u < 0x1000) return std::to_string(u);
        char text[24];
        std::snprintf(text, sizeof text, "0x%X", u);
        return text;
    }

    bool v8_;
    Bytes code_;
    std::vector<Instruction> instructions_;
    std::vector<std::int64_t> labels_;
    std::vector<Fixup> fixups_;
};

// Containers around the code.
inline Bytes block(std::string_view tag, const Bytes& header, const Bytes& code) {
    Bytes out(tag.begin(), tag.end());
    const std::size_t length = 8 + header.size() + code.size();
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(length >> (8 * i)));  // never read
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), code.begin(), code.end());
    return out;
}
inline Bytes scrp(const Bytes& code) { return block("SCRP", {}, code); }
inline Bytes scrp(const ScriptWriter& s) { return scrp(s.code()); }
// LSCR: the script number is 1, 2 or 4 bytes by version.
inline Bytes lscr(int version, std::int32_t number, const Bytes& code) {
    Bytes header;
    const int bytes = version == 6 ? 1 : version == 7 ? 2 : 4;
    for (int i = 0; i < bytes; ++i) header.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(number) >> (8 * i)));
    return block("LSCR", header, code);
}

// `count` if blocks nested one in the next, all ending at the same place: the
// block stack's limit is 256 of them.
inline Bytes nestedIfs(int count) {
    ScriptWriter s;
    auto done = s.label();
    for (int i = 0; i < count; ++i) s.pushVarByte(6).jumpUnless(done);
    s.op(0x4E, "var7 += 1").byte(7);
    s.place(done);
    return scrp(s);
}

}  // namespace retrace6test
