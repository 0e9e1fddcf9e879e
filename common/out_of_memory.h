#pragma once
// What a program does when memory runs out. The programs are built without exceptions,
// so an allocation that fails must never reach the runtime's throw: that would abort the
// process with a core dump, no message, and its temporaries left. The handler installed
// here is called by every `new` that cannot be satisfied (std::vector, std::string and
// the rest included): it prints "PROGRAM: Cannot allocate memory" on standard error,
// does the interrupt clean-up (children stopped, files under way removed, standard
// output flushed) and ends the process with the program's error status.
//
// Code that can expect a large allocation to fail (a whole input file held in memory)
// asks for it with a call that returns a failure instead, and reports it in its own
// words; this is the floor under everything else.
namespace common {

// Installs the handler for this process; `status` is the exit status it ends with.
void installOutOfMemoryStop(int status);

}  // namespace common
