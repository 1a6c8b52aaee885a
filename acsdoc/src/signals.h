// SIGHUP, SIGINT, SIGQUIT, SIGBUS and SIGSEGV end a run of acsdoc. The three stop requests are held back
// while a store read or a write is under way and taken between two entries of the document (or just
// before it is published), where the handler can log, close the stream and the store safely and end with
// status 0; the document on disk is then the previous one, whole. The two crash signals are taken at
// once: the handler names the signal, and the program ends by that signal (never with status 0).
#pragma once

#include <cstddef>
#include <cstdio>

namespace acsdoc {

// Program state the handler cleans up: the store handle (negative while not open) and the open stream.
extern int csmfd;
extern FILE* jason_file;
// The memory stream's buffer (open_memstream(&jason_data, &jason_size)), freed with it.
extern char* jason_data;
extern std::size_t jason_size;

void init_signal();
void sig_usr(int signum);
// The clean-up exit of a stop request.
[[noreturn]] void dump_error_msg(const char* message);
// Takes a stop request that arrived since the last call (the handler then ends the program).
void take_pending_stop();

}  // namespace acsdoc
