// A box the size of the router: its memory limit and CPU set are what the programs in it see as the
// machine's (free, /proc/meminfo, /proc/cpuinfo, /proc/stat, mpstat), what usagemond publishes about
// the machine (its memory and CPU documents, the metrics file), and two boxes of different sizes say
// different things.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "routerbox/box.h"

namespace rb = routerbox;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The box's size shows only with root (cgroups) and Debian's lxcfs.
bool can_size_boxes(std::string* why) {
  if (::geteuid() != 0) {
    *why = "sizing a box needs root";
    return false;
  }
  if (::access("/usr/bin/lxcfs", X_OK) != 0) {
    *why = "lxcfs is not installed (scripts/install-deps)";
    return false;
  }
  return true;
}

// The lines of `text` that follow `heading` up to the next line beginning with "#".
std::vector<std::string> section(const std::string& text, const std::string& heading) {
  std::vector<std::string> out;
  std::istringstream in(text);
  bool on = false;
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l[0] == '#') {
      on = l == heading;
      continue;
    }
    if (on) out.push_back(l);
  }
  return out;
}

constexpr const char* kLookScript =
    "echo '#meminfo'; sed -n 's/^MemTotal: *\\([0-9]*\\) kB$/\\1/p' /proc/meminfo; "
    "echo '#free'; free -k | awk '$1 == \"Mem:\" {print $2}'; "
    "echo '#cpuinfo'; grep -c '^processor' /proc/cpuinfo; "
    "echo '#stat'; grep '^cpu[0-9]' /proc/stat | cut -d' ' -f1; "
    "echo '#mpstat'; mpstat -P ALL 1 1 | awk '$1 == \"Average:\" && $2 != \"CPU\" {print $2}'; "
    "echo '#online'; cat /sys/devices/system/cpu/online";

struct SizeCase {
  const char* what;
  unsigned memory_mib, cpus;
};

// A box gets as many CPUs as it asks for and this machine gives: on a machine of two cores, two.
unsigned given_cpus(unsigned asked) {
  cpu_set_t set;
  CPU_ZERO(&set);
  const unsigned here = ::sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set)) : asked;
  return std::min(asked, here);
}

TEST(BoxSize, FreeMeminfoCpuinfoAndMpstatShowTheBoxsOwnSize) {
  if (std::string why; !can_size_boxes(&why)) GTEST_SKIP() << why;
  const rb::BoxOptions router;
  const SizeCase cases[] = {
      {"the router's, by default", router.memory_mib, router.cpus},
      {"a smaller router", 192, 2},
      {"one core", 320, 1},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.what);
    rb::BoxOptions o;
    o.memory_mib = c.memory_mib;
    o.cpus = c.cpus;
    rb::Box box(o);
    const rb::RunResult r = box.sh(kLookScript);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string kb = std::to_string(c.memory_mib * 1024u);
    EXPECT_EQ(section(r.out, "#meminfo"), std::vector<std::string>{kb}) << r.out;
    EXPECT_EQ(section(r.out, "#free"), std::vector<std::string>{kb}) << r.out;
    const unsigned cpus = given_cpus(c.cpus);
    EXPECT_EQ(section(r.out, "#cpuinfo"), std::vector<std::string>{std::to_string(cpus)}) << r.out;
    std::vector<std::string> stat, mpstat = {"all"};
    for (unsigned i = 0; i < cpus; ++i) {
      stat.push_back("cpu" + std::to_string(i));
      mpstat.push_back(std::to_string(i));
    }
    EXPECT_EQ(section(r.out, "#stat"), stat) << r.out;
    EXPECT_EQ(section(r.out, "#mpstat"), mpstat) << r.out;
    EXPECT_EQ(section(r.out, "#online"),
              std::vector<std::string>{cpus == 1 ? "0" : "0-" + std::to_string(cpus - 1)})
        << r.out;
  }
  EXPECT_EQ(router.memory_mib, rb::kBoxMemoryMiB);
  EXPECT_EQ(router.cpus, 4u);  // usagemond's cpu-core handling: core0 to core3
}

// usagemond with its CPU and memory monitors and the metrics file on; the live views (per-second
// documents) are asked for once it runs, as the page does (the daemon clears the requests as it starts).
constexpr const char* kUsagemondSeed = "0x150780 int 1\n0x150783 int 1\n0x150784 int 1\n0x40150780 int 1\n";
constexpr const char* kStartUsagemond =
    "usagemond logs > /var/log/usagemond.out 2>&1 || exit 1; i=0; "
    "while [ ! -s /var/run/usagemond.pid ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i+1)); done; sleep 1; "
    "kvstore set 0x80150431 int 1 && kvstore set 0x80150432 int 1";

long long metric(const std::string& text, const std::string& name) {
  const size_t at = text.find("\n" + name + " ");
  if (at == std::string::npos) return -1;
  return std::atoll(text.c_str() + at + name.size() + 2);
}

TEST(BoxSize, UsagemondReportsTheBoxsMemoryAndCpusAndTwoSizesDiffer) {
  if (std::string why; !can_size_boxes(&why)) GTEST_SKIP() << why;
  const std::string seed = "/tmp/boxsize-seed-" + std::to_string(::getpid()) + ".cfg";
  {
    std::ofstream(seed) << kUsagemondSeed;
  }
  const SizeCase sizes[] = {{"256 MiB, 2 CPUs", 256, 2}, {"448 MiB, 3 CPUs", 448, 3}};
  std::vector<std::unique_ptr<rb::Box>> boxes;
  for (const SizeCase& c : sizes) {
    rb::BoxOptions o;
    o.memory_mib = c.memory_mib;
    o.cpus = c.cpus;
    o.store_seed = seed;
    boxes.push_back(std::make_unique<rb::Box>(o));
    ASSERT_EQ(boxes.back()->sh(kStartUsagemond).status, 0);
  }
  std::remove(seed.c_str());
  // Three samples of each document: the CPU query has run (two mpstat intervals) by then.
  auto ready = [&](const rb::Box& b) {
    const std::string cpu = slurp(b.host_path("/tmp/dashboard/cpu_usage_sec_0.xml"));
    const std::string mem = slurp(b.host_path("/tmp/dashboard/mem_usage_sec_0.xml"));
    const std::string met = slurp(b.host_path("/tmp/dashboard/metrics.txt"));
    size_t n = 0;
    for (size_t at = 0; (at = cpu.find("<cpu_usage0>", at)) != std::string::npos; ++at) ++n;
    return n >= 3 && mem.find("<mem_usage>") != std::string::npos &&
           met.find("router_cpu_usage_ratio{cpu=\"0\"}") != std::string::npos;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((!ready(*boxes[0]) || !ready(*boxes[1])) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

  long long totals[2] = {};
  for (size_t i = 0; i < boxes.size(); ++i) {
    const rb::Box& b = *boxes[i];
    const SizeCase& c = sizes[i];
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(ready(b)) << slurp(b.host_path("/var/log/usagemond.out"));
    const long long limit = static_cast<long long>(c.memory_mib) << 20;
    // The metrics file: used and free add up to the box's memory, not the workstation's.
    const std::string met = slurp(b.host_path("/tmp/dashboard/metrics.txt"));
    const long long used = metric(met, "router_memory_used_bytes"), free = metric(met, "router_memory_free_bytes");
    ASSERT_GT(used, 0) << met;
    ASSERT_GE(free, 0) << met;
    totals[i] = used + free;
    EXPECT_EQ(totals[i], limit) << met;
    // The memory document: used kB within the box's memory, near what the metrics file says.
    const std::string mem = slurp(b.host_path("/tmp/dashboard/mem_usage_sec_0.xml"));
    const size_t at = mem.rfind("<mem_usage>");
    const long long used_kb = std::atoll(mem.c_str() + at + 11);
    EXPECT_GT(used_kb, 0) << mem;
    EXPECT_LT(used_kb * 1024, limit) << mem;
    // The CPU document and the metrics name exactly the box's cores.
    const std::string cpu = slurp(b.host_path("/tmp/dashboard/cpu_usage_sec_0.xml"));
    for (unsigned core = 0; core < 4; ++core) {
      const std::string tag = "<cpu_usage" + std::to_string(core) + ">";
      const std::string label = "router_cpu_usage_ratio{cpu=\"" + std::to_string(core) + "\"}";
      if (core < given_cpus(c.cpus)) {
        EXPECT_THAT(cpu, HasSubstr(tag));
        EXPECT_THAT(met, HasSubstr(label));
      } else {
        EXPECT_THAT(cpu, Not(HasSubstr(tag)));
        EXPECT_THAT(met, Not(HasSubstr(label)));
      }
    }
    const rb::RunResult log = b.sh(std::string("cat ") + rb::kSyslogPath);
    EXPECT_THAT(log.out, Not(HasSubstr("unknow cpu-core index")));
  }
  EXPECT_NE(totals[0], totals[1]);
}

}  // namespace
