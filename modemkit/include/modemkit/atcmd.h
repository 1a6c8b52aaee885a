/*
 * AT command channel: the reader thread that captures what the modem sends, and the senders.
 *
 * The two halves never share memory. The reader (atcmd_read) owns the modem's serial ports for reading
 * and appends every chunk the modem sends to the capture log "/tmp/Cellular/atcmd.log", each chunk behind
 * a marker line "* <uptime seconds>\r\n". A sender (ATcmd, ATcmdcmgs) writes its command to the AT port
 * and then polls the capture log for the first record stamped no earlier than the send whose first line
 * is the modem's echo of the command. The log file is the only hand-over between threads.
 *
 * A PIN sent with "AT+CPIN=" never reaches the capture log, atemp_for_19D2 or a log line in the clear:
 * the digits of the code are written as '*', and echo matching compares against the command masked the
 * same way.
 *
 * Compiles as C11 and as C++20.
 */
#ifndef MODEMKIT_ATCMD_H
#define MODEMKIT_ATCMD_H

#include <stdint.h>
#include <sys/epoll.h>
#include "modemkit/records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Capture log of the AT reader. */
#define ATCMD_LOG_DIR "/tmp/Cellular"
#define ATCMD_LOG_NAME "atcmd.log"
/* Longest answer ever copied into a caller's buffer, terminating NUL included. */
#define ATCMD_OUT_CAP 32768
/* Size of the output buffers the plug-ins hand to ATcmd (only ATCMD_OUT_CAP bytes are ever written). */
#define ATCMD_CALLER_BUF 261120

/* One entry of an AT command list (the element type of the init_item tables). */
typedef struct at_init_item {
  char cmd[64];                       /* NUL-terminated command text including its "\r" */
  uint8_t done;                       /* 0 until the command has succeeded, then 1; kept across calls */
  int (*check)(const char *response); /* decides success; NULL counts as done once sent */
} at_init_item;

/* One pending request of ATcmd / ATcmdcmgs, handed to read_atres. */
typedef struct at_request {
  char *out;         /* caller's output buffer */
  uint32_t out_size; /* the caller's size, capped at ATCMD_OUT_CAP */
  const char *cmd;   /* the command text as sent, with its trailing "\r" */
  uint32_t cmd_len;  /* number of bytes the caller asked to write */
  uint64_t sent_at;  /* uptime in whole seconds at the start of the call */
} at_request;

/* 0 = readers run; 1 = every reader thread ends (AT, NMEA, QMI); 2 = only the AT reader ends. */
MODEMKIT_API extern uint32_t thread_stop;
/* Text of the most recent command given to ATcmd (at most 31 characters, PIN digits masked). */
MODEMKIT_API extern char atemp_for_19D2[32];

/* Writes `len` bytes of `cmd` to the port at `path` and, unless mode is 2, waits up to `secs` seconds
 * (secs <= 0: 1.9 s) for the answer, which is copied into `out` (at most min(size, 32768) bytes with
 * its NUL). Mode 0 stops at the first answer, mode 1 keeps re-reading it until the budget is spent.
 * Returns the write's result, or -1 when the port cannot be opened. */
MODEMKIT_API int ATcmd(const char *path, const char *cmd, int len, char *out, int size, int secs, int mode);
/* Sends an SMS: the submit command, then (once its echo holds "T+CMGS=") the body `text` and Ctrl-Z on
 * the same descriptor. Returns the Ctrl-Z write's result when the body was sent, else the first write's
 * result; -1 when the port cannot be opened. */
MODEMKIT_API int ATcmdcmgs(const char *path, const char *cmd, int len, char *out, int size, int secs,
                           int mode, const char *text);
/* Looks once through the capture log for the answer to `request`. Length of the answer found (it may
 * exceed what fitted into the output), 0 when none, -1 when the log cannot be opened. */
MODEMKIT_API int read_atres(at_request *request, int unused);
/* Appends one record (marker, 19D2 command text, chunk) to `logpath`. Bytes appended, -1 on failure. */
MODEMKIT_API int record_response(const char *chunk, int len, const char *logpath, usb_device *device);
/* Reader thread body; the argument is the modem's usb_device. Returns NULL on an early failure,
 * otherwise ends the thread when thread_stop asks for it. */
MODEMKIT_API void *atcmd_read(void *device);
/* Opens a serial port and sets it to 230400 8N1, hardware flow control, canonical input. The
 * descriptor, negative on failure. Terminal settings are skipped for a node that is not a terminal. */
MODEMKIT_API int open_port(const char *path, int flags);
/* Registers `fd` for input on the epoll set `epfd`, filling `event` (events and data.fd). 0, or -1
 * when fd is not positive or the registration fails. */
MODEMKIT_API int add_event(int fd, struct epoll_event *event, int epfd);
/* Renames `path` to "<path>.<uptime seconds>"; the result of rename(). */
MODEMKIT_API int backup_log_file(const char *path);
/* The port the library sends on: at_port, else at_port2, else aux_port, copied into buf (cut to size).
 * 1, or -3 when the modem has none of them. */
MODEMKIT_API int get_at_port(usb_device *device, char *buf, int size);
/* Sends every item of the list that is not done yet and records its check. Items not yet done. */
MODEMKIT_API int exe_ATcmd(at_init_item *items, const char *path, int count);
/* 1 when the response contains "OK\r", else 0. */
MODEMKIT_API int check_ok(const char *response);

#ifdef __cplusplus
}
#endif

#endif
