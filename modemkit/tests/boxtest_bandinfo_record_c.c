/* A host written in C initialises the record file and reads it back through the public header. */
#include <stdlib.h>
#include <string.h>

#include "modemkit/bandinfo.h"

int c_init_and_read_back(unsigned *dualsim_enable, char *apn, size_t size, int *lists_ok);

int c_init_and_read_back(unsigned *dualsim_enable, char *apn, size_t size, int *lists_ok) {
  cellular_info_t *rec = calloc(1, sizeof *rec);
  cellular_info_t *back = calloc(1, sizeof *back);
  int same = -1;
  if (rec != NULL && back != NULL) {
    get_modem_init_para(MODEM_PARA_FILE, MODEM_PARA_FILE_INIT, rec, 0);
    get_modem_init_para(MODEM_PARA_FILE, MODEM_PARA_FILE_READ, back, 0);
    *dualsim_enable = back->dualsim_enable;
    strncpy(apn, back->sim_profile_simA.apn, size - 1);
    apn[size - 1] = '\0';
    same = memcmp(rec, back, sizeof *rec) == 0;
  }
  *lists_ok = sizeof init_item / sizeof init_item[0] == INIT_ITEM_COUNT &&
              sizeof init_item_2 / sizeof init_item_2[0] == INIT_ITEM_2_COUNT &&
              init_item_2[5].check == check_ok;
  free(rec);
  free(back);
  return same;
}
