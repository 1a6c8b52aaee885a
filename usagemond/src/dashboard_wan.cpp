// wan_traffic: traffic of up to four WAN slots, whose interfaces the WAN scripts publish in the store.
#include "cellrouter/keys.h"
#include "dashboard_common.h"
#include "dashboard_monitors.h"
#include "support/checks.h"

namespace usagemond {
namespace {

// Samples the transmit and receive figures of up to four named interfaces and keeps them as a
// history that is published as XML and exported as CSV. init allocates the buffer, resolves the
// slot names and writes the first documents; check refreshes the names; loop turns the interface
// table into one sample and hands it to history_step with write_res as the callback. They share
// g_buf, and while it is null check, loop, the writers and the export return 0.
struct wan_sample {
  int64_t time;
  uint64_t tx[4], rx[4], txrx[4];
};

// An empty name marks a slot as unused. Names belong to the buffer and not to a sample, so a
// changed name also applies to the slot's older samples.
struct wan_buffer {
  history<wan_sample, 120> h;
  char name[4][kIfNameSize];
};

wan_buffer* g_buf = nullptr;

constexpr unsigned kWanKind = CSID_WAN_SLOT;
constexpr unsigned kMainWanName = CSID_MAIN_WAN_IFNAME;
// Kinds count from 1, so kind 1 gives CSID_WAN_IFNAME itself and kind 16 the key 15 above it.
constexpr unsigned kWanNameBase = CSID_WAN_IFNAME - 1;

const doc_set kDocs{"dashboard_wan", "/tmp/dashboard/wan_traffic_%s_tmp.xml",
                    "/tmp/dashboard/wan_traffic_%s_0.xml", "/usr/www/wan_traffic_%s_0.xml", 72};

// Reads slot s's interface name into `out`; false when the slot's kind names no interface. A name that
// is not an interface name is taken as unset.
bool read_slot(int handle, int s, char (&out)[kIfNameSize]) {
  int kind = store_int(handle, kWanKind + static_cast<unsigned>(s));
  unsigned key;
  if (kind == 99)
    key = kMainWanName;
  else if (kind >= 1 && kind <= 16)
    key = kWanNameBase + static_cast<unsigned>(kind);
  else
    return false;
  char name[kIfNameSize];
  store_str(handle, key, name, sizeof name);
  if (name[0] != '\0' && !support::is_ifname(name)) {
    DH_WARN("get_wan_name", "WAN%d: not an interface name, ignored", s);
    name[0] = '\0';
  }
  // An empty or rejected name is copied too, with a true result, so it clears the caller's earlier
  // name; only the false return above leaves `out` untouched.
  std::memcpy(out, name, sizeof name);
  return true;
}

int write_res(int res) {
  if (g_buf == nullptr) return 0;
  return publish(g_buf->h, res, kDocs, 0, no_head, [](int fd, const wan_sample& x) {
    for (int k = 0; k < 4; ++k) {
      // Slots count from 0 but elements from 1: slot 0 is written as wan1_tx, wan1_rx and
      // wan1_txrx.
      if (g_buf->name[k][0] == '\0') continue;
      dh_printf(fd, "    <wan%d_tx>%llu</wan%d_tx>\n", k + 1, static_cast<unsigned long long>(x.tx[k]),
                k + 1);
      dh_printf(fd, "    <wan%d_rx>%llu</wan%d_rx>\n", k + 1, static_cast<unsigned long long>(x.rx[k]),
                k + 1);
      dh_printf(fd, "    <wan%d_txrx>%llu</wan%d_txrx>\n", k + 1, static_cast<unsigned long long>(x.txrx[k]),
                k + 1);
    }
  });
}

int write_sec(int) { return write_res(kSec); }
int write_min(int) { return write_res(kMin); }
int write_hour(int) { return write_res(kHour); }

int init(int handle) {
  if (buffer_alloc(g_buf, "init_wan_traffic") == nullptr) return 0;
  history_reset(g_buf->h, pass_time());
  for (int s = 0; s < 4; ++s) {
    // A false result leaves the name as it was, so it is emptied here to mark the slot unused.
    if (!read_slot(handle, s, g_buf->name[s])) g_buf->name[s][0] = '\0';
    if (g_buf->name[s][0] != '\0') DH_LOG("init_wan_traffic", "Add WAN%d:(%s)", s, g_buf->name[s]);
  }
  for (int r = kSec; r <= kHour; ++r) write_res(r);
  write_start_code(handle, 3);
  return 1;
}

int check(int handle) {
  if (g_buf == nullptr) {
    DH_WARN("check_wan_traffic", "can't do check function");
    return 0;
  }
  for (int s = 0; s < 4; ++s) read_slot(handle, s, g_buf->name[s]);  // an unused kind keeps its name
  return 1;
}

int term(int) {
  buffer_free(g_buf);
  remove_by_prefix("wan_traffic", nullptr);
  return 1;
}

int loop(int, int view) {
  if (g_buf == nullptr) return 0;
  wan_sample x{};
  int filled = 0;
  for (int s = 0; s < 4; ++s) {
    const char* name = g_buf->name[s];
    if (name[0] == '\0') continue;
    const netdev_entry* e = nullptr;
    if (!netdev_is_alive(name)) {
      DH_LOG("get_wan_traffic_item", "%s is dead", name);
    } else if ((e = netdev_find(name)) == nullptr) {
      DH_LOG("get_wan_traffic_item", "can not find netdev(%s)", name);
    } else {
      x.tx[s] = tx_of(*e);
      x.rx[s] = rx_of(*e);
      x.txrx[s] = x.tx[s] + x.rx[s];
      ++filled;
    }
  }
  // One slot read is enough for a sample: with slots 0 and 2 named and slot 2 dead, filled is 1
  // and slot 2 keeps the zeros from x{}. With none read, the history is not stepped.
  if (filled == 0) return 0;
  x.time = pass_time();
  return history_step(
      g_buf->h, x, view > 0, step_names{"dashboard_wan", "loop_wan_traffic"},
      [] { return counter_mean<wan_sample>{}; }, write_res);
}

int export_csv(int, int res) {
  if (g_buf == nullptr) return 0;
  return export_traffic_csv(
      g_buf->h, res, "wan_traffic", "dashboard_wan", 4, [](int i) { return g_buf->name[i][0] != '\0'; },
      [](const wan_sample& x, int i, uint64_t& t, uint64_t& r, uint64_t& tr) {
        t = x.tx[i];
        r = x.rx[i];
        tr = x.txrx[i];
      });
}

}  // namespace

const monitor_ops wan_traffic_ops{init,      check,      term,    loop,    write_sec,
                                  write_min, write_hour, nullptr, nullptr, export_csv};

}  // namespace usagemond
