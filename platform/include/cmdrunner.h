/*
 * cmdrunner: runs one shell command line for a service and leaves a trace of it.
 *
 * _exec_cmd formats like printf, runs the text with /bin/sh -c, waits for it, and returns 0 only when
 * the shell exited with status 0. Every call leaves one trace line (thread id, source, function, line,
 * command) in syslog and, when CMDRUNNER_TRACE_ENV names a file, appended to that file in one write.
 *
 * Callable from C and C++.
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

CMDRUNNER_API int _exec_cmd(long tid, const char *source, const char *function, int line,
                            const char *format, ...) CMDRUNNER_PRINTF(5, 6);

#ifdef __cplusplus
}
#endif

#endif
