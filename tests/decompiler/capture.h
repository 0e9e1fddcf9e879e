#pragma once
// Runs the decompiler in this process and captures what it prints.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "decompiler/decompile.h"
#include "decompiler/options.h"
#include "support/files.h"

namespace retrace6test {

using testsupport::Bytes;

// A scratch file to hand a printer as its output stream, read back whole.
class CapturedOutput {
public:
    CapturedOutput() : file_(std::tmpfile()) {
        if (file_ == nullptr) std::abort();
    }
    ~CapturedOutput() { std::fclose(file_); }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    std::FILE* file() const { return file_; }
    // Everything written so far.
    std::string text() {
        std::fflush(file_);
        const long end = std::ftell(file_);
        std::string all(static_cast<std::size_t>(end), '\0');
        std::rewind(file_);
        const std::size_t got = std::fread(all.data(), 1, all.size(), file_);
        all.resize(got);
        std::fseek(file_, 0, SEEK_END);
        return all;
    }

private:
    std::FILE* file_;
};

// Switches as on the command line ("-8x", "-p -o"), applied to a default DecoderOptions.
inline decompiler::DecoderOptions switches(const std::string& text) {
    std::vector<std::string> words = {"retrace6"};
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t space = text.find(' ', at);
        const std::string word = text.substr(at, space == std::string::npos ? std::string::npos : space - at);
        if (!word.empty()) words.push_back(word);
        if (space == std::string::npos) break;
        at = space + 1;
    }
    words.push_back("file");
    std::vector<const char*> argv;
    for (const auto& w : words) argv.push_back(w.c_str());
    const auto line = decompiler::parseCommandLine(static_cast<int>(argv.size()), argv.data());
    if (!line) std::abort();
    return line->options;
}

struct Decompiled {
    std::string out;
    int status;
};

inline Decompiled decompile(const testsupport::Bytes& file, const decompiler::DecoderOptions& options = {}) {
    std::string text;
    const int status = decompiler::decompileScript(file, options, decompiler::Sink::memory(text)).status;
    return {text, status};
}

inline Decompiled decompile(const testsupport::Bytes& file, const std::string& switchText) {
    return decompile(file, switches(switchText));
}

}  // namespace retrace6test

#include "decompiler/run_state.h"

namespace retrace6test {

// A run set up over `code` alone (script offset 0 is its first byte), for tests that
// drive one instruction or one builder and look at lineBuffer and the stack.
class PieceRun {
public:
    explicit PieceRun(const testsupport::Bytes& code = {}, const decompiler::DecoderOptions& options = {})
        : code_(code) {
        decompiler::resetRun(options, decompiler::Sink::memory(out_));
        decompiler::run.cursor.data = code_.data();
        decompiler::run.cursor.size = code_.size();
    }
    ~PieceRun() { decompiler::resetRun({}, decompiler::Sink::discard()); }
    PieceRun(const PieceRun&) = delete;
    PieceRun& operator=(const PieceRun&) = delete;

    // Everything printed so far, including what the run's output still gathers.
    std::string out() {
        decompiler::run.output.flush();
        return out_;
    }
    std::string line() const { return std::string(decompiler::run.lineBuffer.view()); }
    // The stack, bottom first, each entry rendered as a call argument.
    std::vector<std::string> stack() const {
        std::vector<std::string> entries;
        for (int i = 0; i < decompiler::run.stack.count; ++i) entries.push_back(render(decompiler::run.stack.items[i]));
        return entries;
    }
    static std::string render(const decompiler::ExprNode* node, bool parenthesize = true) {
        static decompiler::TextBuffer text;
        text.clear();
        decompiler::renderExpr(node, text, parenthesize);
        return std::string(text.view());
    }
    // Runs `body`; the status of the stop that ended it, or -1 when it returned.
    int guarded(void (*body)()) { return decompiler::runCatchingStops(body).value_or(-1); }

private:
    testsupport::Bytes code_;
    std::string out_;
};

}  // namespace retrace6test
