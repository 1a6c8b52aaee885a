// The access-point agent stand-in: per access point, sixteen VAPs whose byte counters grow a little
// every interval, published as the router's agent publishes them.
#include "apagent.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "routerbox/routerlinks.h"
#include "support/files.h"

namespace routerbox::apagent {
namespace {

// Simulates traffic on a number of access points and publishes the byte counters of each as a
// one-line file. After checking the arguments, run makes the directory, seeds one AccessPoint per
// file and loops: grow raises the counters, record formats them and publish replaces the file.
// Counters live only in memory and the seeds are fixed, so each start begins at zero and goes
// through the same values.
constexpr int kVaps = 8;

struct AccessPoint {
  unsigned long long tx[2][kVaps] = {};  // [band: 0 = 2.4 GHz, 1 = 5 GHz][VAP]
  unsigned long long rx[2][kVaps] = {};
  unsigned long long seed = 0;
  int active[2] = {};  // VAPs 1..active[band] carry traffic, the others stay 0
};

// A xorshift step that advances the caller's state in place. Zero would stay zero for good, so the
// seed must be set to something else before the first call.
unsigned long long next_random(unsigned long long& s) {
  s ^= s << 13;
  s ^= s >> 7;
  s ^= s << 17;
  return s;
}

void grow(AccessPoint& ap) {
  for (int b = 0; b < 2; ++b)
    for (int v = 0; v < ap.active[b]; ++v) {
      // The step grows with the VAP's index: the first sends 1000 to 5095 bytes a round, the third
      // 3000 to 7095. The random part keeps the rounds uneven.
      ap.tx[b][v] += 1000ULL * static_cast<unsigned long long>(v + 1) + next_random(ap.seed) % 4096;
      ap.rx[b][v] += 3000ULL * static_cast<unsigned long long>(v + 1) + next_random(ap.seed) % 8192;
    }
}

void triplet(std::string& out, unsigned long long tx, unsigned long long rx) {
  // Three 20-digit numbers, two commas, the @ and the final NUL need 64 bytes, so the longest
  // triplet fits.
  char buf[80];
  std::snprintf(buf, sizeof buf, "%llu,%llu,%llu@", tx, rx, tx + rx);
  out += buf;
}

// Writes the totals over both bands first, then for each band a "_@" and eight triplets. Idle VAPs
// are written too, as "0,0,0@", so the number of fields stays the same.
std::string record(const AccessPoint& ap) {
  unsigned long long tx = 0, rx = 0;
  for (int b = 0; b < 2; ++b)
    for (int v = 0; v < kVaps; ++v) {
      tx += ap.tx[b][v];
      rx += ap.rx[b][v];
    }
  std::string out = "APMgnt_Info_Traffic_@";
  triplet(out, tx, rx);
  for (int b = 0; b < 2; ++b) {
    out += "_@";
    for (int v = 0; v < kVaps; ++v) triplet(out, ap.tx[b][v], ap.rx[b][v]);
  }
  out += '\n';
  return out;
}

// Replaces the record file whole, so a reader never sees half a line.
bool publish(int n, const std::string& line) {
  const std::string path = std::string(kApTrafficDir) + "/APTraffic_" + std::to_string(n);
  return support::replace_file(path.c_str(), line, 0644);
}

void usage(std::FILE* to) {
  std::fprintf(to,
               "usage: routerbox apagent [--aps N] [--interval SECONDS] [--once]\n"
               "  writes %s/APTraffic_0 .. APTraffic_{N-1} (N 1 to %d, default 4) every SECONDS\n"
               "  (1 to 3600, default 1) with growing VAP byte counters; --once writes one round and ends\n",
               kApTrafficDir, kMaxAccessPoints);
}

// The whole text must be a number, so "5x" fails. A value outside lo to hi is still stored in out,
// so callers must not use it after false.
bool number(std::string_view text, int lo, int hi, int& out) {
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc{} && p == text.data() + text.size() && out >= lo && out <= hi;
}

}  // namespace

int run(int argc, char** argv) {
  int aps = 4, interval = 1;
  bool once = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--help" || a == "-h") {
      usage(stdout);
      return 0;
    }
    if (a == "--once") {
      once = true;
    } else if (a == "--aps" && i + 1 < argc) {
      if (!number(argv[++i], 1, kMaxAccessPoints, aps)) {
        std::fprintf(stderr, "routerbox apagent: --aps takes 1 to %d\n", kMaxAccessPoints);
        return 2;
      }
    } else if (a == "--interval" && i + 1 < argc) {
      if (!number(argv[++i], 1, 3600, interval)) {
        std::fprintf(stderr, "routerbox apagent: --interval takes 1 to 3600 seconds\n");
        return 2;
      }
    } else {
      std::fprintf(stderr, "routerbox apagent: bad argument %s\n", argv[i]);
      usage(stderr);
      return 2;
    }
  }
  // A directory left from an earlier run is fine; other failures end the program.
  if (::mkdir(kApTrafficDir, 0755) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "routerbox apagent: mkdir %s: %s\n", kApTrafficDir, std::strerror(errno));
    return 1;
  }
  std::vector<AccessPoint> points(static_cast<size_t>(aps));
  for (int n = 0; n < aps; ++n) {
    AccessPoint& ap = points[static_cast<size_t>(n)];
    // Counting from n + 1 keeps the first seed from being zero, and each access point gets its own
    // sequence.
    ap.seed = 0x9E3779B97F4A7C15ULL * static_cast<unsigned long long>(n + 1);
    ap.active[0] = 1 + n % 3;        // 1 to 3 VAPs on 2.4 GHz
    ap.active[1] = 1 + (n + 1) % 2;  // 1 or 2 on 5 GHz
  }
  for (;;) {
    for (int n = 0; n < aps; ++n) {
      AccessPoint& ap = points[static_cast<size_t>(n)];
      grow(ap);
      // The message below reads errno from the failed write, so nothing that may change it belongs
      // in between.
      if (!publish(n, record(ap))) {
        std::fprintf(stderr, "routerbox apagent: cannot write %s/APTraffic_%d: %s\n", kApTrafficDir, n,
                     std::strerror(errno));
        return 1;
      }
    }
    // Checked after all files are written and before the sleep, so --once ends without waiting.
    if (once) return 0;
    ::sleep(static_cast<unsigned>(interval));
  }
}

}  // namespace routerbox::apagent
