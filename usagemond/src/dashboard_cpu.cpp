// cpu_usage: the query thread's CPU figures, once a second, per core for the cores the router has.
#include "dashboard_common.h"
#include "dashboard_monitors.h"

namespace usagemond {
namespace {

struct cpu_sample {
  int64_t time;
  int32_t all, core[4], spare;
};

struct cpu_buffer {
  history<cpu_sample, 120> h;
};

cpu_buffer* g_buf = nullptr;
// Core count read at init; it limits both the cores that are averaged and those that are written.
int g_ncpu = 0;

const doc_set kDocs{"dashboard_cpu", "/tmp/dashboard/cpu_usage_%s_tmp.xml",
                    "/tmp/dashboard/cpu_usage_%s_0.xml", "/usr/www/cpu_usage_%s_0.xml", 60};

// Only `all` and the cores the router has are averaged; the others of an aggregate stay 0.
struct cpu_mean {
  // The sums are 64 bits wide so that adding many 32-bit samples cannot overflow.
  int64_t all = 0, core[4] = {};
  int count = 0;
  int ncpu = 0;
  void add(const cpu_sample& s) {
    all += s.all;
    for (int i = 0; i < ncpu && i < 4; ++i) core[i] += s.core[i];
    ++count;
  }
  // Needs at least one add before it, as count is the divisor. The division drops the fraction: 50
  // and 53 average to 51.
  void result(cpu_sample& out) const {
    out.all = static_cast<int32_t>(all / count);
    for (int i = 0; i < ncpu && i < 4; ++i) out.core[i] = static_cast<int32_t>(core[i] / count);
  }
};

int write_res(int res) {
  if (g_buf == nullptr) return 0;
  return publish(g_buf->h, res, kDocs, 0, no_head, [](int fd, const cpu_sample& s) {
    dh_printf(fd, "    <cpu_usage>%d</cpu_usage>\n", s.all);
    for (int i = 0; i < g_ncpu && i < 4; ++i)
      dh_printf(fd, "    <cpu_usage%d>%d</cpu_usage%d>\n", i, s.core[i], i);
  });
}

int write_sec(int) { return write_res(kSec); }
int write_min(int) { return write_res(kMin); }
int write_hour(int) { return write_res(kHour); }

int init(int handle) {
  if (buffer_alloc(g_buf, "init_cpu_usage") == nullptr) return 0;
  history_reset(g_buf->h, pass_time());
  g_ncpu = get_proc_cpu_nr();
  for (int r = kSec; r <= kHour; ++r) write_res(r);
  write_start_code(handle, 1);
  return 1;
}

int term(int) {
  buffer_free(g_buf);
  remove_by_prefix("cpu_usage", nullptr);
  return 1;
}

int loop(int, int view) {
  if (g_buf == nullptr) return 0;
  cpu_snapshot c = cpu_snapshot_copy();
  if (c.valid == 0) return 0;
  cpu_sample s{pass_time(), c.all, {c.core0, c.core1, c.core2, c.core3}, 0};
  return history_step(
      g_buf->h, s, view > 0, step_names{"dashboard_cpu", "loop_cpu_usage"},
      [] {
        cpu_mean m;
        m.ncpu = g_ncpu;
        return m;
      },
      write_res);
}

}  // namespace

const monitor_ops cpu_usage_ops{init,      nullptr,    term,    loop,    write_sec,
                                write_min, write_hour, nullptr, nullptr, nullptr};

}  // namespace usagemond
