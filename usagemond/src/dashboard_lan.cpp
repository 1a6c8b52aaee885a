// lan_traffic: traffic of the LAN bridges br0 to br4.
#include "dashboard_common.h"
#include "dashboard_monitors.h"

namespace usagemond {
namespace {

// Samples the tx and rx counters of br0 to br4 and publishes them as XML documents and a CSV
// export. init sets up g_buf, which the other functions share, so it must run first. On each pass
// loop fills one sample and hands it to history_step, which pushes it, forms the minute and hour
// means and calls back write_res.
struct lan_sample {
  int64_t time;
  // Only uint64_t fields may follow time: counter_mean copies the rest of the sample as one array
  // of them.
  uint64_t tx[5], rx[5], txrx[5];
};

struct lan_buffer {
  history<lan_sample, 120> h;
  int present[5];
};

lan_buffer* g_buf = nullptr;

const doc_set kDocs{"dashboard_lan", "/tmp/dashboard/lan_traffic_%s_tmp.xml",
                    "/tmp/dashboard/lan_traffic_%s_0.xml", "/usr/www/lan_traffic_%s_0.xml", 72};

void bridge_name(int i, char (&out)[kIfNameSize]) { std::snprintf(out, sizeof out, "br%d", i); }

int write_res(int res) {
  if (g_buf == nullptr) return 0;
  return publish(g_buf->h, res, kDocs, 0, no_head, [](int fd, const lan_sample& x) {
    for (int k = 0; k < 5; ++k) {
      // An absent bridge gets no elements. Tags count from 1, so br0 appears as lan1_tx and br4 as
      // lan5_tx.
      if (g_buf->present[k] != 1) continue;
      dh_printf(fd, "    <lan%d_tx>%llu</lan%d_tx>\n", k + 1, static_cast<unsigned long long>(x.tx[k]),
                k + 1);
      dh_printf(fd, "    <lan%d_rx>%llu</lan%d_rx>\n", k + 1, static_cast<unsigned long long>(x.rx[k]),
                k + 1);
      dh_printf(fd, "    <lan%d_txrx>%llu</lan%d_txrx>\n", k + 1, static_cast<unsigned long long>(x.txrx[k]),
                k + 1);
    }
  });
}

int write_sec(int) { return write_res(kSec); }
int write_min(int) { return write_res(kMin); }
int write_hour(int) { return write_res(kHour); }

int init(int handle) {
  if (buffer_alloc(g_buf, "init_lan_traffic") == nullptr) return 0;
  history_reset(g_buf->h, pass_time());
  for (int i = 0; i < 5; ++i) {
    char name[kIfNameSize];
    bridge_name(i, name);
    g_buf->present[i] = netdev_is_alive(name);
  }
  // The rings are still empty here, so these documents hold no samples yet.
  for (int r = kSec; r <= kHour; ++r) write_res(r);
  write_start_code(handle, 5);
  return 1;
}

// A bridge once present stays present until the monitor restarts.
int check(int) {
  if (g_buf == nullptr) {
    DH_WARN("check_lan_traffic", "can't do check function");
    return 0;
  }
  for (int i = 0; i < 5; ++i) {
    if (g_buf->present[i] == 1) continue;
    char name[kIfNameSize];
    bridge_name(i, name);
    g_buf->present[i] = netdev_is_alive(name);
  }
  return 1;
}

int term(int) {
  buffer_free(g_buf);
  // The prefix matches temporary files, documents and links alike.
  remove_by_prefix("lan_traffic", nullptr);
  return 1;
}

int loop(int, int view) {
  if (g_buf == nullptr) return 0;
  // Zeroed so that a bridge skipped below adds 0 to the sums, not stack garbage.
  lan_sample x{};
  int filled = 0;
  for (int i = 0; i < 5; ++i) {
    if (g_buf->present[i] != 1) continue;
    char name[kIfNameSize];
    bridge_name(i, name);
    const netdev_entry* e = nullptr;
    if (!netdev_is_alive(name)) {
      DH_LOG("get_lan_traffic_item", "netdev(%s) is not alive", name);
    } else if ((e = netdev_find(name)) == nullptr) {
      DH_LOG("get_lan_traffic_item", "can not find netdev(%s)", name);
    } else {
      x.tx[i] = tx_of(*e);
      x.rx[i] = rx_of(*e);
      // Averaged on its own: tx 1, 2 and rx 1, 2 each give a mean of 1, but txrx 2, 4 gives 3.
      x.txrx[i] = x.tx[i] + x.rx[i];
      ++filled;
    }
  }
  // With no bridge read, nothing is pushed and the aggregation clocks stay put.
  if (filled == 0) return 0;
  x.time = pass_time();
  // The view gates the second and minute documents; the hour one is written regardless.
  return history_step(
      g_buf->h, x, view > 0, step_names{"dashboard_lan", "loop_lan_traffic"},
      [] { return counter_mean<lan_sample>{}; }, write_res);
}

int export_csv(int, int res) {
  if (g_buf == nullptr) return 0;
  return export_traffic_csv(
      g_buf->h, res, "lan_traffic", "dashboard_lan", 5, [](int i) { return g_buf->present[i] == 1; },
      [](const lan_sample& x, int i, uint64_t& t, uint64_t& r, uint64_t& tr) {
        t = x.tx[i];
        r = x.rx[i];
        tr = x.txrx[i];
      });
}

}  // namespace

const monitor_ops lan_traffic_ops{init,      check,      term,    loop,    write_sec,
                                  write_min, write_hour, nullptr, nullptr, export_csv};

}  // namespace usagemond
