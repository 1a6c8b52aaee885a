/*
 * QMI command channel: QMUX messages to and from a modem's QMI control node (cdc-wdm or qcqmi).
 *
 * Built like the AT channel. The reader thread (qmicmd_read) appends every message the control node
 * gives to the capture log "/tmp/Cellular/qmicmd.log" as fixed 2064-byte records; a sender (QMIcmd)
 * writes its request to the node and polls that log for the first record, stamped no earlier than the
 * send, that carries the request's client id and transaction id. The log is the only hand-over.
 *
 * The host hands what the node gives to parse_qmi_message, which publishes a packet-service
 * disconnection to the configuration store while index_vwan is -1.
 *
 * Every walk over received bytes stays inside the message, the TLV and the 2048-byte record, whatever
 * the lengths in them claim.
 *
 * Compiles as C11 and as C++20.
 */
#ifndef MODEMKIT_QMICMD_H
#define MODEMKIT_QMICMD_H

#include <stdint.h>
#include "modemkit/records.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QMICMD_LOG_NAME "qmicmd.log"
/* One record of the capture log: the bytes read (zero-padded), their count, a zero word, the uptime. */
#define QMICMD_RECORD_DATA 2048
#define QMICMD_RECORD_SIZE 2064
#define QMICMD_RECORD_COUNT_AT 2048
#define QMICMD_RECORD_STAMP_AT 2056
/* Text trace of requests and records. It is capped: once it holds QMICMD_TRACE_CAP bytes it becomes
 * QMICMD_TRACE_PATH ".1" (replacing the older one) and a fresh trace starts. */
#define QMICMD_TRACE_PATH "/tmp/qmiresult"
#define QMICMD_TRACE_CAP (256 * 1024)

/* Keys a packet-service disconnection is published to (the 32-bit integer 3, raw). */
#define QMICMD_KEY_WAN_STATE 0x80550150u
#define QMICMD_KEY_CELL_STATE 0x801E0701u

/* One pending request of QMIcmd, handed to read_qmi_atres. */
typedef struct qmi_request {
  uint8_t *out;       /* caller's output buffer */
  uint32_t out_size;  /* the caller's size, capped at QMICMD_RECORD_DATA */
  const uint8_t *req; /* the request as sent */
  uint32_t req_len;   /* its length */
  uint64_t sent_at;   /* uptime in whole seconds at the start of the call */
} qmi_request;

/* Interface-type byte last examined by parse_qmi_message (1 after a message was found). */
MODEMKIT_API extern uint8_t iface_type;
/* TLV 0x01 of the last WDS packet-service-status indication: connection status in the low byte,
 * reconfiguration flag in the high byte. */
MODEMKIT_API extern uint16_t packet_service_status_value;
/* Set by the host; while it is -1 a disconnection indication is published to the store. */
MODEMKIT_API extern int32_t index_vwan;

/* Writes `len` request bytes to the node at `path` and, unless mode is 2, polls the capture log for the
 * answer (secs < 1: 1.9 s; else secs s less 100 ms), copying it into `out` (at most min(size, 2048)
 * bytes). Mode 0 stops at the first accepted answer, mode 1 polls until the budget is spent.
 * 1 accepted answer; 0 none in time or an answer with an error; -1 node cannot be opened; in mode 2
 * or when the write fails, the write's result. */
MODEMKIT_API int QMIcmd(const char *path, const void *request, int len, void *out, int size, int secs,
                        int mode);
/* Looks once through the capture log for the answer to `request`. 1 accepted answer copied; 0 none, or
 * an answer whose error code is neither 0 nor 26 (still copied); -1 log cannot be opened. */
MODEMKIT_API int read_qmi_atres(qmi_request *request, int unused);
/* Appends one 2064-byte record holding `len` bytes (at most 2048) to `path`. 2064, -1 on failure. */
MODEMKIT_API int record_qmi_response(const void *bytes, int len, const char *path);
/* Reader thread body; the argument is the modem's usb_device (its dev_node's ctrl_node names). */
MODEMKIT_API void *qmicmd_read(void *device);
/* Appends a header and a hex/text dump of the bytes to the trace. The result of closing the trace;
 * -1 when it cannot be opened. */
MODEMKIT_API int hexdump(const void *bytes, int len, int option, long time);
/* Walks the QMUX messages in `bytes` and hands WDS messages from the modem to parse_qmi_wds_sdu. */
MODEMKIT_API void parse_qmi_message(const void *bytes, int count);
/* A WDS SDU (flags, transaction id, messages): indications go to parsing_indication_wds_srvc_msg. */
MODEMKIT_API void parse_qmi_wds_sdu(const void *sdu, int len);
/* Messages from the message id on: packet-service-status indications set packet_service_status_value
 * and publish a disconnection. 0, or -1 when the store cannot be opened. */
MODEMKIT_API int parsing_indication_wds_srvc_msg(const void *message, int len);

#ifdef __cplusplus
}
#endif

#endif
