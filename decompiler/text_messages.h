#pragma once
// Inline text messages of the instructions that print or speak.
//
// In the bytecode a message is a run of bytes ended by 0. 0xFE and 0xFF start an escape:
// the next byte is its code, and most codes are followed by one word. Every other byte is
// a character. The readable form puts runs of characters in double quotes and writes
// each escape as a keyword between colons, with nothing between the pieces:
//   48 65 6C 6C 6F FF 01 74 68 65 72 65 00   ->   "Hello":newline:"there"
#include "decompiler/expr.h"

namespace decompiler {

// Reads one message at the cursor, leaving it past the message's 0; takes nothing from
// the stack. A readable form longer than a line is cut.
ExprNode* readMessage();

}  // namespace decompiler
