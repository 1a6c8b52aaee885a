// The configuration store as vlan reads and writes it: missing values read as zero or empty text, and
// the loader's write-backs happen only when the stored value differs.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "cmdrunner.h"
#include "keys.h"
#include "kvstore.h"
#include "support/handles.h"
#include "vlan.h"

// Every command line of the program, with the calling function's name and line for the trace. The
// result is the command's; a packet filter or interface tool that is not there is named once a run
// (what the run would have made with it is left out).
#define VLAN_FIRST_(first, ...) first
#define VLAN_RUN(source, ...)                                                         \
  ::vlan::ran(::_exec_cmd(::support::tid(), source, __func__, __LINE__, __VA_ARGS__), \
              VLAN_FIRST_(__VA_ARGS__, 0))

namespace vlan {

inline constexpr const char* kSrcMain = "vlan/vlanmain";
inline constexpr const char* kSrcSetting = "vlan/vlansetting";
inline constexpr const char* kSrcAction = "vlan/vlanaction";

inline unsigned get_uint(const vlan_ctx& ctx, unsigned key) {
  unsigned v = 0;
  read_csman_uint(ctx.store, key, &v);
  return v;
}
inline int get_int(const vlan_ctx& ctx, unsigned key) {
  int v = 0;
  read_csman_int(ctx.store, key, &v);
  return v;
}
inline unsigned get_u8(const vlan_ctx& ctx, unsigned key) {
  unsigned char v = 0;
  read_csman_uc(ctx.store, key, &v);
  return v;
}
// Text of at most size - 1 characters; false (and empty text) when the key cannot be read or holds a
// longer text: a name cut to fit would name something else.
inline bool get_text(const vlan_ctx& ctx, unsigned key, char* buf, int size) {
  char whole[256];
  buf[0] = '\0';
  if (read_csman(ctx.store, key, whole, sizeof whole, CSM_KIND_STR) < 0) return false;
  whole[sizeof whole - 1] = '\0';
  const size_t n = std::strlen(whole);
  if (n >= static_cast<size_t>(size)) {
    vlan_warn("text at %#x is longer than %d characters: not used", key, size - 1);
    return false;
  }
  std::memcpy(buf, whole, n + 1);
  return true;
}
// A MAC address: true only when the key holds six bytes and one of them is not zero.
inline bool get_mac(const vlan_ctx& ctx, unsigned key, std::uint8_t mac[6]) {
  std::uint8_t m[6] = {};
  if (read_csman(ctx.store, key, m, 6, CSM_KIND_RAW) < 0) return false;
  bool any = false;
  for (std::uint8_t b : m) any = any || b != 0;
  if (!any) return false;
  std::memcpy(mac, m, 6);
  return true;
}
// An IPv4 address in host byte order, 0 when missing.
inline std::uint32_t get_ipv4(const vlan_ctx& ctx, unsigned key) {
  std::uint8_t a[4] = {};
  read_csman_ipaddr(ctx.store, key, a);
  return (std::uint32_t{a[0]} << 24) | (std::uint32_t{a[1]} << 16) | (std::uint32_t{a[2]} << 8) | a[3];
}
inline void put_uint_if_differs(const vlan_ctx& ctx, unsigned key, unsigned value) {
  unsigned old = 0;
  if (read_csman_uint(ctx.store, key, &old) < 0 || old != value) write_csman_uint(ctx.store, key, value);
}
inline void put_u8_if_differs(const vlan_ctx& ctx, unsigned key, unsigned char value) {
  unsigned char old = 0;
  if (read_csman_uc(ctx.store, key, &old) < 0 || old != value) write_csman_uc(ctx.store, key, value);
}
inline void put_text(const vlan_ctx& ctx, unsigned key, const char* text) {
  write_csman_str(ctx.store, key, text);
}

// printf into a std::string (command and undo texts), whole whatever its length.
std::string strf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The result of a command whose text begins as fmt does: when it is 127 (not found) and the first word
// is one of the tools vlan installs with, a warning names the tool, once a run.
int ran(int result, const char* fmt);

inline bool mac_is_zero(const std::uint8_t* mac) {
  for (int i = 0; i < 6; ++i)
    if (mac[i]) return false;
  return true;
}

}  // namespace vlan
