/*
 * GNSS NMEA reader.
 *
 * nmea_read is the reader thread of a modem's GNSS port (the gnss_port of its dev_node): each chunk of
 * sentences that arrives replaces the file "/tmp/Cellular/nmea.log", and the symbolic link
 * "/tmp/GNSS/NMEA_srcData" is kept pointing at that file, so other components always read the latest
 * sentences through the link. The plug-ins publish nmea_read in slot 10 of their operations table.
 *
 * The 19D2:0396 module reports on its AT port instead ("+ZGPSR:" positions, "+ZGMEASURE:" satellite
 * measurements); the AT reader hands such chunks to record_me3630_nmea_setence, which turns them into
 * $GPRMC, $GPGGA and $GPGSV sentences in the same file.
 *
 * Compiles as C11 and as C++20.
 */
#ifndef MODEMKIT_NMEA_H
#define MODEMKIT_NMEA_H

#include "modemkit/records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The file that holds the latest chunk of sentences, and the link through which it is read. */
#define NMEA_LOG_NAME "nmea.log"
#define NMEA_SRC_LINK "/tmp/GNSS/NMEA_srcData"
/* Size of the text buffer in which the 19D2:0396 sentences are built (terminating NUL included). */
#define NMEA_SENTENCE_BUF 4096

/* Reader thread body; the argument is the modem's usb_device. Returns NULL on an early failure (no
 * device, no GNSS port, no epoll set); otherwise ends the thread once thread_stop is 1. */
MODEMKIT_API void *nmea_read(void *device);

/* Replaces the file at `path` with the first `len` bytes of `text` (up to its NUL) followed by "\r\n".
 * Bytes written, -1 when the file cannot be opened. `device` is not used. */
MODEMKIT_API int record_nmea_setence(const char *text, int len, const char *path, usb_device *device);

/* Checksum of a sentence: the exclusive-or of every character after the first (the '$') up to the
 * end of the text. */
MODEMKIT_API unsigned char genNmeaCRC(const char *sentence);

/* Appends the $GPGSV sentences of one "+ZGMEASURE:" line (the line is cut into tokens in place) to the
 * NUL-terminated `text` of `size` bytes. A sentence that does not fit whole is left out. The length of
 * `text` afterwards. */
MODEMKIT_API int parse_gsv(char *line, char *text, int size);

/* Turns the "+ZGPSR:" and "+ZGMEASURE:" lines of a chunk from the AT port (its first `len` bytes or up
 * to its NUL, whichever comes first; the chunk itself is left as it is) into NMEA sentences and writes them
 * to `path` with record_nmea_setence; its result. */
MODEMKIT_API int record_me3630_nmea_setence(char *chunk, int len, const char *path, usb_device *device);

#ifdef __cplusplus
}
#endif

#endif
