#include "jason.h"

#include <cstring>

#include "cellrouter/keys.h"
#include "kvstore.h"
#include "signals.h"

namespace acsdoc {

namespace {

constexpr unsigned kChangeIndexBase = 0x800150FF;  // + n, n = 1..16
constexpr int kIfNameSize = 32;
constexpr int kEntries = 16;
constexpr int kOneConnection = 99;

void put(FILE* f, std::string_view piece) { std::fwrite(piece.data(), 1, piece.size(), f); }

int read_int(int h, unsigned key) {
  int v = 0;
  read_csman_int(h, key, &v);  // a key that cannot be read stays 0: written as disabled
  return v;
}

std::string read_if_name(int h) {
  char buf[kIfNameSize];
  std::memset(buf, 0, sizeof buf);
  read_csman(h, CSID_MAIN_WAN_IFNAME, buf, kIfNameSize, CSM_KIND_STR);
  buf[kIfNameSize - 1] = '\0';
  return buf;
}

}  // namespace

bool write_jason(FILE* conf_fp, int csman_fd) {
  FILE* f = conf_fp;
  put(f, "{\n");
  const int localwan_enable = read_int(csman_fd, CSID_LOCAL_WAN_ENABLE);
  put(f,
      localwan_enable != 0 ? "\t\"WANDeviceNumberOfEntries\": 1,\n" : "\t\"WANDeviceNumberOfEntries\": 0,\n");
  put(f, "\t\"wan\": {\n");
  for (int n = 1; n <= kEntries; ++n) {
    take_pending_stop();
    std::fprintf(f, "\t\"%d\": {\n", n);
    const int change_index = read_int(csman_fd, kChangeIndexBase + static_cast<unsigned>(n));
    put(f, change_index == kOneConnection ? "\t\t\"WANConnectionNumberOfEntries\": 1,\n"
                                          : "\t\t\"WANConnectionNumberOfEntries\": 0,\n");
    put(f, "\t\t\"WANConnectionDevice\": {\n");
    std::fprintf(f, "\t\t\t\"%d\": {\n", n);

    const int local_wantype = read_int(csman_fd, CSID_MAIN_WAN_TYPE);
    if ((local_wantype & ~0x20) == 0x40 || local_wantype == 0x80) {
      put(f, "\t\t\t\t\"pppConnectionNumberOfEntries\": 1,\n");
      put(f, "\t\t\t\t\"ppp\": {\n");
      std::fprintf(f, "\t\t\t\t\t\"%d\": {\n", n);
      put(f, "\t\t\t\t\t\t\"Enable\": true,\n");
      std::fprintf(f, "\t\t\t\t\t\t\"InterfaceName\": \"%s\"\n", json_escape(read_if_name(csman_fd)).c_str());
    } else {
      put(f, "\t\t\t\t\"pppConnectionNumberOfEntries\": 0,\n");
      put(f, "\t\t\t\t\"ppp\": {\n");
      std::fprintf(f, "\t\t\t\t\t\"%d\": {\n", n);
      put(f, "\t\t\t\t\t\t\"Enable\": false,\n");
      put(f, "\t\t\t\t\t\t\"InterfaceName\": \"\"\n");
    }
    put(f, "\t\t\t\t\t}\n");
    put(f, "\t\t\t\t},\n");

    put(f, "\t\t\t\t\"ipConnectionNumberOfEntries\": 1,\n");
    put(f, "\t\t\t\t\"ip\": {\n");
    std::fprintf(f, "\t\t\t\t\t\"%d\": {\n", n);
    const bool ip_enabled = (local_wantype == 0 && localwan_enable != 0) || local_wantype == 0x20;
    if (ip_enabled) {
      put(f, "\t\t\t\t\t\t\"Enable\": true,\n");
      std::fprintf(f, "\t\t\t\t\t\t\"InterfaceName\": \"%s\"\n", json_escape(read_if_name(csman_fd)).c_str());
    } else {
      put(f, "\t\t\t\t\t\t\"Enable\": false,\n");
      put(f, "\t\t\t\t\t\t\"InterfaceName\": \"\"\n");
    }
    put(f, "\t\t\t\t\t}\n");
    put(f, "\t\t\t\t}\n");
    put(f, "\t\t\t}\n");
    put(f, "\t\t}\n");
    if (n < kEntries) put(f, "\t},\n");
  }
  put(f, "\t}\n");
  put(f, "\t}\n");
  put(f, "}\n");
  return std::ferror(f) == 0;
}

}  // namespace acsdoc
