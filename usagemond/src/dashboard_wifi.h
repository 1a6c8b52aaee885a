// The two Wi-Fi band monitors differ only in their key, files, element names and start code: one
// implementation, instantiated once in each band's module.
#pragma once

#include "dashboard_common.h"
#include "dashboard_scheduler.h"

namespace usagemond {

// Samples the eight possible interfaces of one Wi-Fi band and publishes their figures and the
// band's total as XML, with a CSV export. A wifi_band constant supplies what differs, and
// wifi_monitor turns it into a table of callbacks. init must succeed before the others have a
// buffer to work on; it and check derive the interface name pattern from the store, loop uses that
// pattern to pick the band's interfaces, and history_step receives write_res to publish the
// result.
struct wifi_band {
  const char* source;  // module name
  unsigned name_key;   // first interface name of the band ("ra0" or "rai0")
  const char* tag;     // "24" or "50"
  doc_set docs;
  const char* prefix;  // file prefix
  int start_code;
  bool malloc_size_as_int;
};

// The array index is the number in the interface name, so ra3 fills tx[3] and is published as
// VAP4. The totals are the sums over the interfaces matched in the same pass.
struct wifi_sample {
  int64_t time;
  uint64_t total_tx, total_rx;
  uint64_t tx[8], rx[8], txrx[8];
};

struct wifi_buffer {
  history<wifi_sample, 120> h;
  char format[8];  // "", "ra%d" or "rai%d"
};

// B is a reference to a constant, so each band object yields a separate class with its own buf,
// and the bands share no state.
template <const wifi_band& B>
struct wifi_monitor {
  static inline wifi_buffer* buf = nullptr;

  static void read_format(int handle) {
    char first[26];
    store_str(handle, B.name_key, first, sizeof first);
    // Only an exact "ra0" or "rai0" selects a pattern; anything else gives the empty one, which
    // makes loop skip each interface. The store's text never becomes the format itself, so the
    // snprintf in loop gets a literal with a single %d.
    const char* f = std::strcmp(first, "ra0") == 0 ? "ra%d" : std::strcmp(first, "rai0") == 0 ? "rai%d" : "";
    std::snprintf(buf->format, sizeof buf->format, "%s", f);
  }

  static int write_res(int res) {
    if (buf == nullptr) return 0;
    return publish(buf->h, res, B.docs, 0, no_head, [](int fd, const wifi_sample& x) {
      const char* t = B.tag;
      dh_printf(fd, "    <wifi_%s_txrx>%llu</wifi_%s_txrx>\n", t,
                static_cast<unsigned long long>(x.total_tx + x.total_rx), t);
      // All eight VAPs are written, and one without an interface shows 0.
      for (int k = 0; k < 8; ++k) {
        dh_printf(fd, "    <VAP%d_%s_Tx>%llu</VAP%d_%s_Tx>\n", k + 1, t,
                  static_cast<unsigned long long>(x.tx[k]), k + 1, t);
        dh_printf(fd, "    <VAP%d_%s_Rx>%llu</VAP%d_%s_Rx>\n", k + 1, t,
                  static_cast<unsigned long long>(x.rx[k]), k + 1, t);
        dh_printf(fd, "    <VAP%d_%s_TxRx>%llu</VAP%d_%s_TxRx>\n", k + 1, t,
                  static_cast<unsigned long long>(x.txrx[k]), k + 1, t);
      }
    });
  }
  static int write_sec(int) { return write_res(kSec); }
  static int write_min(int) { return write_res(kMin); }
  static int write_hour(int) { return write_res(kHour); }

  static int init(int handle) {
    if (buffer_alloc(buf, "init_wifi_traffic", B.malloc_size_as_int) == nullptr) return 0;
    history_reset(buf->h, pass_time());
    buf->format[0] = '\0';
    read_format(handle);
    for (int r = kSec; r <= kHour; ++r) write_res(r);
    write_start_code(handle, B.start_code);
    return 1;
  }

  static int check(int handle) {
    if (buf == nullptr) {
      DH_WARN("check_wifi_traffic", "can't do check function");
      return 0;
    }
    // Retries while the band's name was missing or unknown; once a pattern is set, it stays until
    // the next init.
    if (buf->format[0] == '\0') read_format(handle);
    return 1;
  }

  static int term(int) {
    buffer_free(buf);
    remove_by_prefix(B.prefix, nullptr);
    return 1;
  }

  static int loop(int, int view) {
    if (buf == nullptr) return 0;
    wifi_sample x{};
    int filled = 0;
    const netdev_entry* e = nullptr;
    // Each search resumes one past the last hit, and e is used only while the returned index is
    // not negative.
    for (int i = netdev_lookup(0, "ra*", &e); i >= 0; i = netdev_lookup(i + 1, "ra*", &e)) {
      if (!netdev_is_alive(e->name) || buf->format[0] == '\0') continue;
      for (int v = 0; v < 8; ++v) {
        char name[kIfNameSize];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        std::snprintf(name, sizeof name, buf->format, v);
#pragma GCC diagnostic pop
        // The whole name must match, which keeps the bands apart: with "ra%d", v = 1 builds "ra1",
        // which equals neither "rai1" nor "ra10".
        if (std::strcmp(name, e->name) != 0) continue;
        x.tx[v] = tx_of(*e);
        x.rx[v] = rx_of(*e);
        x.txrx[v] = x.tx[v] + x.rx[v];
        x.total_tx += x.tx[v];
        x.total_rx += x.rx[v];
        ++filled;
      }
    }
    // No live interface of the band, or no pattern yet, means no sample for this pass.
    if (filled == 0) return 0;
    x.time = pass_time();
    return history_step(
        buf->h, x, view > 0, step_names{B.source, "loop_wifi_traffic"},
        [] { return counter_mean<wifi_sample>{}; }, write_res);
  }

  static int export_csv(int, int res) {
    if (buf == nullptr) return 0;
    return export_traffic_csv(
        buf->h, res, B.prefix, B.source, 8, [](int) { return true; },
        [](const wifi_sample& x, int i, uint64_t& t, uint64_t& r, uint64_t& tr) {
          t = x.tx[i];
          r = x.rx[i];
          tr = x.txrx[i];
        });
  }

  static constexpr monitor_ops ops{init,      check,      term,    loop,    write_sec,
                                   write_min, write_hour, nullptr, nullptr, export_csv};
};

}  // namespace usagemond
