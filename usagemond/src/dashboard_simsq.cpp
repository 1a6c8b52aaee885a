// sim_strquality: signal quality of SIM 1 and SIM 2 as the cellular side publishes it in the store.
#include "cellrouter/keys.h"
#include "dashboard_common.h"
#include "dashboard_monitors.h"
#include "dashboard_signal.h"

namespace usagemond {
namespace {

// The order is shared by kQuantityKey and the layout of sim_sample::v, so a new quantity needs its
// key at the same position.
enum quantity { kRssi = 0, kRsrp, kRsrq, kSinr, kRscp, kEcio, kQuantities };

constexpr unsigned kSimState = kSimStateKey;
// RSRP and RSCP are read by the rule of dashboard_signal.h, not by these keys alone.
constexpr unsigned kQuantityKey[kQuantities] = {CSID_RSSI, kRsrpKey, CSID_RSRQ,
                                                CSID_SINR, kRscpKey, CSID_ECIO};

// Values sit in pairs, one pair per quantity: kRsrq (2) of SIM 2 (s = 1) is v[2 * 2 + 1] = v[5].
struct sim_sample {
  int64_t time;
  int32_t v[kQuantities * 2];  // per quantity SIM 1 then SIM 2
  int32_t get(int q, int s) const { return v[q * 2 + s]; }
};

struct sim_buffer {
  history<sim_sample, 120> h;
  int enabled[2];
};

// Allocated by init and released by term; the other callbacks test it for null and return 0
// without a buffer.
sim_buffer* g_buf = nullptr;

const doc_set kDocs{"dashboard_simsq", "/tmp/dashboard/sim_strquality_%s_0_tmp.xml",
                    "/tmp/dashboard/sim_strquality_%s_0.xml", "/usr/www/sim_strquality_%s_0.xml", 72};

// All quantities but SINR are held as magnitudes, and the format supplies the minus sign: a stored
// 95 is written as -95. SINR is printed with the sign it has in the store.
int write_res(int res) {
  if (g_buf == nullptr) return 0;
  return publish(g_buf->h, res, kDocs, 0, no_head, [](int fd, const sim_sample& x) {
    for (int s = 0; s < 2; ++s) {
      int n = s + 1;
      dh_printf(fd, "    <sim%d_RSSI>-%d</sim%d_RSSI>\n", n, x.get(kRssi, s), n);
      dh_printf(fd, "    <sim%d_RSRP>-%d</sim%d_RSRP>\n", n, x.get(kRsrp, s), n);
      dh_printf(fd, "    <sim%d_RSRQ>-%d</sim%d_RSRQ>\n", n, x.get(kRsrq, s), n);
      dh_printf(fd, "    <sim%d_SINR>%d</sim%d_SINR>\n", n, x.get(kSinr, s), n);
      dh_printf(fd, "    <sim%d_RSCP>-%d</sim%d_RSCP>\n", n, x.get(kRscp, s), n);
      dh_printf(fd, "    <sim%d_EcIo>-%d</sim%d_EcIo>\n", n, x.get(kEcio, s), n);
    }
  });
}

int write_sec(int) { return write_res(kSec); }
int write_min(int) { return write_res(kMin); }
int write_hour(int) { return write_res(kHour); }

// Keeps a copy of which SIMs to sample, refreshed only by init and check. Here a SIM counts only
// when its state is exactly 1, while loop drops it as soon as the live key reads 0.
void read_enabled(int handle) {
  for (int s = 0; s < 2; ++s)
    g_buf->enabled[s] = store_int(handle, kSimState + static_cast<unsigned>(s)) == 1;
}

// The history must be reset before the write_res calls, which publish from it; they put out a
// document for each resolution before the first sample is taken.
int init(int handle) {
  if (buffer_alloc(g_buf, "init_sim_strquality") == nullptr) return 0;
  history_reset(g_buf->h, pass_time());
  read_enabled(handle);
  for (int r = kSec; r <= kHour; ++r) write_res(r);
  write_start_code(handle, 10);
  return 1;
}

int check(int handle) {
  if (g_buf == nullptr) {
    DH_WARN("check_sim_strquality", "can't do check function");
    return 0;
  }
  read_enabled(handle);
  return 1;
}

int term(int) {
  buffer_free(g_buf);
  remove_by_prefix("sim_strquality", nullptr);
  return 1;
}

// Takes one sample covering both SIMs and hands it to the history, along with write_res for
// publishing. The sample starts zeroed, so a SIM that is disabled or down is recorded as 0 in
// every quantity.
int loop(int handle, int view) {
  if (g_buf == nullptr) return 0;
  sim_sample x{};
  int read = 0;
  // Asked once per sample, so that both SIMs are judged against the same answer and at most one of
  // them takes the modem's text values.
  const int serving = serving_sim(handle);
  for (int s = 0; s < 2; ++s) {
    if (!g_buf->enabled[s]) continue;
    if (store_int(handle, kSimState + static_cast<unsigned>(s)) == 0) {
      DH_LOG("get_sim_strquality_item", "3G/4G-%d is dead", s + 1);
      continue;
    }
    for (int q = 0; q < kQuantities; ++q)
      x.v[q * 2 + s] = q == kRsrp   ? sim_rsrp(handle, s, serving)
                       : q == kRscp ? sim_rscp(handle, s, serving)
                                    : store_int(handle, kQuantityKey[q] + static_cast<unsigned>(s));
    ++read;
  }
  // With no SIM read, nothing enters the history, and the 0 makes dashboard_loop log a failed
  // callback.
  if (read == 0) return 0;
  x.time = pass_time();
  return history_step(
      g_buf->h, x, view > 0, step_names{"dashboard_simsq", "loop_sim_strquality"},
      [] { return int_mean<sim_sample>{}; }, write_res);
}

// The range test guards the indexing of both h.res and kResName.
int export_csv(int, int res) {
  if (g_buf == nullptr || res < 0 || res > 2) return 0;
  const auto& r = g_buf->h.res[res];
  doc_paths p;
  std::snprintf(p.link, sizeof p.link, "/usr/www/sim_strquality_%s_0%s", kResName[res], ".csv");
  std::snprintf(p.final_path, sizeof p.final_path, "/tmp/dashboard/sim_strquality_%s_0%s", kResName[res],
                ".csv");
  std::snprintf(p.tmp, sizeof p.tmp, "/tmp/dashboard/sim_strquality_%s_0_tmp%s", kResName[res], ".csv");
  doc_writer w{"dashboard_simsq", "export", kOpenMsg};
  int fd = doc_open(p, w);
  if (fd < 0) return 0;
  dh_printf(fd, "count,index,RSSI,RSRP,RSRQ,SINR,RSCP,EcIo\n");
  int n = r.count();
  // Keeps the newest 72 samples: with 100 held, first is 28 and positions 28 to 99 are written,
  // numbered 1 to 72.
  int first = n > 72 ? n - 72 : 0;
  for (int pos = first; pos < n; ++pos) {
    const sim_sample& x = r.at(pos);
    // Each sample gives two rows with the same count, told apart by the index column, which is the
    // SIM number.
    for (int s = 0; s < 2; ++s)
      dh_printf(fd, "%d,%d,-%d,-%d,-%d,%d,-%d,-%d\n", pos - first + 1, s + 1, x.get(kRssi, s),
                x.get(kRsrp, s), x.get(kRsrq, s), x.get(kSinr, s), x.get(kRscp, s), x.get(kEcio, s));
  }
  doc_finish(fd, p, w, false);
  return 1;
}

}  // namespace

const monitor_ops sim_strquality_ops{init,      check,      term,    loop,    write_sec,
                                     write_min, write_hour, nullptr, nullptr, export_csv};

}  // namespace usagemond
