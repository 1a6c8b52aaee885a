/* The NMEA reader's header is usable from C: every function is declared with C linkage. */
#include "modemkit/nmea.h"

int nmea_header_compiles_as_c(void) {
  void *(*reader)(void *) = nmea_read;
  int (*record)(const char *, int, const char *, usb_device *) = record_nmea_setence;
  unsigned char (*crc)(const char *) = genNmeaCRC;
  int (*gsv)(char *, char *, int) = parse_gsv;
  int (*me3630)(char *, int, const char *, usb_device *) = record_me3630_nmea_setence;
  if (reader == 0 || record == 0 || crc == 0 || gsv == 0 || me3630 == 0) return 0;
  return NMEA_SENTENCE_BUF;
}
