/*
 * The modem state record file, the AT set-up lists every modem receives, and the SIM state check.
 *
 * get_modem_init_para is the one entry point for the record: operation 0 reads, writes or initialises
 * the record file (BANDINFO_RECORD_FILE), operation 1 exchanges a numbered group of record fields with
 * the configuration store.
 *
 * Compiles as C11 and as C++20.
 */
#ifndef MODEMKIT_BANDINFO_H
#define MODEMKIT_BANDINFO_H

#include <stdint.h>

#include "modemkit/atcmd.h"
#include "modemkit/cellular_info.h"
#include "modemkit/records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The record file: one raw image of the record, exactly BANDINFO_RECORD_SIZE bytes. */
#define BANDINFO_RECORD_FILE "/tmp/cellular_info_file"
#define BANDINFO_RECORD_SIZE 37680

/* get_modem_init_para operations and the types of operation 0. */
#define MODEM_PARA_FILE 0
#define MODEM_PARA_STORE 1
#define MODEM_PARA_FILE_READ 0
#define MODEM_PARA_FILE_WRITE 1
#define MODEM_PARA_FILE_INIT 2

/* Item counts of the set-up lists. */
#define INIT_ITEM_COUNT 3
#define INIT_ITEM_1_COUNT 4
#define INIT_ITEM_2_COUNT 6
#define INIT_ITEM_INNOCOMM_COUNT 4
#define INIT_ITEM_FIBOCOM_COUNT 3

/* Set-up lists sent by initial_urc; their done flags live as long as the process. */
MODEMKIT_API extern at_init_item init_item[INIT_ITEM_COUNT];
MODEMKIT_API extern at_init_item init_item_1[INIT_ITEM_1_COUNT];
MODEMKIT_API extern at_init_item init_item_2[INIT_ITEM_2_COUNT];
MODEMKIT_API extern at_init_item init_item_innocomm[INIT_ITEM_INNOCOMM_COUNT];
MODEMKIT_API extern at_init_item init_item_fibocom[INIT_ITEM_FIBOCOM_COUNT];

/* The SMS directory, "/var/sms_0" once initial_urc has run. */
MODEMKIT_API extern char sms_dir_path[32];

/* operation 0 (file): type 0 read, 1 write, 2 initialise; returns 0.
 * operation 1 (store): type 0 reads group `group` into the record, 1 writes it; 0, or -1 when the
 * store cannot be opened. Any other operation: 0 and nothing done. */
MODEMKIT_API int get_modem_init_para(int operation, int type, cellular_info_t *record, int group);

/* Sends the not-yet-done commands of list `type` (0-4; others use init_item) on the AT port, then
 * empties the SMS directory. Returns the number of list items not yet done. */
MODEMKIT_API int initial_urc(usb_device *device, int type);

/* Radio off and on (up to three attempts). 1, or -3 when the modem has no AT port. */
MODEMKIT_API int generic_modem_init(usb_device *device, int wait, int settle);

/* SIM state: 1 ready, 0 PIN required, -3 PUK required, -1 too many errors (or the AT port stayed
 * closed), -99 unexpected answer. The record is not used. */
MODEMKIT_API int sim_checking(cellular_info_t *record, usb_device *device);

/* Lifts the thermal throttling of the modules that have it. */
MODEMKIT_API void set_temperatue_restrict_with_module(usb_device *device);

/* Check function of the SMS storage command: 1 when the used count and the capacity were found. */
MODEMKIT_API int get_sms_capacity(const char *response);

/* Marks the record of a module without USSD service (ussd_unsupported = 1). */
MODEMKIT_API void write_CSID_to_remove_USSD_page(cellular_info_t *record, usb_device *device);

#ifdef __cplusplus
}
#endif

#endif
