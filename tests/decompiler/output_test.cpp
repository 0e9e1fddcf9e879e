// The run's output: what it gathers reaches the stream whole and in order, however the
// pieces fall against the end of its buffer.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "capture.h"
#include "decompiler/output.h"

namespace retrace6test {
namespace {

using decompiler::Output;

// The text of piece `n`: `length` copies of one letter, so a piece out of place shows.
std::string piece(int n, std::size_t length) { return std::string(length, static_cast<char>('a' + n % 26)); }

TEST(Output, PiecesArriveWholeAndInOrderAcrossTheBufferEnd) {
    const std::size_t c = Output::capacity;
    const struct {
        const char* why;
        std::size_t first;  // written before, to bring the buffer near its end
        std::size_t length;
    } cases[] = {
        {"fits exactly", c - 10, 10},
        {"one byte too many", c - 10, 11},
        {"a printed text cut short by the room left", c - 100, 300},
        {"a text as long as the buffer", 5, c},
        {"a text longer than the buffer", 5, c + 7},
        {"into an empty buffer", 0, 1},
    };
    for (const auto& row : cases) {
        for (int how = 0; how < 3; ++how) {  // write, print, reserve and commit
            SCOPED_TRACE(std::string(row.why) + (how == 0 ? ", write" : how == 1 ? ", print" : ", reserve"));
            if (how == 2 && row.length > c) continue;  // reserve takes at most the capacity
            CapturedOutput file;
            auto output = std::make_unique<Output>();
            output->attach(file.file());
            const std::string before = piece(0, row.first), text = piece(1, row.length), after = piece(2, 3);
            output->write(before);
            if (how == 0) {
                output->write(text);
            } else if (how == 1) {
                output->print("%s", text.c_str());
            } else {
                std::memcpy(output->reserve(text.size()), text.data(), text.size());
                output->commit(text.size());
            }
            output->print("%s", after.c_str());
            output->flush();
            EXPECT_TRUE(file.text() == before + text + after) << "the pieces came out of order or cut";
        }
    }
}

TEST(Output, NothingIsWrittenWithoutAStreamAndAttachForgets) {
    CapturedOutput file;
    auto output = std::make_unique<Output>();
    output->write("lost");  // no stream yet: dropped
    output->flush();
    output->attach(file.file());
    output->write("kept ");
    output->drain();
    output->write("forgotten");
    output->attach(file.file());  // a new run: what was not handed over goes
    output->print("%d\n", 42);
    output->flush();
    EXPECT_EQ(file.text(), "kept 42\n");
}

}  // namespace
}  // namespace retrace6test
