#pragma once
// The one progress line: "\r<what> K of N" (and " (NAME)" where a name is given) on
// standard error, each update written over the last, shown only to a person at a
// terminal. It is cleared when the run ends and when it is interrupted (by a hook of
// the interrupt clean-up, common/interrupt.h), so the shell's prompt or the next
// message never lands behind a stale count.
#include <cstdint>

namespace common {

// Whether standard error is a terminal: where a progress line is shown by default.
bool stderrIsTerminal();

class ProgressLine {
public:
    explicit ProgressLine(bool enabled = stderrIsTerminal()) : enabled_(enabled) {}
    ~ProgressLine() { clear(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    bool enabled() const { return enabled_; }

    // Shows "<what> K of N" or "<what> K of N (NAME)", e.g. "sound 4 of 120 (a.voc)".
    void show(const char* what, std::uint64_t k, std::uint64_t n, const char* name = nullptr);

    // As show(), for counts that run into the hundred thousands of quick steps: about a
    // thousand updates over the run at most (the last one always), so the run does not
    // spend its time writing to the terminal.
    void showThinned(const char* what, std::uint64_t k, std::uint64_t n, const char* name = nullptr);

    // Takes the line off the screen, if it is there; before any other message to the
    // terminal, and at the end.
    void clear();

private:
    bool enabled_;
};

}  // namespace common
