#pragma once
// The two instruction decoders. Each reads one opcode at the cursor and carries the
// instruction out completely: the core instructions (pushes, operators, writes,
// increments, dup, pop, branches) in code, every other known opcode through its
// descriptor string; an unknown byte stops the run.
namespace decompiler {

void decodeOpcodeV6();  // versions 6 and 7, and the Humongous dialect
void decodeOpcodeV8();

}  // namespace decompiler
