// SMS text codec: the GSM 7-bit default alphabet and its extension table, septet packing of PDU user
// data, hexadecimal user-data text, and the UTF-8/16/32 converters the SMS service uses for UCS-2 texts.
//
// Everything here works on lengths that come from the modem or the host; no function reads past the
// source range or the hexadecimal text it is given.

#include "modemkit/smscodec.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace {

constexpr int kEscape = 27;
constexpr std::uint16_t kEuro = 0x20AC;

// Entries 0-127: the extension table, indexed by the septet that follows an escape.
// Entries 128-255: the default alphabet, indexed by septet value; the escape position holds 0.
constexpr std::array<std::uint16_t, 256> make_gsm_table() {
  std::array<std::uint16_t, 256> t{};
  t[0x0A] = 0x000C;  // form feed
  t[0x14] = '^';
  t[0x28] = '{';
  t[0x29] = '}';
  t[0x2F] = '\\';
  t[0x3C] = '[';
  t[0x3D] = '~';
  t[0x3E] = ']';
  t[0x40] = '|';
  t[0x65] = kEuro;

  constexpr std::uint16_t low[32] = {
      0x0040, 0x00A3, 0x0024, 0x00A5, 0x00E8, 0x00E9, 0x00F9, 0x00EC,  // @ £ $ ¥ è é ù ì
      0x00F2, 0x00C7, 0x000A, 0x00D8, 0x00F8, 0x000D, 0x00C5, 0x00E5,  // ò Ç LF Ø ø CR Å å
      0x0394, 0x005F, 0x03A6, 0x0393, 0x039B, 0x03A9, 0x03A0, 0x03A8,  // Δ _ Φ Γ Λ Ω Π Ψ
      0x03A3, 0x0398, 0x039E, 0x0000, 0x00C6, 0x00E6, 0x00DF, 0x00C9,  // Σ Θ Ξ ESC Æ æ ß É
  };
  for (int i = 0; i < 32; ++i) t[128 + i] = low[i];
  // 0x20-0x7F follow ASCII except for these positions.
  for (int i = 0x20; i < 0x80; ++i) t[128 + i] = static_cast<std::uint16_t>(i);
  t[128 + 0x24] = 0x00A4;  // ¤
  t[128 + 0x40] = 0x00A1;  // ¡
  t[128 + 0x5B] = 0x00C4;  // Ä
  t[128 + 0x5C] = 0x00D6;  // Ö
  t[128 + 0x5D] = 0x00D1;  // Ñ
  t[128 + 0x5E] = 0x00DC;  // Ü
  t[128 + 0x5F] = 0x00A7;  // section sign
  t[128 + 0x60] = 0x00BF;  // ¿
  t[128 + 0x7B] = 0x00E4;  // ä
  t[128 + 0x7C] = 0x00F6;  // ö
  t[128 + 0x7D] = 0x00F1;  // ñ
  t[128 + 0x7E] = 0x00FC;  // ü
  t[128 + 0x7F] = 0x00E0;  // à
  return t;
}

constexpr std::array<std::uint16_t, 256> kGsmTable = make_gsm_table();

constexpr std::uint16_t default_char(int septet) { return kGsmTable[128 + (septet & 0x7F)]; }
constexpr std::uint16_t extension_char(int septet) { return kGsmTable[septet & 0x7F]; }

// Extension septet of one of the nine characters that are sent as escape + septet; -1 for others.
int extension_septet(unsigned c) {
  switch (c) {
    case '[':
      return 0x3C;
    case '\\':
      return 0x2F;
    case ']':
      return 0x3E;
    case '^':
      return 0x14;
    case '{':
      return 0x28;
    case '|':
      return 0x40;
    case '}':
      return 0x29;
    case '~':
      return 0x3D;
    case kEuro:
      return 0x65;
    default:
      return -1;
  }
}

// The character an escape followed by `septet` stands for. A septet the extension table does not hold
// shows the default alphabet's character, and a second escape shows a space, as a receiving phone does;
// a 0 here would end the decoded text early.
std::uint16_t escaped_char(int septet) {
  const std::uint16_t c = extension_char(septet);
  if (c != 0) return c;
  if ((septet & 0x7F) == kEscape) return ' ';
  return default_char(septet);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;  // received user data is upper-case hexadecimal; anything else carries no bits
}

constexpr std::size_t kMaxHexChars = 280;
constexpr std::size_t kMaxOctets = kMaxHexChars / 2;
constexpr std::size_t kMaxDecoded = 256;

// Writes `c` as UTF-8 (every character of the tables is below U+0800 except the euro sign).
char *put_utf8(char *out, std::uint16_t c) {
  if (c < 0x80) {
    *out++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *out++ = static_cast<char>(0xC0 | (c >> 6));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out++ = static_cast<char>(0xE0 | (c >> 12));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// ---- UTF converters -------------------------------------------------------------------------------

constexpr sms_utf32_t kReplacement = 0xFFFD;
constexpr sms_utf32_t kMaxBmp = 0xFFFF;
constexpr sms_utf32_t kMaxUnicode = 0x10FFFF;
constexpr sms_utf32_t kHighFirst = 0xD800;
constexpr sms_utf32_t kHighLast = 0xDBFF;
constexpr sms_utf32_t kLowFirst = 0xDC00;
constexpr sms_utf32_t kLowLast = 0xDFFF;

constexpr bool is_high(sms_utf32_t c) { return c >= kHighFirst && c <= kHighLast; }
constexpr bool is_low(sms_utf32_t c) { return c >= kLowFirst && c <= kLowLast; }
constexpr bool is_surrogate(sms_utf32_t c) { return c >= kHighFirst && c <= kLowLast; }

// What a decoded UTF-8 sequence of 1..6 bytes has too much after its bytes were added with shifts.
constexpr sms_utf32_t kOffsetsFromUTF8[6] = {0x00000000UL, 0x00003080UL, 0x000E2080UL,
                                             0x03C82080UL, 0xFA082080UL, 0x82082080UL};
// Lead-byte marks of UTF-8 sequences of 1..4 bytes (index = length).
constexpr sms_utf8_t kFirstByteMark[5] = {0x00, 0x00, 0xC0, 0xE0, 0xF0};

// Legality of the `length` bytes at `s` (the caller has made sure they all lie in the source).
bool legal_utf8(const sms_utf8_t *s, int length) {
  if (length < 1 || length > 4) return false;
  const sms_utf8_t lead = s[0];
  for (int i = length - 1; i >= 2; --i)
    if (s[i] < 0x80 || s[i] > 0xBF) return false;
  if (length >= 2) {
    // The second byte is a continuation byte after every lead byte, 0xED and 0xF4 included: a
    // plain character there must not be swallowed into a made-up code point.
    const sms_utf8_t a = s[1];
    if (a < 0x80 || a > 0xBF) return false;
    switch (lead) {
      case 0xE0:
        if (a < 0xA0) return false;
        break;  // overlong 3-byte form
      case 0xED:
        if (a > 0x9F) return false;
        break;  // surrogates
      case 0xF0:
        if (a < 0x90) return false;
        break;  // overlong 4-byte form
      case 0xF4:
        if (a > 0x8F) return false;
        break;  // above U+10FFFF
      default:
        break;
    }
  }
  if (lead >= 0x80 && lead < 0xC2) return false;  // a continuation byte or an overlong 2-byte form
  if (lead > 0xF4) return false;
  return true;
}

int utf8_length(sms_utf32_t c) {
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  if (c < 0x10000) return 3;
  return 4;
}

// Writes `c` (at most U+10FFFF) as its `length` bytes at `t`.
void write_utf8(sms_utf8_t *t, sms_utf32_t c, int length) {
  for (int i = length - 1; i >= 1; --i) {
    t[i] = static_cast<sms_utf8_t>((c | 0x80) & 0xBF);
    c >>= 6;
  }
  t[0] = static_cast<sms_utf8_t>(c | kFirstByteMark[length]);
}

// Reads the next code point of UTF-16 text at *src (before `end`), pairing surrogates. On success
// *src is past the unit(s) read and OK is returned; otherwise *src is unchanged and the result says why.
sms_conversion_result_t read_utf16(const sms_utf16_t **src, const sms_utf16_t *end,
                                   sms_conversion_flags_t flags, sms_utf32_t *out) {
  const sms_utf16_t *s = *src;
  sms_utf32_t c = *s++;
  if (is_high(c)) {
    if (s >= end) return SMS_SOURCE_EXHAUSTED;
    const sms_utf32_t c2 = *s;
    if (is_low(c2)) {
      c = ((c - kHighFirst) << 10) + (c2 - kLowFirst) + 0x10000;
      ++s;
    } else if (flags == SMS_STRICT_CONVERSION) {
      return SMS_SOURCE_ILLEGAL;
    }
  } else if (flags == SMS_STRICT_CONVERSION && is_low(c)) {
    return SMS_SOURCE_ILLEGAL;
  }
  *src = s;
  *out = c;
  return SMS_CONVERSION_OK;
}

// Reads the next code point of UTF-8 text at *src (before `end`). On success *src is past the sequence.
sms_conversion_result_t read_utf8(const sms_utf8_t **src, const sms_utf8_t *end, sms_utf32_t *out) {
  const sms_utf8_t *s = *src;
  const int extra = trailingBytesForUTF8[*s];
  if (extra >= end - s) return SMS_SOURCE_EXHAUSTED;
  if (!legal_utf8(s, extra + 1)) return SMS_SOURCE_ILLEGAL;
  sms_utf32_t c = 0;
  for (int i = 0; i <= extra; ++i) {
    c <<= 6;
    c += *s++;
  }
  *out = c - kOffsetsFromUTF8[extra];
  *src = s;
  return SMS_CONVERSION_OK;
}

}  // namespace

extern "C" {

const char trailingBytesForUTF8[256] = {
    // 0x00-0xBF: single bytes and continuation bytes
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 0xC0-0xDF
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    // 0xE0-0xEF, 0xF0-0xF7, 0xF8-0xFB, 0xFC-0xFF
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};

int unichar_to_gsm7(int unichar) {
  if (unichar <= 0 || unichar > 0xFFFF) return -1;  // 0 is the escape position, not a character
  for (int septet = 0; septet < 128; ++septet)
    if (default_char(septet) == unichar) return septet;
  return -1;
}

int check_if_GSM_7bit_char(const unsigned short *codes, int count) {
  for (int i = 0; codes != nullptr && i < count; ++i)
    if (unichar_to_gsm7(codes[i]) < 0 && extension_septet(codes[i]) < 0) return 0;
  return 1;
}

int ASCII_to_GSM(const unsigned short *codes, int count, unsigned char *out) {
  if (out == nullptr) return 0;
  int n = 0;
  for (int i = 0; codes != nullptr && i < count; ++i) {
    const int septet = unichar_to_gsm7(codes[i]);
    if (septet >= 0) {
      out[n++] = static_cast<unsigned char>(septet);
      continue;
    }
    const int ext = extension_septet(codes[i]);
    if (ext >= 0) {
      out[n++] = kEscape;
      out[n++] = static_cast<unsigned char>(ext);
    }
  }
  out[n] = 0;
  return n;
}

int toPDU(const unsigned char *septets, int n, unsigned char *out) {
  if (septets == nullptr || out == nullptr || n <= 0) return 0;
  const int octets = n - n / 8;
  for (int i = 0; i < octets; ++i) out[i] = 0;
  // Septet k takes bits 7k..7k+6 of the stream, least significant bit first.
  for (int k = 0; k < n; ++k) {
    const unsigned v = septets[k] & 0x7Fu;
    const int bit = 7 * k;
    const int byte = bit / 8;
    const int shift = bit % 8;
    out[byte] = static_cast<unsigned char>(out[byte] | ((v << shift) & 0xFF));
    if (shift > 1) out[byte + 1] = static_cast<unsigned char>(out[byte + 1] | (v >> (8 - shift)));
  }
  return octets;
}

void toASCII(const char *hex, int n, char *out, int type) {
  if (out == nullptr) return;
  *out = '\0';
  if (hex == nullptr || n <= 0) return;

  std::array<unsigned char, kMaxOctets> octets{};
  std::size_t len = 0;
  while (len < kMaxHexChars && hex[len] != '\0') ++len;
  const std::size_t n_octets = len / 2;
  for (std::size_t i = 0; i < n_octets; ++i)
    octets[i] = static_cast<unsigned char>(hex_value(hex[2 * i]) << 4 | hex_value(hex[2 * i + 1]));

  // Only the septets the text holds are decoded, however many the message claims.
  std::size_t septets = static_cast<std::size_t>(n);
  if (septets > n_octets * 8 / 7) septets = n_octets * 8 / 7;

  // A concatenation header takes the first 7 (8-bit reference) or 8 (16-bit reference) septets. They
  // are skipped as septets, so header bits that happen to form an escape never swallow the first
  // character of the text.
  const std::size_t skip = type == 1 ? 7 : type == 2 ? 8 : 0;

  std::array<std::uint16_t, kMaxDecoded> text{};
  std::size_t chars = 0;
  bool escaped = false;
  for (std::size_t k = skip; k < septets && chars < text.size(); ++k) {
    const std::size_t bit = 7 * k;
    const std::size_t byte = bit / 8;
    const unsigned shift = bit % 8;
    unsigned v = octets[byte] >> shift;
    if (shift > 1) v |= static_cast<unsigned>(octets[byte + 1]) << (8 - shift);
    v &= 0x7F;
    if (escaped) {
      text[chars++] = escaped_char(static_cast<int>(v));
      escaped = false;
    } else if (v == kEscape) {
      escaped = true;
    } else {
      text[chars++] = default_char(static_cast<int>(v));
    }
  }

  char *p = out;
  for (std::size_t i = 0; i < chars; ++i) p = put_utf8(p, text[i]);
  *p = '\0';
}

sms_conversion_result_t ConvertUTF32toUTF16(const sms_utf32_t **source_start, const sms_utf32_t *source_end,
                                            sms_utf16_t **target_start, sms_utf16_t *target_end,
                                            sms_conversion_flags_t flags) {
  sms_conversion_result_t result = SMS_CONVERSION_OK;
  const sms_utf32_t *s = *source_start;
  sms_utf16_t *t = *target_start;
  while (s < source_end) {
    if (t >= target_end) {
      result = SMS_TARGET_EXHAUSTED;
      break;
    }
    const sms_utf32_t c = *s;
    if (c <= kMaxBmp) {
      if (is_surrogate(c)) {
        if (flags == SMS_STRICT_CONVERSION) {
          result = SMS_SOURCE_ILLEGAL;
          break;
        }
        *t++ = static_cast<sms_utf16_t>(kReplacement);
      } else {
        *t++ = static_cast<sms_utf16_t>(c);
      }
    } else if (c > kMaxUnicode) {
      // Strict conversion notes the fault and goes on without writing anything for it.
      if (flags == SMS_STRICT_CONVERSION)
        result = SMS_SOURCE_ILLEGAL;
      else
        *t++ = static_cast<sms_utf16_t>(kReplacement);
    } else {
      if (target_end - t < 2) {
        result = SMS_TARGET_EXHAUSTED;
        break;
      }
      *t++ = static_cast<sms_utf16_t>((c >> 10) + 0xD7C0);
      *t++ = static_cast<sms_utf16_t>(0xDC00 | (c & 0x3FF));
    }
    ++s;
  }
  *source_start = s;
  *target_start = t;
  return result;
}

sms_conversion_result_t ConvertUTF16toUTF32(const sms_utf16_t **source_start, const sms_utf16_t *source_end,
                                            sms_utf32_t **target_start, sms_utf32_t *target_end,
                                            sms_conversion_flags_t flags) {
  sms_conversion_result_t result = SMS_CONVERSION_OK;
  const sms_utf16_t *s = *source_start;
  sms_utf32_t *t = *target_start;
  while (s < source_end) {
    const sms_utf16_t *next = s;
    sms_utf32_t c = 0;
    result = read_utf16(&next, source_end, flags, &c);
    if (result != SMS_CONVERSION_OK) break;
    if (t >= target_end) {
      result = SMS_TARGET_EXHAUSTED;
      break;
    }
    *t++ = c;
    s = next;
  }
  *source_start = s;
  *target_start = t;
  return result;
}

sms_conversion_result_t ConvertUTF16toUTF8(const sms_utf16_t **source_start, const sms_utf16_t *source_end,
                                           sms_utf8_t **target_start, sms_utf8_t *target_end,
                                           sms_conversion_flags_t flags) {
  sms_conversion_result_t result = SMS_CONVERSION_OK;
  const sms_utf16_t *s = *source_start;
  sms_utf8_t *t = *target_start;
  while (s < source_end) {
    const sms_utf16_t *next = s;
    sms_utf32_t c = 0;
    result = read_utf16(&next, source_end, flags, &c);
    if (result != SMS_CONVERSION_OK) break;
    const int length = utf8_length(c);  // a code point read from UTF-16 is never above U+10FFFF
    if (target_end - t < length) {
      result = SMS_TARGET_EXHAUSTED;
      break;
    }
    write_utf8(t, c, length);
    t += length;
    s = next;
  }
  *source_start = s;
  *target_start = t;
  return result;
}

sms_conversion_result_t ConvertUTF8toUTF16(const sms_utf8_t **source_start, const sms_utf8_t *source_end,
                                           sms_utf16_t **target_start, sms_utf16_t *target_end,
                                           sms_conversion_flags_t flags) {
  sms_conversion_result_t result = SMS_CONVERSION_OK;
  const sms_utf8_t *s = *source_start;
  sms_utf16_t *t = *target_start;
  while (s < source_end) {
    const sms_utf8_t *next = s;
    sms_utf32_t c = 0;
    result = read_utf8(&next, source_end, &c);
    if (result != SMS_CONVERSION_OK) break;
    if (t >= target_end) {
      result = SMS_TARGET_EXHAUSTED;
      break;
    }
    if (c <= kMaxBmp) {
      if (is_surrogate(c)) {
        if (flags == SMS_STRICT_CONVERSION) {
          result = SMS_SOURCE_ILLEGAL;
          break;
        }
        *t++ = static_cast<sms_utf16_t>(kReplacement);
      } else {
        *t++ = static_cast<sms_utf16_t>(c);
      }
    } else if (c > kMaxUnicode) {
      if (flags == SMS_STRICT_CONVERSION) {
        result = SMS_SOURCE_ILLEGAL;
        break;
      }
      *t++ = static_cast<sms_utf16_t>(kReplacement);
    } else {
      if (target_end - t < 2) {
        result = SMS_TARGET_EXHAUSTED;
        break;
      }
      *t++ = static_cast<sms_utf16_t>((c >> 10) + 0xD7C0);
      *t++ = static_cast<sms_utf16_t>(0xDC00 | (c & 0x3FF));
    }
    s = next;
  }
  *source_start = s;
  *target_start = t;
  return result;
}

sms_conversion_result_t ConvertUTF32toUTF8(const sms_utf32_t **source_start, const sms_utf32_t *source_end,
                                           sms_utf8_t **target_start, sms_utf8_t *target_end,
                                           sms_conversion_flags_t flags) {
  sms_conversion_result_t result = SMS_CONVERSION_OK;
  const sms_utf32_t *s = *source_start;
  sms_utf8_t *t = *target_start;
  while (s < source_end) {
    sms_utf32_t c = *s;
    if (flags == SMS_STRICT_CONVERSION && is_surrogate(c)) {
      result = SMS_SOURCE_ILLEGAL;
      break;
    }
    bool illegal = false;
    if (c > kMaxUnicode) {
      // Written as U+FFFD and noted, in either mode, and the conversion goes on.
      c = kReplacement;
      illegal = true;
    }
    const int length = utf8_length(c);
    if (target_end - t < length) {
      result = SMS_TARGET_EXHAUSTED;
      break;
    }
    if (illegal) result = SMS_SOURCE_ILLEGAL;
    write_utf8(t, c, length);
    t += length;
    ++s;
  }
  *source_start = s;
  *target_start = t;
  return result;
}

sms_conversion_result_t ConvertUTF8toUTF32(const sms_utf8_t **source_start, const sms_utf8_t *source_end,
                                           sms_utf32_t **target_start, sms_utf32_t *target_end,
                                           sms_conversion_flags_t flags) {
  sms_conversion_result_t result = SMS_CONVERSION_OK;
  const sms_utf8_t *s = *source_start;
  sms_utf32_t *t = *target_start;
  while (s < source_end) {
    const sms_utf8_t *next = s;
    sms_utf32_t c = 0;
    result = read_utf8(&next, source_end, &c);
    if (result != SMS_CONVERSION_OK) break;
    if (t >= target_end) {
      result = SMS_TARGET_EXHAUSTED;
      break;
    }
    if (c <= kMaxUnicode) {
      if (is_surrogate(c)) {
        if (flags == SMS_STRICT_CONVERSION) {
          result = SMS_SOURCE_ILLEGAL;
          break;
        }
        *t++ = kReplacement;
      } else {
        *t++ = c;
      }
    } else {
      // Legal UTF-8 never decodes above U+10FFFF; kept for the rule's sake.
      result = SMS_SOURCE_ILLEGAL;
      *t++ = kReplacement;
    }
    s = next;
  }
  *source_start = s;
  *target_start = t;
  return result;
}

bool isLegalUTF8Sequence(const sms_utf8_t *source, const sms_utf8_t *source_end) {
  if (source == nullptr || source >= source_end) return false;
  const int length = trailingBytesForUTF8[*source] + 1;
  if (length > source_end - source) return false;
  return legal_utf8(source, length);
}

}  // extern "C"
