// aptraffic: one history per access point 0..127, from the access-point agent's record files.
#include "dashboard_common.h"
#include "dashboard_monitors.h"

namespace usagemond {
namespace {

constexpr int kAps = 128;

// present[n] tells whether the latest pass got a record for access point n; the history keeps its
// samples while the access point is away.
struct ap_buffer {
  history<ap_record, 120> h[kAps];
  int present[kAps];
};

ap_buffer* g_buf = nullptr;

doc_set docs() {
  doc_set d{"dashboard_ap", "/tmp/dashboard/aptraffic_%s_%d_tmp.xml", "/tmp/dashboard/aptraffic_%s_%d.xml",
            "/usr/www/aptraffic_%s_%d.xml", 60};
  // Set after the aggregate initialisation, and for seconds and minutes only; hours keep what
  // doc_set gives them.
  d.open_msg[kSec] = d.open_msg[kMin] = " open file(%s) error(%s)!";
  return d;
}

int write_ap(int res, int n) {
  if (g_buf == nullptr || n < 0 || n >= kAps) return 0;
  static const doc_set kDocs = docs();
  return publish(g_buf->h[n], res, kDocs, n, no_head, [](int fd, const ap_record& x) {
    // Tags count VAPs from 1 while the arrays count from 0: g24[2][0] is written as VAP1_24_TxRx.
    for (int k = 0; k < 8; ++k)
      dh_printf(fd, "    <VAP%d_24_TxRx>%llu</VAP%d_24_TxRx>\n", k + 1,
                static_cast<unsigned long long>(x.g24[2][k]), k + 1);
    for (int k = 0; k < 8; ++k)
      dh_printf(fd, "    <VAP%d_50_TxRx>%llu</VAP%d_50_TxRx>\n", k + 1,
                static_cast<unsigned long long>(x.g50[2][k]), k + 1);
  });
}

int write_sec(int n) { return write_ap(kSec, n); }
int write_min(int n) { return write_ap(kMin, n); }
int write_hour(int n) { return write_ap(kHour, n); }

int init(int handle) {
  if (buffer_alloc(g_buf, "init_aptraffic") == nullptr) return 0;
  int64_t now = pass_time();
  for (auto& h : g_buf->h)
    for (auto& r : h.res) r.last_agg_time = now;
  write_start_code(handle, 8);
  return 1;
}

// Only this monitor's files: the all-access-point monitor's share the "aptraffic" prefix and stay.
int term(int) {
  buffer_free(g_buf);
  remove_by_prefix("aptraffic", "aptraffic_allap");
  return 1;
}

int loop(int, int view) {
  if (g_buf == nullptr) return 0;
  for (int n = 0; n < kAps; ++n) {
    ap_record rec;
    // An access point without a record adds no sample and writes no document in this pass; the
    // loop goes on with the next one.
    if (!ap_traffic_this_pass(n, rec)) {
      g_buf->present[n] = 0;
      continue;
    }
    g_buf->present[n] = 1;
    rec.time = pass_time();
    // view counts from 1, so 0 matches no access point and 5 matches access point 4. The callback
    // captures n because history_step hands it only the resolution.
    history_step(
        g_buf->h[n], rec, view == n + 1, step_names{"dashboard_ap", "loop_aptraffic"},
        [] { return counter_mean<ap_record>{}; }, [n](int res) { return write_ap(res, n); });
  }
  return 1;
}

}  // namespace

const monitor_ops aptraffic_ops{init,      nullptr,    term,    loop,    write_sec,
                                write_min, write_hour, nullptr, nullptr, nullptr};

}  // namespace usagemond
