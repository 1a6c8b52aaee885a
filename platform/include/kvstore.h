/*
 * kvstore: the router's configuration store.
 *
 * Keys (CSIDs) are 32-bit numbers, always written in hexadecimal. Every value remembers its kind, so
 * the command-line tool can show it and a reader of the wrong width is caught.
 *
 * Results: 0 (or a non-negative handle) on success, a negative number on failure. A failed read leaves
 * the caller's target untouched, so callers that zero the target first read "not set" as zero/empty.
 *
 * Reads across kinds: int and uint read each other bit for bit (same 32 bits); u8 and u16 read as any
 * wider integer; a narrower integer read succeeds only when the value fits; a raw value of exactly an
 * integer's width reads as that integer. Text reads need a text value. Raw reads take the stored
 * bytes of any kind and fail when the value is shorter than the length asked (nothing is padded).
 * Addresses read from ip values and from raw values of four bytes.
 *
 * Every write is committed when the call returns: the next read of any process sees it. Handles are
 * per process (they survive fork() in both processes) and may be shared by threads.
 * A store that cannot be created, or whose data file is damaged, is refused by open_csman with a
 * message on stderr. The whole file is checked when a process opens a store it does not have open;
 * a store the process closed a moment ago is reopened after a quick check of its file and header.
 *
 * Callable from C and C++.
 */
#ifndef CELLROUTER_KVSTORE_H
#define CELLROUTER_KVSTORE_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define KVSTORE_API __attribute__((visibility("default")))
#else
#define KVSTORE_API
#endif

/* Environment variable naming the store directory; unset means KVSTORE_DEFAULT_PATH. */
#define KVSTORE_PATH_ENV "KVSTORE_PATH"
#define KVSTORE_DEFAULT_PATH "/var/lib/kvstore"

/* Kinds passed to read_csman / write_csman. */
#define CSM_KIND_RAW 1       /* raw bytes, exactly the length asked */
#define CSM_KIND_STR 4       /* NUL-terminated text */
#define CSM_KIND_CLEAR 0x100 /* write_csman(h, key, NULL, 0, CSM_KIND_CLEAR) clears the key */

/* The kind a stored value remembers (kvstore_kind_of). */
enum kvstore_kind {
  KVSTORE_KIND_NONE = 0,
  KVSTORE_KIND_INT = 1,
  KVSTORE_KIND_UINT = 2,
  KVSTORE_KIND_U8 = 3,
  KVSTORE_KIND_U16 = 4,
  KVSTORE_KIND_STR = 5,
  KVSTORE_KIND_RAW = 6,
  KVSTORE_KIND_IP = 7
};

/* Opens the store. Callers pass two zero arguments; a non-NULL location names a store directory
 * instead of the one the environment names. Returns a handle >= 0, or < 0 with a message on stderr. */
KVSTORE_API int open_csman(const char *location, int flags);
KVSTORE_API int close_csman(int handle);

KVSTORE_API int read_csman_int(int handle, unsigned int key, int *value);
KVSTORE_API int read_csman_uint(int handle, unsigned int key, unsigned int *value);
KVSTORE_API int read_csman_uc(int handle, unsigned int key, unsigned char *value);
KVSTORE_API int read_csman_us(int handle, unsigned int key, unsigned short *value);
/* Text of at most size-1 characters plus NUL. */
KVSTORE_API int read_csman_str_l(int handle, unsigned int key, char *buf, int size);
/* kind 4: text NUL-terminated within length; kind 1: exactly length raw bytes. */
KVSTORE_API int read_csman(int handle, unsigned int key, void *buf, int length, int kind);
/* Four bytes in network byte order. */
KVSTORE_API int read_csman_ipaddr(int handle, unsigned int key, void *addr4);
KVSTORE_API int read_csman_ipaddr2(int handle, unsigned int key, void *addr4);
/* Dotted-decimal text into a buffer of at least 16 bytes; the third argument is 0. */
KVSTORE_API int read_csman_ipaddr_str(int handle, unsigned int key, int zero, char *text);

KVSTORE_API int write_csman_int(int handle, unsigned int key, int value);
KVSTORE_API int write_csman_uint(int handle, unsigned int key, unsigned int value);
KVSTORE_API int write_csman_uc(int handle, unsigned int key, unsigned char value);
KVSTORE_API int write_csman_us(int handle, unsigned int key, unsigned short value);
KVSTORE_API int write_csman_str(int handle, unsigned int key, const char *text);
/* kind 1: length (> 0) raw bytes; kind 4: the text up to its NUL within length;
 * kind 0x100 with NULL and 0: clears the key (clearing a key that is not set succeeds). */
KVSTORE_API int write_csman(int handle, unsigned int key, const void *buf, int length, int kind);
/* addr is the address in network byte order, as in struct in_addr's s_addr. */
KVSTORE_API int write_csman_ipaddr2(int handle, unsigned int key, unsigned int addr);

/* The kind a stored key remembers, KVSTORE_KIND_NONE when missing, negative on a bad handle. */
KVSTORE_API int kvstore_kind_of(int handle, unsigned int key);

#ifdef __cplusplus
}
#endif

#endif
