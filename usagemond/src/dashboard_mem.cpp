// mem_usage: used memory in kB, once a second.
#include "cmdrunner.h"
#include "dashboard_common.h"
#include "dashboard_monitors.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace usagemond {
namespace {

// With the spare word a sample is 16 bytes with no padding; loop sets that word to 0.
struct mem_sample {
  int64_t time;
  uint32_t used_kb;
  uint32_t spare;
};

struct mem_buffer {
  history<mem_sample, 120> h;
};

// Allocated by init and released by term. While it is null, write_res and loop do nothing and
// return 0.
mem_buffer* g_buf = nullptr;

doc_set docs() {
  doc_set d{"dashboard_mem", "/tmp/dashboard/mem_usage_%s_tmp.xml", "/tmp/dashboard/mem_usage_%s_0.xml",
            "/usr/www/mem_usage_%s_0.xml", 60};
  d.open_msg[kSec] = d.open_msg[kMin] = "open file (%s) error(%s)!";
  return d;
}

// Averages samples into one. The sum is 64-bit so that 32-bit values cannot overflow it, and the
// division drops the fraction: 101 and 104 give 205 / 2 = 102. result needs at least one add
// before it, or it divides by zero.
struct mem_mean {
  uint64_t sum = 0;
  int count = 0;
  void add(const mem_sample& s) {
    sum += s.used_kb;
    ++count;
  }
  void result(mem_sample& out) const {
    out.used_kb = static_cast<uint32_t>(sum / static_cast<uint64_t>(count));
  }
};

int write_res(int res) {
  if (g_buf == nullptr) return 0;
  static const doc_set kDocs = docs();
  return publish(g_buf->h, res, kDocs, 0, no_head, [](int fd, const mem_sample& s) {
    dh_printf(fd, "    <mem_usage>%u</mem_usage>\n", s.used_kb);
  });
}

int write_sec(int) { return write_res(kSec); }
int write_min(int) { return write_res(kMin); }
int write_hour(int) { return write_res(kHour); }

int init(int handle) {
  if (buffer_alloc(g_buf, "init_mem_usage") == nullptr) return 0;
  history_reset(g_buf->h, pass_time());
  _exec_cmd(syscall(SYS_gettid), "dashboard_mem", "init_mem_usage", __LINE__, "/usr/bin/freemem &");
  // Publishes all three resolutions right after the reset, before the first sample is taken.
  for (int r = kSec; r <= kHour; ++r) write_res(r);
  write_start_code(handle, 2);
  return 1;
}

int term(int) {
  buffer_free(g_buf);
  remove_by_prefix("mem_usage", nullptr);
  return 1;
}

int loop(int, int view) {
  if (g_buf == nullptr) return 0;
  long used = get_mem_usage(0);
  // A failed reading adds no sample, and the check keeps -1 from becoming a huge unsigned value.
  if (used < 0) return 0;
  mem_sample s{pass_time(), static_cast<uint32_t>(used), 0};
  return history_step(
      g_buf->h, s, view > 0, step_names{"dashboard_mem", "loop_mem_usage"}, [] { return mem_mean{}; },
      write_res);
}

}  // namespace

const monitor_ops mem_usage_ops{init,      nullptr,    term,    loop,    write_sec,
                                write_min, write_hour, nullptr, nullptr, nullptr};

}  // namespace usagemond
