/* The command FIFO's header as a C host sees it. */
#include <limits.h>

#include "modemkit/devfifo.h"

int devfifo_c_precmd_size(void);
int devfifo_c_count_bits(void);

int devfifo_c_precmd_size(void) { return (int)sizeof precmd; }
int devfifo_c_count_bits(void) { return (int)(sizeof device_cmd_count * CHAR_BIT); }
