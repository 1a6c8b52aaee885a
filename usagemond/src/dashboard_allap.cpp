// aptraffic_allap: every access point's total in one sample, for the overview of all access points.
#include "dashboard_common.h"
#include "dashboard_monitors.h"

namespace usagemond {
namespace {

constexpr int kAps = 128;
constexpr int kListed = 32;  // access points 32..127 are measured but not listed

struct allap_sample {
  int64_t time;
  int32_t present[kAps];
  uint64_t a[kAps];  // the access point's TxRx total
  uint64_t b[kAps];  // sum of its 2.4 GHz VAP TxRx
  uint64_t c[kAps];  // sum of its 5 GHz VAP TxRx
};

struct allap_buffer {
  history<allap_sample, 128> h;
};

allap_buffer* g_buf = nullptr;

// Each access point's mean is taken over the samples in which it was present, and an aggregate lists
// the access points that were present in its window: a minute or hour document shows what the
// per-second ones showed. (Absent samples hold no counters; counting them would drag the mean of
// cumulative counters toward zero.)
struct allap_mean {
  uint64_t a[kAps] = {}, b[kAps] = {}, c[kAps] = {};
  int seen[kAps] = {};
  int count = 0;
  void add(const allap_sample& s) {
    for (int n = 0; n < kAps; ++n) {
      if (!s.present[n]) continue;
      a[n] += s.a[n];
      b[n] += s.b[n];
      c[n] += s.c[n];
      ++seen[n];
    }
    ++count;
  }
  void result(allap_sample& out) const {
    for (int n = 0; n < kAps; ++n) {
      if (seen[n] == 0) continue;
      uint64_t k = static_cast<uint64_t>(seen[n]);
      out.present[n] = 1;
      out.a[n] = a[n] / k;
      out.b[n] = b[n] / k;
      out.c[n] = c[n] / k;
    }
  }
};

const doc_set kDocs{"dashboard_allap", "/tmp/dashboard/aptraffic_allap_%s_tmp.xml",
                    "/tmp/dashboard/aptraffic_allap_%s.xml", "/usr/www/aptraffic_allap_%s.xml", 60};

int write_res(int res) {
  if (g_buf == nullptr) return 0;
  return publish(g_buf->h, res, kDocs, 0, no_head, [](int fd, const allap_sample& x) {
    for (int j = 0; j < kListed; ++j)
      if (x.present[j])
        dh_printf(fd, "    <ap_%d_TxRx>%llu</ap_%d_TxRx>\n", j, static_cast<unsigned long long>(x.a[j]), j);
  });
}

int write_sec(int) { return write_res(kSec); }
int write_min(int) { return write_res(kMin); }
int write_hour(int) { return write_res(kHour); }

int init(int handle) {
  if (buffer_alloc(g_buf, "init_aptraffic_allap") == nullptr) return 0;
  history_reset(g_buf->h, pass_time());
  for (int r = kSec; r <= kHour; ++r) write_res(r);
  write_start_code(handle, 9);
  return 1;
}

int term(int) {
  buffer_free(g_buf);
  remove_by_prefix("aptraffic_allap", nullptr);
  return 1;
}

int loop(int, int view) {
  if (g_buf == nullptr) return 0;
  // Kept between passes: the sample is 3.5 KiB.
  static allap_sample x;
  std::memset(static_cast<void*>(&x), 0, sizeof x);
  int read = 0;
  for (int n = 0; n < kAps; ++n) {
    ap_record rec;
    if (!ap_traffic_this_pass(n, rec)) continue;
    x.present[n] = 1;
    x.a[n] = rec.total[2];
    for (int v = 0; v < 8; ++v) {
      x.b[n] += rec.g24[2][v];
      x.c[n] += rec.g50[2][v];
    }
    ++read;
  }
  if (read == 0) return 0;
  x.time = pass_time();
  return history_step(
      g_buf->h, x, view > 0, step_names{"dashboard_allap", "loop_aptraffic_allap"},
      [] { return allap_mean{}; }, write_res);
}

}  // namespace

const monitor_ops aptraffic_allap_ops{init,      nullptr,    term,    loop,    write_sec,
                                      write_min, write_hour, nullptr, nullptr, nullptr};

}  // namespace usagemond
