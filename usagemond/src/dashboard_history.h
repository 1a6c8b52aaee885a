// History rings (per second, per minute, per hour), their aggregation, and the XML/CSV documents the web
// interface reads: written to a temporary file, renamed over the final one, linked once into /usr/www.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "dashboard_control.h"
#include "dashboard_log.h"

namespace usagemond {

// ---- rings ------------------------------------------------------------------------------------------

template <class S, int C>
struct ring {
  static constexpr int capacity = C;
  int head;
  int tail;
  int64_t last_agg_time;
  int last_agg_index;
  S slots[C];

  int count() const { return (tail - head + C) % C; }
  // Position p counted from the oldest sample.
  const S& at(int p) const { return slots[(head + p) % C]; }
  const S& newest() const { return slots[(tail - 1 + C) % C]; }
};

template <class S, int C>
void ring_push(ring<S, C>& r, const S& sample) {
  int next = (r.tail + 1) % C;
  if (r.head == next) r.head = (next + 1) % C;
  r.slots[r.tail] = sample;
  r.tail = next;
}

// Three rings in one block: per second, per minute, per hour.
template <class S, int C>
struct history {
  ring<S, C> res[3];
};

enum resolution { kSec = 0, kMin = 1, kHour = 2 };
inline constexpr const char* kResName[3] = {"sec", "min", "hour"};

// Zeroes a history and stamps its aggregation clocks with the monitor's start time.
template <class S, int C>
void history_reset(history<S, C>& h, int64_t now) {
  std::memset(static_cast<void*>(&h), 0, sizeof h);
  for (auto& r : h.res) r.last_agg_time = now;
}

// ---- means ------------------------------------------------------------------------------------------

// Samples made of a time and unsigned 64-bit counters only: field by field unsigned mean.
template <class S>
struct counter_mean {
  static constexpr int n = (sizeof(S) - sizeof(int64_t)) / sizeof(uint64_t);
  static_assert(sizeof(S) == sizeof(int64_t) + n * sizeof(uint64_t), "a counter sample is time + u64s");
  uint64_t sum[n] = {};
  int count = 0;
  void add(const S& s) {
    uint64_t v[n];
    std::memcpy(v, reinterpret_cast<const char*>(&s) + sizeof(int64_t), sizeof v);
    for (int i = 0; i < n; ++i) sum[i] += v[i];
    ++count;
  }
  void result(S& out) const {
    uint64_t v[n];
    for (int i = 0; i < n; ++i) v[i] = sum[i] / static_cast<uint64_t>(count);
    std::memcpy(reinterpret_cast<char*>(&out) + sizeof(int64_t), v, sizeof v);
  }
};

// Samples made of a time and signed 32-bit values only: signed integer mean (truncated toward zero).
template <class S>
struct int_mean {
  static constexpr int n = (sizeof(S) - sizeof(int64_t)) / sizeof(int32_t);
  static_assert(sizeof(S) == sizeof(int64_t) + n * sizeof(int32_t), "an int sample is time + i32s");
  int64_t sum[n] = {};
  int count = 0;
  void add(const S& s) {
    int32_t v[n];
    std::memcpy(v, reinterpret_cast<const char*>(&s) + sizeof(int64_t), sizeof v);
    for (int i = 0; i < n; ++i) sum[i] += v[i];
    ++count;
  }
  void result(S& out) const {
    int32_t v[n];
    for (int i = 0; i < n; ++i) v[i] = static_cast<int32_t>(sum[i] / count);
    std::memcpy(reinterpret_cast<char*>(&out) + sizeof(int64_t), v, sizeof v);
  }
};

// Mean of the samples of `src` appended since `dst` took its last aggregate (from dst.last_agg_index up
// to, not including, src.tail). False when there is none.
template <class Mean, class S, int C>
bool ring_mean(const ring<S, C>& src, const ring<S, C>& dst, Mean& mean, S& out) {
  for (int i = dst.last_agg_index % C; i != src.tail; i = (i + 1) % C) mean.add(src.slots[i]);
  if (mean.count == 0) return false;
  std::memset(static_cast<void*>(&out), 0, sizeof out);
  mean.result(out);
  return true;
}

// What history_step needs of its monitor besides the rings.
struct step_names {
  const char* source;  // module name, logged when no aggregate can be formed
  const char* func;    // the monitor's loop, the reporting function of that log line
};

// The per-second step: push, publish while viewed, aggregate a minute when one is due (or the clock
// stepped back a minute or more), an hour likewise. `make_mean()` gives a fresh accumulator;
// `write(res)` publishes one resolution of this instance.
template <class S, int C, class MakeMean, class Write>
int history_step(history<S, C>& h, const S& sample, bool view_ok, const step_names& names, MakeMean make_mean,
                 Write write) {
  auto& sec = h.res[kSec];
  auto& min = h.res[kMin];
  auto& hour = h.res[kHour];
  ring_push(sec, sample);
  if (view_ok) write(kSec);
  int64_t d = sample.time - min.last_agg_time;
  if (!(d >= 60 || d <= -60)) return 1;
  S agg;
  auto mean = make_mean();
  if (!ring_mean(sec, min, mean, agg)) {
    DH_LOG(names.func, "%s", names.source);
    return 0;
  }
  agg.time = pass_time();
  min.last_agg_time = agg.time;
  min.last_agg_index = sec.tail;
  ring_push(min, agg);
  if (view_ok) write(kMin);
  int64_t hd = agg.time - hour.last_agg_time;
  if (!(hd >= 3600 || hd <= -1800)) return 1;
  S hagg;
  auto hmean = make_mean();
  if (!ring_mean(min, hour, hmean, hagg)) {
    DH_LOG(names.func, "%s", names.source);
    return 0;
  }
  hagg.time = pass_time();
  hour.last_agg_time = hagg.time;
  hour.last_agg_index = min.tail;
  ring_push(hour, hagg);
  write(kHour);
  return 1;
}

// ---- documents --------------------------------------------------------------------------------------

inline constexpr int kDocLineMax = 383;
inline constexpr int kPathMax = 256;

// One output line of at most 383 characters; a longer one is not written. -1 on a bad descriptor, a
// line that does not fit, or a failed write.
int dh_printf(int fd, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

struct doc_paths {
  char tmp[kPathMax];
  char final_path[kPathMax];
  char link[kPathMax];
};

// Formats the three paths of one document: each format takes (res) or (res, instance) as its text says.
doc_paths make_paths(const char* tmp_fmt, const char* final_fmt, const char* link_fmt, int res, int instance);

// Who is publishing: the module name (for the command trace), the writer's name and its open-failure
// message (a format with the path and the error text).
struct doc_writer {
  const char* source;
  const char* func;
  const char* open_msg;
};
inline constexpr const char* kOpenMsg = "open file(%s) error(%s)!";

// Opens the temporary file; -1 after logging on failure.
int doc_open(const doc_paths& p, const doc_writer& w);
// Writes the XML header lines.
void doc_begin(int fd);
// Closes, moves the temporary file over the final one, and links it into /usr/www when the link is
// missing. `xml_end` writes "</datalist>\n" first.
void doc_finish(int fd, const doc_paths& p, const doc_writer& w, bool xml_end);

// Tests see every document as it is published (its final path, after the rename); nullptr = none.
using publish_hook = void (*)(const char* final_path);
void set_publish_hook(publish_hook hook);

// Publishes the window of one ring: per sample "<time>%ld000</time>" then `items(fd, sample)`;
// `head(fd)` writes items before the samples. Returns 1, or 0 when the file cannot be opened.
template <class S, int C, class Head, class Items>
int write_ring_doc(const ring<S, C>& r, int window, const doc_paths& p, const doc_writer& w, Head head,
                   Items items) {
  int fd = doc_open(p, w);
  if (fd < 0) return 0;
  doc_begin(fd);
  head(fd);
  int n = r.count();
  for (int pos = n > window ? n - window : 0; pos < n; ++pos) {
    const S& s = r.at(pos);
    dh_printf(fd, "    <time>%ld000</time>\n", static_cast<long>(s.time));
    items(fd, s);
  }
  doc_finish(fd, p, w, true);
  return 1;
}

inline auto no_head = [](int) {};

// Text from the store or a file made safe for an XML element's content.
void xml_escape(const char* in, char* out, int size);

// Removes every file of /usr/www and /tmp/dashboard whose name begins with `prefix` (the monitors'
// "prefix*" patterns), without a shell. `except` (may be nullptr) names a longer prefix to keep.
void remove_by_prefix(const char* prefix, const char* except);

}  // namespace usagemond
