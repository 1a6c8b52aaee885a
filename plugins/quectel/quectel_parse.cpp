#include "quectel_parse.h"

#include <stddef.h>
#include <stdint.h>

namespace plugin::band {

namespace {

// Hex digits from the start of `s` into `out` (saturating, as the C library's conversion does); the
// number of characters used, 0 when there is no digit.
size_t read_hex(std::string_view s, uint64_t &out) {
  uint64_t v = 0;
  size_t i = 0;
  bool saturated = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    unsigned d;
    if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      d = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      d = static_cast<unsigned>(c - 'A' + 10);
    } else {
      break;
    }
    if (v > (UINT64_MAX >> 4)) saturated = true;
    v = (v << 4) | d;
  }
  out = saturated ? UINT64_MAX : v;
  return i;
}

}  // namespace

current_masks parse_quectel_band(std::string_view answer) {
  static constexpr std::string_view kHead = "+QCFG: \"band\",0x";
  current_masks c;
  const size_t at = answer.find(kHead);
  if (at == std::string_view::npos) return c;
  std::string_view rest = answer.substr(at + kHead.size());
  uint64_t gw = 0;
  const size_t n = read_hex(rest, gw);
  if (n == 0) return c;
  c.gw = gw;
  rest.remove_prefix(n);
  static constexpr std::string_view kNext = ",0x";
  if (rest.substr(0, kNext.size()) == kNext) {
    uint64_t lte = 0;
    if (read_hex(rest.substr(kNext.size()), lte) > 0) c.lte = lte;
  }
  return c;
}

}  // namespace plugin::band
