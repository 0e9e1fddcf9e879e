#pragma once
// The decode loop: one instruction at a time through the decoder of the version, each
// statement it completes handed to the line printer, then the braces of the blocks
// it ends.
namespace decompiler {

// Decodes instructions from the cursor to the end of the data read, printing every
// statement an instruction completes and the closing brace of every block it reaches.
void decodeLoop();

// After the loop: "END", then whatever the stack still holds, top first.
void reportLeftovers();

}  // namespace decompiler
