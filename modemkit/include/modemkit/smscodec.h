/*
 * SMS text codec: Unicode code points <-> GSM 7-bit default alphabet (with its extension table),
 * packed septets of PDU user data, hexadecimal PDU text, and UTF-8/UTF-16/UTF-32 conversions.
 * Nothing here keeps state; the host's SMS service calls these when it sends and receives messages.
 *
 * Compiles as C11 and as C++20.
 */
#ifndef MODEMKIT_SMSCODEC_H
#define MODEMKIT_SMSCODEC_H

#include <stdbool.h>

#include "modemkit/records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Units of the UTF converters. A UTF-32 unit is an unsigned long (64 bits on the router). */
typedef unsigned char sms_utf8_t;
typedef unsigned short sms_utf16_t;
typedef unsigned long sms_utf32_t;

/* Results of the UTF converters. */
typedef enum {
  SMS_CONVERSION_OK = 0,    /* the whole source was converted */
  SMS_SOURCE_EXHAUSTED = 1, /* a sequence is cut at the end of the source */
  SMS_TARGET_EXHAUSTED = 2, /* the next code point does not fit before the target end */
  SMS_SOURCE_ILLEGAL = 3    /* an illegal unit or sequence in the source */
} sms_conversion_result_t;

/* Strict conversion stops at illegal input; lenient conversion replaces it (U+FFFD) or passes it on. */
typedef enum { SMS_STRICT_CONVERSION = 0, SMS_LENIENT_CONVERSION = 1 } sms_conversion_flags_t;

/* Number of continuation bytes that follow a UTF-8 lead byte (0 for 0x00-0xBF ... 5 for 0xFC-0xFF). */
MODEMKIT_API extern const char trailingBytesForUTF8[256];

/* Septet 0-127 of the default alphabet whose character is `unichar` (the first such); -1 when none.
 * The escape septet (27) stands for no character, so code point 0 gives -1. */
MODEMKIT_API int unichar_to_gsm7(int unichar);

/* 1 when each of the `count` code points can be sent in the 7-bit alphabet (default alphabet or one of
 * [ \ ] ^ { | } ~ and the euro sign), else 0. */
MODEMKIT_API int check_if_GSM_7bit_char(const unsigned short *codes, int count);

/* Writes one septet value per byte for the `count` code points (an extension character as 27 and its
 * extension septet; a character of neither table is dropped), then a NUL. Returns the septet count.
 * `out` must hold 2 * count + 1 bytes. */
MODEMKIT_API int ASCII_to_GSM(const unsigned short *codes, int count, unsigned char *out);

/* Packs `n` septets (low 7 bits of each byte; nothing past septets[n-1] is read) into octets, least
 * significant bit first, the unused bits of the last octet 0. Returns the octet count, ceil(7n/8). */
MODEMKIT_API int toPDU(const unsigned char *septets, int n, unsigned char *out);

/* Decodes received user data: `hex` is upper-case hexadecimal text (at most 280 characters are read,
 * up to its NUL; any other character, lower-case digits included, counts as 0), `n` the septet count of
 * the message; type 1 and 2 skip the 7 or 8 septets of a concatenation header. An escape before a septet
 * the extension table lacks gives the default alphabet's character, two escapes a space. Writes the text as
 * NUL-terminated UTF-8 into `out` (at most 3 bytes per septet plus the NUL). Septets that the text does not
 * hold are not decoded. */
MODEMKIT_API void toASCII(const char *hex, int n, char *out, int type);

/* The converters advance *source_start and *target_start past what was converted. */
MODEMKIT_API sms_conversion_result_t ConvertUTF32toUTF16(const sms_utf32_t **source_start,
                                                         const sms_utf32_t *source_end,
                                                         sms_utf16_t **target_start, sms_utf16_t *target_end,
                                                         sms_conversion_flags_t flags);
MODEMKIT_API sms_conversion_result_t ConvertUTF16toUTF32(const sms_utf16_t **source_start,
                                                         const sms_utf16_t *source_end,
                                                         sms_utf32_t **target_start, sms_utf32_t *target_end,
                                                         sms_conversion_flags_t flags);
MODEMKIT_API sms_conversion_result_t ConvertUTF16toUTF8(const sms_utf16_t **source_start,
                                                        const sms_utf16_t *source_end,
                                                        sms_utf8_t **target_start, sms_utf8_t *target_end,
                                                        sms_conversion_flags_t flags);
MODEMKIT_API sms_conversion_result_t ConvertUTF8toUTF16(const sms_utf8_t **source_start,
                                                        const sms_utf8_t *source_end,
                                                        sms_utf16_t **target_start, sms_utf16_t *target_end,
                                                        sms_conversion_flags_t flags);
MODEMKIT_API sms_conversion_result_t ConvertUTF32toUTF8(const sms_utf32_t **source_start,
                                                        const sms_utf32_t *source_end,
                                                        sms_utf8_t **target_start, sms_utf8_t *target_end,
                                                        sms_conversion_flags_t flags);
MODEMKIT_API sms_conversion_result_t ConvertUTF8toUTF32(const sms_utf8_t **source_start,
                                                        const sms_utf8_t *source_end,
                                                        sms_utf32_t **target_start, sms_utf32_t *target_end,
                                                        sms_conversion_flags_t flags);

/* True when the UTF-8 sequence at `source` lies wholly before `source_end` and is legal (no overlong
 * form, no surrogate, nothing above U+10FFFF, at most 4 bytes). False for an empty range. */
MODEMKIT_API bool isLegalUTF8Sequence(const sms_utf8_t *source, const sms_utf8_t *source_end);

#ifdef __cplusplus
}
#endif

#endif
