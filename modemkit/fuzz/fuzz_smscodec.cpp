// The SMS codec on received user data: the input's first byte picks the header type and the septet
// count, the rest is the hexadecimal text as the modem reports it. The decoded text must stay within
// its 481-byte room and be well-formed UTF-8; the UTF-8 checker and converters must stay within their
// ranges whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "modemkit/smscodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int type = data[0] & 3;
  const int n = static_cast<int>(data[0] >> 2) * 3;  // 0..189 septets asked
  std::vector<char> hex(data + 1, data + size);
  hex.push_back('\0');
  constexpr size_t kOut = 160 * 3 + 1;
  std::vector<char> out(kOut, 0x7F);
  toASCII(hex.data(), n, out.data(), type);
  const size_t len = strnlen(out.data(), kOut);
  if (len >= kOut) std::abort();
  const auto* s = reinterpret_cast<const sms_utf8_t*>(out.data());
  const auto* end = s + len;
  while (s < end) {
    if (!isLegalUTF8Sequence(s, end)) std::abort();
    s += trailingBytesForUTF8[*s] + 1;
  }

  // The raw bytes as UTF-8 into UTF-16 and UTF-32 targets of a size the input cannot predict.
  const auto* src = reinterpret_cast<const sms_utf8_t*>(data + 1);
  const size_t room = data[0] % 64;
  std::vector<sms_utf16_t> u16(room);
  const sms_utf8_t* p = src;
  sms_utf16_t* t = u16.data();
  ConvertUTF8toUTF16(&p, src + (size - 1), &t, u16.data() + room, SMS_LENIENT_CONVERSION);
  if (p < src || p > src + (size - 1) || t < u16.data() || t > u16.data() + room) std::abort();
  std::vector<sms_utf32_t> u32(room);
  p = src;
  sms_utf32_t* t32 = u32.data();
  ConvertUTF8toUTF32(&p, src + (size - 1), &t32, u32.data() + room, SMS_STRICT_CONVERSION);
  if (p < src || p > src + (size - 1) || t32 < u32.data() || t32 > u32.data() + room) std::abort();
  return 0;
}
