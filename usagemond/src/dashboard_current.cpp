// current_traffic: the live overview while the web page shows it: every interface that is up with its
// counters and rates, CPU, memory and session load, and the port states the store holds.
#include "cellrouter/keys.h"
#include "dashboard_common.h"
#include "dashboard_monitors.h"

namespace usagemond {
namespace {

enum device_type { kEthernet = 0, kWirelessLan = 1, kWifi = 2, kCellular = 3 };

// One interface within a record. The counters are running byte totals and the rates are bytes per
// second; a rate stays 0 when there is no earlier entry to compare with.
struct ct_device {
  char name[kIfNameSize];
  int32_t type;
  uint64_t rx, tx, rx_rate, tx_rate;
};

// One complete reading. The devices are packed from the front and end at the first empty name, or
// at kNetdevMax when the array is full. In port_eth a -1 marks the slots beyond the port count.
struct ct_record {
  int64_t time;
  ct_device dev[kNetdevMax];
  cpu_snapshot cpu;
  int32_t memory, sessions;
  int32_t port_eth[16], port_3g[16], port_use3g[16];
  int32_t wifi2g, wifi5g, power;
};

struct ct_buffer {
  ring<ct_record, 10> r;
};

ct_buffer* g_buf = nullptr;
int g_calls = 3;  // so the first viewed call samples at once

constexpr unsigned kPortCount = 0x8000F360;
constexpr unsigned kPortEth = 0x80010020;
constexpr unsigned kPort3g = CSID_PORT_3G;
constexpr unsigned kPortUse3g = CSID_PORT_USE3G;
constexpr unsigned kPortWifi2g = 0x10010;
constexpr unsigned kPortWifi5g = 0x10018;
constexpr unsigned kPortPower = 0x803B0011;

// Judged by the start of the name alone: "ra0" is a wireless LAN and "usbnet1" is cellular.
// Whatever matches no prefix counts as Ethernet, bridges and bonds included.
int32_t type_of(const char* name) {
  std::string_view n(name);
  if (n.starts_with("ra")) return kWirelessLan;
  if (n.starts_with("usbnet")) return kCellular;
  if (n.starts_with("apcl")) return kWifi;
  return kEthernet;
}

const char* type_word(int32_t t) {
  switch (t) {
    case kCellular:
      return "Cellular";
    case kWifi:
      return "WiFi";
    case kWirelessLan:
      return "Wireless LAN";
    default:
      return "Ethernet";
  }
}

// Rate against the previous record's entry of the same interface; a counter that went backwards (the
// interface was recreated) gives 0.
uint64_t rate(uint64_t now, uint64_t before, int64_t secs) {
  // secs must be at least 1, which sample checks before it calls. Going from 2000 to 5000 bytes in
  // 3 seconds gives 1000.
  return now >= before ? (now - before) / static_cast<uint64_t>(secs) : 0;
}

// Matches by name and not by position, because an interface that comes or goes shifts the places
// of those after it.
const ct_device* find_dev(const ct_record& rec, const char* name) {
  for (int i = 0; i < kNetdevMax && rec.dev[i].name[0] != '\0'; ++i)
    if (std::strcmp(rec.dev[i].name, name) == 0) return &rec.dev[i];
  return nullptr;
}

// Writes the newest record as the seconds document of instance 0. The argument is ignored; it is
// there to fit the write_sec slot of the operations table.
int write_doc(int) {
  if (g_buf == nullptr || g_buf->r.count() == 0) return 0;
  const ct_record& x = g_buf->r.newest();
  doc_paths p =
      make_paths("/tmp/dashboard/current_traffic_%s_0_tmp.xml", "/tmp/dashboard/current_traffic_%s_0.xml",
                 "/usr/www/current_traffic_%s_0.xml", kSec, 0);
  doc_writer w{"dashboard_current", "write_sec", kOpenMsg};
  int fd = doc_open(p, w);
  if (fd < 0) return 0;
  doc_begin(fd);
  for (int i = 0; i < kNetdevMax && x.dev[i].name[0] != '\0'; ++i) {
    const ct_device& d = x.dev[i];
    char esc[kIfNameSize * 6];
    xml_escape(d.name, esc, sizeof esc);
    dh_printf(fd, " <item name=\"device_%d\">%s</item>\n", i, esc);
    dh_printf(fd, " <item name=\"type_%d\">%s</item>\n", i, type_word(d.type));
    dh_printf(fd, " <item name=\"tx_%d\">%llu</item>\n", i, static_cast<unsigned long long>(d.tx));
    dh_printf(fd, " <item name=\"rx_%d\">%llu</item>\n", i, static_cast<unsigned long long>(d.rx));
    dh_printf(fd, " <item name=\"txrate_%d\">%llu</item>\n", i, static_cast<unsigned long long>(d.tx_rate));
    dh_printf(fd, " <item name=\"rxrate_%d\">%llu</item>\n", i, static_cast<unsigned long long>(d.rx_rate));
  }
  // CPU, memory and sessions in one element. The CPU figure is -1 until the query thread has
  // delivered a measurement.
  dh_printf(fd, " <usage>%d|%d|%d</usage>\n", x.cpu.all, x.memory, x.sessions);
  for (int j = 0; j < 16 && x.port_eth[j] != -1; ++j)
    dh_printf(fd, "  <port_eth%d>%d</port_eth%d>\n", j + 1, x.port_eth[j], j + 1);
  for (int k = 0; k < 16; ++k) dh_printf(fd, "  <port_3g%d>%d</port_3g%d>\n", k + 1, x.port_3g[k], k + 1);
  for (int k = 0; k < 16; ++k)
    dh_printf(fd, "  <port_use3g%d>%d</port_use3g%d>\n", k + 1, x.port_use3g[k], k + 1);
  dh_printf(fd, "  <port_wifi2g>%d</port_wifi2g>\n", x.wifi2g);
  dh_printf(fd, "  <port_wifi5g>%d</port_wifi5g>\n", x.wifi5g);
  dh_printf(fd, "  <port_power>%d</port_power>\n", x.power);
  doc_finish(fd, p, w, true);
  return 1;
}

void sample(int handle) {
  // Kept out of the stack (a record is over 4 KiB) and reused; the push copies it into the ring.
  static ct_record x;
  std::memset(static_cast<void*>(&x), 0, sizeof x);
  int n = 0;
  const netdev_entry* e = nullptr;
  for (int i = netdev_lookup(0, "*", &e); i >= 0 && n < kNetdevMax; i = netdev_lookup(i + 1, "*", &e)) {
    if (!netdev_is_alive(e->name)) continue;
    ct_device& d = x.dev[n++];
    std::memcpy(d.name, e->name, sizeof d.name);
    d.rx = rx_of(*e);
    d.tx = tx_of(*e);
    d.type = type_of(d.name);
  }
  x.time = pass_time();
  if (g_buf->r.count() > 0) {
    const ct_record& prev = g_buf->r.newest();
    int64_t secs = x.time - prev.time;
    if (secs >= 1) {
      for (int i = 0; i < n; ++i) {
        const ct_device* p = find_dev(prev, x.dev[i].name);
        if (p == nullptr) continue;
        x.dev[i].rx_rate = rate(x.dev[i].rx, p->rx, secs);
        x.dev[i].tx_rate = rate(x.dev[i].tx, p->tx, secs);
      }
    }
  }
  x.cpu = cpu_snapshot_copy();
  x.memory = static_cast<int32_t>(get_mem_usage(1));
  x.sessions = get_netsession_usage();
  int ports = store_int(handle, kPortCount);
  ports = ports < 0 ? 0 : ports > 16 ? 16 : ports;
  for (int j = 0; j < 16; ++j)
    x.port_eth[j] = j < ports ? store_int(handle, kPortEth + static_cast<unsigned>(j)) : -1;
  for (int k = 0; k < 16; ++k) {
    x.port_3g[k] = store_int(handle, kPort3g + static_cast<unsigned>(k));
    x.port_use3g[k] = store_int(handle, kPortUse3g + static_cast<unsigned>(k));
  }
  x.wifi2g = store_int(handle, kPortWifi2g);
  x.wifi5g = store_int(handle, kPortWifi5g);
  x.power = store_int(handle, kPortPower);
  ring_push(g_buf->r, x);
  write_doc(0);
}

int loop(int handle, int view) {
  if (g_buf == nullptr) return 0;
  // Having no viewer is no failure, so this returns 1 and dashboard_loop logs nothing. g_calls
  // stands still meanwhile.
  if (view <= 0) return 1;
  // Samples on every third viewed call: after a sample the counter goes to 1 and 2, which return
  // here, and 3 samples again.
  if (++g_calls <= 2) return 1;
  g_calls = 0;
  sample(handle);
  return 1;
}

int init(int handle) {
  // An existing buffer is kept together with its records, unlike in buffer_alloc, which would zero
  // it.
  if (g_buf == nullptr) {
    g_buf = static_cast<ct_buffer*>(std::calloc(1, sizeof(ct_buffer)));
    if (g_buf == nullptr) {
      DH_WARN("init_current_traffic", "malloc fail,size(%lu)", static_cast<unsigned long>(sizeof(ct_buffer)));
      return 0;
    }
  }
  // Called as if viewed; on the first init g_calls is 3, so this samples and writes the document
  // straight away.
  loop(handle, 1);
  return 1;
}

int term(int) {
  buffer_free(g_buf);
  remove_by_prefix("current_traffic", nullptr);
  return 1;
}

}  // namespace

const monitor_ops current_traffic_ops{init,    nullptr, term,    loop,    write_doc,
                                      nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace usagemond
