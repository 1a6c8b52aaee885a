/* A host written in C builds the band table and forms a mask through the public header. */
#include <stdlib.h>
#include <string.h>

#include "modemkit/bandtable.h"
#include "modemkit/cellular_info.h"

int c_band_table_name(int column, int bit, char *out, size_t size);
uint64_t c_band_mask(const int *rows, int count);

int c_band_table_name(int column, int bit, char *out, size_t size) {
  cellular_info_t *record = calloc(1, sizeof *record);
  if (record == NULL) return -1;
  int built = set_band_table(record);
  strncpy(out, record->band_table[column - 1][bit], size - 1);
  out[size - 1] = '\0';
  free(record);
  return built;
}

uint64_t c_band_mask(const int *rows, int count) {
  uint64_t mask = 0;
  for (int i = 0; i < count; ++i) mask |= band_pow(2, rows[i]);
  return mask;
}
