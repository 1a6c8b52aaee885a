/* AT command channel: the reader thread that captures what the modem sends, and the senders. */
#ifndef MODEMKIT_ATCMD_H
#define MODEMKIT_ATCMD_H

#include <stdint.h>
#include "modemkit/records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One entry of an AT command list (the element type of the init_item tables). */
typedef struct at_init_item {
  char cmd[64];          /* NUL-terminated command text including its "\r" */
  uint8_t done;          /* 0 until the command has succeeded, then 1; kept across calls */
  int (*check)(const char *response); /* decides success; NULL counts as done once sent */
} at_init_item;

MODEMKIT_API extern uint32_t thread_stop;
MODEMKIT_API extern char atemp_for_19D2[32];

MODEMKIT_API int ATcmd(const char *path, const char *cmd, int len, char *out, int size, int secs,
                       int mode);
MODEMKIT_API int exe_ATcmd(at_init_item *items, const char *path, int count);

#ifdef __cplusplus
}
#endif

#endif
