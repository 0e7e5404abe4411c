#pragma once
// Where the program's standard output and error go. A GUI program starts without a console:
// when started from one it writes to that console, under a debugger to a console of its own,
// otherwise nowhere (unless its streams were redirected).

namespace orvela::host {

// Attaches to the parent process's console; failing that, creates one when a debugger is
// attached. Either way the C and C++ streams and the engine's are pointed at it.
void attachConsole();

}  // namespace orvela::host
