// The statistics daemon's readers of what the system and other programs write: /proc/net/dev, the
// `ifconfig | awk` alive list, an access-point agent's record, mpstat's output, /proc/stat, /proc/meminfo
// and the conntrack figures. Whatever the bytes, each stays within the text and its fixed tables, and
// every name it stores is terminated within its field.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "dashboard_netdev.h"

using namespace usagemond;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  static netdev_entry found[kNetdevMax];
  const netdev_parse_result n = parse_proc_net_dev(text, found);
  if (n.stored < 0 || n.stored > kNetdevMax) std::abort();
  for (int i = 0; i < n.stored; ++i)
    if (memchr(found[i].name, '\0', kIfNameSize) == nullptr) std::abort();

  static char alive[kNetdevMax][kIfNameSize];
  const alive_parse_result a = parse_alive_names(text, alive);
  if (a.stored < 0 || a.stored > kNetdevMax) std::abort();
  for (int i = 0; i < a.stored; ++i)
    if (memchr(alive[i], '\0', kIfNameSize) == nullptr) std::abort();

  ap_record rec{};
  const int values = parse_ap_record(text.substr(0, text.find('\n')), rec);
  if (values < 0 || values > 51) std::abort();

  cpu_line cpu{};
  (void)find_cpu_info(text, cpu);
  if (memchr(cpu.name, '\0', sizeof cpu.name) == nullptr) std::abort();
  (void)parse_mpstat(text);
  (void)parse_cpu_count(text);
  mem_detail mem{};
  (void)parse_mem_usage(text, 0, &mem);
  (void)parse_mem_usage(text, 1, nullptr);
  const size_t half = text.size() / 2;
  (void)netsession_percent(text.substr(0, half), text.substr(half));
  return 0;
}
