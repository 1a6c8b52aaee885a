// What the monitor modules share: their buffer, their document set and the traffic triplet.
#pragma once

#include <cstdlib>
#include <new>

#include "dashboard_history.h"
#include "dashboard_netdev.h"

namespace usagemond {

inline constexpr const char* kWriterName[3] = {"write_sec", "write_min", "write_hour"};

// The three documents of one monitor: path formats take (res) or (res, instance).
struct doc_set {
  const char* source;  // module name
  const char* tmp_fmt;
  const char* final_fmt;
  const char* link_fmt;
  int window;
  const char* open_msg[3] = {kOpenMsg, kOpenMsg, kOpenMsg};
};

template <class S, int C, class Head, class Items>
int publish(const history<S, C>& h, int res, const doc_set& d, int instance, Head head, Items items) {
  doc_paths p = make_paths(d.tmp_fmt, d.final_fmt, d.link_fmt, res, instance);
  doc_writer w{d.source, kWriterName[res], d.open_msg[res]};
  return write_ring_doc(h.res[res], d.window, p, w, head, items);
}

// The monitor's one buffer: allocated at the first init, zeroed at every init, freed at term.
// Zero-filled memory from calloc is not touched until used, so a large idle buffer costs little.
template <class T>
T* buffer_alloc(T*& buf, const char* func, bool size_as_int = false) {
  if (buf == nullptr) {
    buf = static_cast<T*>(std::calloc(1, sizeof(T)));
    if (buf == nullptr) {
      if (size_as_int)
        DH_WARN(func, "malloc fail,size(%d)", static_cast<int>(sizeof(T)));
      else
        DH_WARN(func, "malloc fail,size(%lu)", static_cast<unsigned long>(sizeof(T)));
      return nullptr;
    }
  } else {
    std::memset(static_cast<void*>(buf), 0, sizeof(T));
  }
  return buf;
}

template <class T>
void buffer_free(T*& buf) {
  std::free(buf);
  buf = nullptr;
}

// rx is the 1st counter, tx the 9th.
inline uint64_t rx_of(const netdev_entry& e) { return e.counters[kRxBytes]; }
inline uint64_t tx_of(const netdev_entry& e) { return e.counters[kTxBytes]; }

// CSV export of a traffic ring: differences of neighbouring samples, per interface that `used(i)` names.
// `get(s, i, tx, rx, txrx)` reads interface i of a sample.
template <class S, int C, class Used, class Get>
int export_traffic_csv(const history<S, C>& h, int res, const char* prefix, const char* source, int ifaces,
                       Used used, Get get) {
  if (res < 0 || res > 2) return 0;
  const ring<S, C>& r = h.res[res];
  int n = r.count();
  if (n < 2) return 0;
  doc_paths p;
  std::snprintf(p.link, sizeof p.link, "/usr/www/%s_%s_0%s", prefix, kResName[res], ".csv");
  std::snprintf(p.final_path, sizeof p.final_path, "/tmp/dashboard/%s_%s_0%s", prefix, kResName[res], ".csv");
  std::snprintf(p.tmp, sizeof p.tmp, "/tmp/dashboard/%s_%s_0_tmp%s", prefix, kResName[res], ".csv");
  doc_writer w{source, "export", kOpenMsg};
  int fd = doc_open(p, w);
  if (fd < 0) return 0;
  dh_printf(fd, "count,index,tx,rx,txrx\n");
  int first = n > 72 ? n - 72 : 0;
  for (int pos = first + 1; pos < n; ++pos) {
    const S& prev = r.at(pos - 1);
    const S& cur = r.at(pos);
    for (int i = 0; i < ifaces; ++i) {
      if (!used(i)) continue;
      uint64_t t0, r0, x0, t1, r1, x1;
      get(prev, i, t0, r0, x0);
      get(cur, i, t1, r1, x1);
      dh_printf(fd, "%d,%d,%llu,%llu,%llu\n", pos - first, i + 1, static_cast<unsigned long long>(t1 - t0),
                static_cast<unsigned long long>(r1 - r0), static_cast<unsigned long long>(x1 - x0));
    }
  }
  doc_finish(fd, p, w, false);
  return 1;
}

}  // namespace usagemond
