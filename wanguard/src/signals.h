// SIGQUIT and SIGSEGV end a run with status 255 and "Receive signal: N, stop wanguard" on standard error.
// SIGQUIT is a stop request: it is held back while a command or a store read is under way and taken
// between two commands, where the handler may close the store handle safely. SIGSEGV is a crash: it is
// taken at once, and the handler does only what is safe in any state (the message, then the exit; the
// kernel releases the handle).
#pragma once

namespace wanguard {

// Installs the handlers and holds SIGQUIT back; `handle` is the store handle the stop closes (negative
// while not open).
void install_signals();
void set_signal_store(int handle);
// Takes a stop request that arrived since the last call (the handler then ends the program).
void take_pending_stop();

}  // namespace wanguard
