/* The store used from C: the header must compile as C11 and the calls must work. */
#include <string.h>

#include "kvstore.h"

int kvstore_c_roundtrip(const char *dir);

/* 0 when every step works, otherwise the number of the step that failed. */
int kvstore_c_roundtrip(const char *dir) {
  int h = open_csman(dir, 0);
  int i = 0;
  unsigned int u = 0;
  unsigned char uc = 0;
  unsigned char mac[6] = {0x00, 0x1E, 0x42, 0x0A, 0xBC, 0xDE};
  unsigned char back[6] = {0};
  char text[16] = {0};
  if (h < 0) return 1;
  if (write_csman_int(h, 0x801E5F00u, -73) != 0) return 2;
  if (read_csman_int(h, 0x801E5F00u, &i) != 0 || i != -73) return 3;
  if (write_csman_uint(h, 0x10083u, 4000000000u) != 0) return 4;
  if (read_csman_uint(h, 0x10083u, &u) != 0 || u != 4000000000u) return 5;
  if (write_csman_uc(h, 0x10086u, 200) != 0 || read_csman_uc(h, 0x10086u, &uc) != 0 || uc != 200) return 6;
  if (write_csman_str(h, 0x8001000Bu, "usbnet0") != 0) return 7;
  if (read_csman_str_l(h, 0x8001000Bu, text, (int)sizeof text) != 0 || strcmp(text, "usbnet0") != 0) return 8;
  if (write_csman(h, 0x8000F341u, mac, 6, CSM_KIND_RAW) != 0) return 9;
  if (read_csman(h, 0x8000F341u, back, 6, CSM_KIND_RAW) != 0 || memcmp(mac, back, 6) != 0) return 10;
  if (write_csman(h, 0x8000F341u, NULL, 0, CSM_KIND_CLEAR) != 0) return 11;
  if (read_csman(h, 0x8000F341u, back, 6, CSM_KIND_RAW) >= 0) return 12;
  if (close_csman(h) != 0) return 13;
  return 0;
}
