/*
 * Record groups: numbered lists of cellular_info fields exchanged with the configuration store.
 *
 * The record is a working copy of settings the web interface keeps in the store and of status the
 * cellular components publish there. One group moves at a time: type 0 reads the group's keys into
 * the record, type 1 writes the group's record fields to their keys. A few lists continue into
 * another group (read 12 into 13, read 22 into 20, write 1 into 2, write 22 into 20).
 *
 * The library's public entry point is get_modem_init_para (bandinfo.h) with operation 1; it hands
 * the call to modemkit_store_group, which is internal to the library (not exported).
 *
 * Compiles as C11 and as C++20.
 */
#ifndef MODEMKIT_GROUPS_H
#define MODEMKIT_GROUPS_H

#include "modemkit/cellular_info.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MODEMKIT_GROUP_READ 0  /* store -> record */
#define MODEMKIT_GROUP_WRITE 1 /* record -> store */

/* The file the active APN profile index is read from by the read lists of groups 9 and 10. */
#define MODEMKIT_APN_PROFILE_INDEX_FILE "/tmp/apn_profile_idx_%d"

/*
 * Opens the store, performs the list of `group` for `type` (continuations included), closes the
 * store. Returns 0, or -1 (after logging "Open csman fail!") when the store cannot be opened. A
 * group without a list for that type, or an unknown type, opens and closes the store and changes
 * nothing. A key the store does not hold leaves its record field as it was.
 */
int modemkit_store_group(int type, cellular_info_t *record, int group);

#ifdef __cplusplus
}
#endif

#endif
