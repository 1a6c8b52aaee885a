/*
 * Band name tables: the display name of every bit of the nine band masks (one 32-bit mask per
 * technology range), kept in the band_table of the modem state record.
 *
 * Columns (1-9) and what bit n of each stands for:
 *   1 GSM (named list)          2 WCDMA band n+1        3 CDMA band classes (named list)
 *   4 LTE band n+1              5 LTE band n+65         6 LTE band n+33
 *   7 NR band n(n+1)            8 NR band n(n+33)       9 NR band n(n+65)
 *
 * Compiles as C11 and as C++20.
 */
#ifndef MODEMKIT_BANDTABLE_H
#define MODEMKIT_BANDTABLE_H

#include <stdint.h>

#include "modemkit/cellular_info.h"
#include "modemkit/records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Builds the band name table of `record` once: nothing is done while band_table_ready is non-zero.
 * Returns 1 after building, 0 when nothing was done. */
MODEMKIT_API int set_band_table(cellular_info_t *record);

/* 2 to the power of `exponent` as a 64-bit mask (the base is ignored; callers pass 2); 1 for an exponent
 * of 0 or less. Exponents of 64 or more give 0, as the bit falls off the mask. */
MODEMKIT_API uint64_t band_pow(int base, int exponent);

#ifdef __cplusplus
}
#endif

#endif
