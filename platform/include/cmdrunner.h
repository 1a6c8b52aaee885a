/*
 * cmdrunner: runs one shell command line for a service and leaves a trace of it.
 *
 * _exec_cmd formats like printf, runs the text with /bin/sh -c, waits for it, and returns 0 only when
 * the shell exited with status 0. Every call leaves one trace line (thread id, source, function, line,
 * command) in syslog and, when CMDRUNNER_TRACE_ENV names a file, appended to that file in one write.
 *
 * Plain commands skip the shell. A text with no shell syntax at all -- only printable ASCII, none of
 *   ' " \ $ ` ~ * ? [ ] < > | & ; ( ) { } # ! ^
 * no newline or other control byte, no '=' in its first word -- whose first word is not a shell
 * keyword or builtin (echo, printf, true, test, kill, cd, exit, ... ; a name with a '/' never is one)
 * and with PATH set, is split on spaces and tabs and executed directly, its first word searched in
 * PATH as sh searches it. The result is what the shell would have given: the program's status, 127
 * (and "cmdrunner: NAME: not found" on standard error) when it is nowhere in PATH, 126 when it exists
 * but cannot be executed; a file without "#!" is run by /bin/sh as a script. Every other text goes
 * through /bin/sh -c as it is. Which way a call went is not visible in its trace line.
 *
 * Callable from C and C++, from several threads at once.
 *
 * Result
 *   0          the shell ran the text and exited with status 0
 *   1..255     the shell's (or the plain command's) non-zero exit status (127: command not found,
 *              126: found but not executable)
 *   128 + n    the shell (or the plain command) was ended by signal n
 *   -1         nothing was run: no format, a format error, a NUL byte in the formatted text, a text
 *              longer than CMDRUNNER_MAX_CMD, or the shell could not be started (missing, not
 *              executable) or the child not waited for. A failed start is seen by the runner itself,
 *              through a close-on-exec pipe the child reports a failed exec on, so it reads the
 *              same on every C library and under qemu-user, however vfork and posix_spawn behave.
 *   Callers test only zero against non-zero.
 *
 * Child process
 *   /bin/sh -c TEXT (or the plain command's program) with the caller's environment and working
 *   directory, every signal at its default disposition and an empty signal mask. It is started with
 *   vfork: where vfork is real, the caller's memory is borrowed until the exec, not copied; where it
 *   is a fork (qemu-user, some C libraries) it is copied. Descriptors the runner opens itself are
 *   close-on-exec; the caller's own descriptors are inherited as they are. (Where vfork is a plain
 *   fork, a child another thread forked and has not yet execed holds the exec report pipe too, and
 *   the call waits for that child's exec or end before it knows its own program started.) The call
 *   returns when the shell has ended; jobs the text puts in the background (a trailing '&') run on. A caller
 * that ignores SIGCHLD still gets the real status; a caller whose own SIGCHLD handler reaps every child
 * (waitpid(-1, ...)) takes the status away from the runner, and the result is then -1.
 *
 * Trace line (one per call, one write(2) of the whole line with O_APPEND, so lines of concurrent
 * threads and processes never interleave; syslog gets the same text at LOG_USER|LOG_DEBUG). It is
 * written before the shell starts, so a command that hangs is already in the trace:
 *
 *   [tid TID] SOURCE:FUNCTION:LINE: COMMAND
 *       the command was run; COMMAND is the formatted text.
 *   [tid TID] SOURCE:FUNCTION:LINE refused (REASON): START
 *       nothing was run; START is at most the first CMDRUNNER_REFUSED_SHOWN bytes of the formatted
 *       text (followed by "..." when there was more), empty when there was no text.
 *
 *   Example: "[tid 1234] driver:load_driver:88: modprobe option"
 *   TID and LINE are decimal. A NULL source or function is written as "?". Control bytes in SOURCE,
 *   FUNCTION and COMMAND are escaped so that a call is always exactly one line: newline as \n,
 *   carriage return as \r, tab as \t, any other byte below 0x20 and 0x7f as \xHH (two lower-case hex
 *   digits). Backslashes and all other bytes are written as they are, so the text of a command
 *   without control bytes reads in the trace exactly as it was run. To take the command text out of a
 *   line: skip past "] ", then past the first ": " after the line number.
 */
#ifndef CELLROUTER_CMDRUNNER_H
#define CELLROUTER_CMDRUNNER_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define CMDRUNNER_API __attribute__((visibility("default")))
#define CMDRUNNER_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define CMDRUNNER_API
#define CMDRUNNER_PRINTF(f, a)
#endif

/* Environment variable naming the command trace file. */
#define CMDRUNNER_TRACE_ENV "CMDRUNNER_TRACE"
/* Longest command line the runner accepts, NUL excluded; longer ones are refused, never cut. */
#define CMDRUNNER_MAX_CMD 8191
/* How much of a refused command's text its trace line shows. */
#define CMDRUNNER_REFUSED_SHOWN 80

CMDRUNNER_API int _exec_cmd(long tid, const char *source, const char *function, int line, const char *format,
                            ...) CMDRUNNER_PRINTF(5, 6);

#ifdef __cplusplus
}
#endif

#endif
