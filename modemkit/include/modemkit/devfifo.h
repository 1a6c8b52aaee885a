/*
 * Device-handler command FIFO: other processes of the router (the web interface's back end, scripts)
 * ask the cellular host for actions by writing short numbered commands, each ended by ';', into a named
 * pipe. The host creates the pipe and calls check_fifo_device_handler_cmd periodically with its modem;
 * the call runs what has arrived, through the host library and the modem plug-in's operations.
 *
 * Command text: "<number> <arguments...>;" in ASCII, e.g. "5 0;" starts the data connection.
 *
 * Compiles as C11 and as C++20.
 */
#ifndef MODEMKIT_DEVFIFO_H
#define MODEMKIT_DEVFIFO_H

#include <stdint.h>

#include "modemkit/records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The pipe the host creates and the handler reads (the directory is the host's capture directory). */
#define DEVFIFO_PATH "/tmp/Cellular/device_hander.fifo"
/* Size of the pending-command buffer, and the most one call reads from the pipe. */
#define DEVFIFO_PRECMD_SIZE 128

/* The incomplete command of the last read (the text after its last ';'), NUL-terminated; empty when none.
 * It is joined with the first command of the next read. */
MODEMKIT_API extern char precmd[DEVFIFO_PRECMD_SIZE];
/* Number of calls for which precmd has been waiting; a text still waiting after three calls is dropped. */
MODEMKIT_API extern uint8_t device_cmd_count;

/* Reads what waits in the pipe and runs each complete command for `device`. 0, or -1 when the pipe
 * cannot be opened. Called from one host thread only. */
MODEMKIT_API int check_fifo_device_handler_cmd(usb_device *device);

#ifdef __cplusplus
}
#endif

#endif
