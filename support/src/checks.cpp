/*
 * Decides whether outside text is exactly a name, number, address, port or path of the strict form
 * asked for. Names and paths rest on one character test, while addresses and ports rest on the
 * decimal reader, so its refusal of signs, blanks and leading zeros holds for them too. No state
 * is kept between calls, and a parser writes its results only after the whole text has passed.
 */
#include "support/checks.h"

#include <cstdio>

namespace support {

namespace {

bool name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == ':' || c == '-';
}

bool digit(char c) { return c >= '0' && c <= '9'; }

// "." and ".." are made of allowed characters, so they have to be refused by name.
bool plain_name(std::string_view s, std::size_t max) {
  if (s.empty() || s.size() > max || s.front() == '-' || s == "." || s == "..") return false;
  for (char c : s)
    if (!name_char(c)) return false;
  return true;
}

}  // namespace

bool is_ifname(std::string_view s) { return plain_name(s, kMaxIfName); }
bool is_bridge_name(std::string_view s) { return is_ifname(s); }
bool is_plain_name(std::string_view s) { return plain_name(s, kMaxName); }

bool parse_decimal(std::string_view s, unsigned long long max, unsigned long long* value) {
  // 20 digits hold every 64-bit number; more can only overflow.
  if (s.empty() || s.size() > 20) return false;
  if (s.size() > 1 && s.front() == '0') return false;
  unsigned long long v = 0;
  for (char c : s) {
    if (!digit(c)) return false;
    unsigned d = static_cast<unsigned>(c - '0');
    // Tests v * 10 + d before computing it, because unsigned overflow wraps silently. With v at
    // 1844674407370955161, a last digit of 5 gives exactly 2^64 - 1 and passes, while a 6 is
    // refused.
    if (v > (~0ull - d) / 10) return false;
    v = v * 10 + d;
  }
  if (v > max) return false;
  if (value != nullptr) *value = v;
  return true;
}

bool parse_ipv4(std::string_view s, std::uint32_t* addr) {
  std::uint32_t a = 0;
  for (int part = 0; part < 4; ++part) {
    // The last part takes all that is left, so a fifth number or trailing text lands in it and
    // fails there.
    std::size_t end = part < 3 ? s.find('.') : s.size();
    if (end == std::string_view::npos || end == 0 || end > 3) return false;
    unsigned long long v = 0;
    if (!parse_decimal(s.substr(0, end), 255, &v)) return false;
    a = (a << 8) | static_cast<std::uint32_t>(v);
    s.remove_prefix(part < 3 ? end + 1 : end);
  }
  if (!s.empty()) return false;
  if (addr != nullptr) *addr = a;
  return true;
}

bool parse_netmask(std::string_view s, int* prefix) {
  std::uint32_t m = 0;
  if (!parse_ipv4(s, &m)) return false;
  // Contiguous ones from the top: the complement plus one is a power of two (or zero for all ones).
  std::uint32_t inv = ~m;
  if ((inv & (inv + 1)) != 0) return false;
  if (prefix != nullptr) {
    int n = 0;
    for (std::uint32_t b = 0x80000000u; b != 0 && (m & b) != 0; b >>= 1) ++n;
    *prefix = n;
  }
  return true;
}

bool parse_ipv4_range(std::string_view s, std::uint32_t* first, std::uint32_t* last) {
  std::size_t dash = s.find('-');
  if (dash == std::string_view::npos) return false;
  std::uint32_t a = 0, b = 0;
  if (!parse_ipv4(s.substr(0, dash), &a) || !parse_ipv4(s.substr(dash + 1), &b) || a > b) return false;
  if (first != nullptr) *first = a;
  if (last != nullptr) *last = b;
  return true;
}

void format_ipv4(std::uint32_t addr, char* buf) {
  std::snprintf(buf, 16, "%u.%u.%u.%u", (addr >> 24) & 0xFF, (addr >> 16) & 0xFF, (addr >> 8) & 0xFF,
                addr & 0xFF);
}

bool parse_port(std::string_view s, int* port) {
  unsigned long long v = 0;
  if (!parse_decimal(s, 65535, &v) || v == 0) return false;
  if (port != nullptr) *port = static_cast<int>(v);
  return true;
}

bool is_port_range(std::string_view s) {
  std::size_t colon = s.find(':');
  if (colon == std::string_view::npos) return parse_port(s);
  int a = 0, b = 0;
  return parse_port(s.substr(0, colon), &a) && parse_port(s.substr(colon + 1), &b) && a <= b;
}

bool is_plain_path(std::string_view s) {
  if (s.size() < 2 || s.size() > kMaxPath || s.front() != '/' || s.back() == '/') return false;
  s.remove_prefix(1);
  while (!s.empty()) {
    std::size_t slash = s.find('/');
    std::string_view comp = s.substr(0, slash);
    if (comp.empty() || comp == "." || comp == "..") return false;
    for (char c : comp)
      if (!name_char(c) && c != '+') return false;
    if (slash == std::string_view::npos) break;
    s.remove_prefix(slash + 1);
  }
  return true;
}

bool is_path_under(std::string_view s, std::string_view dir) {
  if (!is_plain_path(s) || !is_plain_path(dir)) return false;
  // The length test keeps s[dir.size()] in range and demands something after the slash; the slash
  // test keeps /devices/x from counting as under /dev.
  return s.size() > dir.size() + 1 && s.substr(0, dir.size()) == dir && s[dir.size()] == '/';
}

}  // namespace support
