// The whole daemon in a box: logging switches, the master switch and enable rule, view leases, signals,
// stalled threads, the store's start-up retries, the pid file, and a stepped clock (libfaketime).
#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "kvstore.h"
#include "routerbox/box.h"
#include "testutil.h"

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;
using usagemond_test::count_of;
using usagemond_test::slurp;
using usagemond_test::spit;
using usagemond_test::wait_until;
using usagemond_test::xml_well_formed;

routerbox::BoxOptions routerbox::test_box_options() {
  BoxOptions o;
  for (const char* n : {"eth0", "br0", "usbnet0", "ra0"}) o.veths.push_back({n, std::string(n) + "-p"});
  return o;
}

namespace {

// Debian's libfaketime for the CPU this test is built for (a router build's tests run on an arm64 system).
#if defined(__aarch64__)
constexpr const char* kFaketimeLib = "/usr/lib/aarch64-linux-gnu/faketime/libfaketimeMT.so.1";
#else
constexpr const char* kFaketimeLib = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1";
#endif

constexpr unsigned kMaster = 0x150780, kLogMode = 0x150781;
constexpr unsigned kCpuEnable = 0x150783, kMemEnable = 0x150784, kLanEnable = 0x150787, kApEnable = 0x15078A,
                   kAllApEnable = 0x15078B;
constexpr unsigned kCpuView = 0x80150431, kMemView = 0x80150432;

void set_int(unsigned k, int v) {
  int h = open_csman(nullptr, 0);
  ASSERT_GE(h, 0);
  ASSERT_EQ(write_csman_int(h, k, v), 0);
  close_csman(h);
}

int get_int(unsigned k) {
  int h = open_csman(nullptr, 0);
  int v = -12345;
  read_csman_int(h, k, &v);
  close_csman(h);
  return v;
}

std::string messages() {
  routerbox::flush_syslog();
  return slurp(routerbox::kSyslogPath);
}

bool alive(int pid) {
  std::string st = slurp("/proc/" + std::to_string(pid) + "/stat");
  if (st.empty()) return false;
  size_t p = st.rfind(')');
  return p != std::string::npos && st[p + 2] != 'Z';
}

// Processes in the box other than init, this test and its shells, by command name.
int count_procs(const std::string& comm) {
  int n = 0;
  DIR* d = ::opendir("/proc");
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::string c = slurp(std::string("/proc/") + e->d_name + "/comm");
    if (c == comm + "\n" && alive(std::atoi(e->d_name))) ++n;
  }
  ::closedir(d);
  return n;
}

// Starts the daemon as the router's scripts do (it forks into the background) and returns its pid.
int start_daemon(const std::string& args, const std::string& env = "") {
  std::string cmd = env + " usagemond " + args + " >/var/log/usagemond.out 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  int pid = 0;
  wait_until(
      [&] {
        std::string text = slurp("/var/run/usagemond.pid");
        pid = text.size() < 12 ? std::atoi(text.c_str()) : 0;
        return pid > 0 && slurp("/proc/" + std::to_string(pid) + "/comm") == "usagemond\n";
      },
      5s);
  return pid;
}

int task_count(int pid) {
  DIR* d = ::opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
  if (d == nullptr) return 0;
  int n = 0;
  while (dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
  ::closedir(d);
  return n;
}

bool exists(const std::string& p) { return ::access(p.c_str(), F_OK) == 0; }

// The daemon's documents in a directory (the box's own dashboard page in /usr/www is not one).
int files_in(const char* dir) {
  DIR* d = ::opendir(dir);
  if (d == nullptr) return -1;
  int n = 0;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    n +=
        name.size() > 4 && (name.substr(name.size() - 4) == ".xml" || name.substr(name.size() - 4) == ".csv");
  }
  ::closedir(d);
  return n;
}

void expect_xml_in_dashboard() {
  DIR* d = ::opendir("/tmp/dashboard");
  ASSERT_NE(d, nullptr);
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n.size() > 4 && n.substr(n.size() - 4) == ".xml" && n.find("_tmp") == std::string::npos) {
      std::string why;
      EXPECT_TRUE(xml_well_formed("/tmp/dashboard/" + n, &why)) << n << ": " << why;
    }
  }
  ::closedir(d);
}

TEST(Daemon, SilentUntilTheLogModeAsksThenLogsToSyslog) {
  set_int(kMaster, 1);
  set_int(kCpuEnable, 1);
  set_int(0x150785, 1);  // the WAN monitor with no WAN named: its loop fails every second
  int pid = start_daemon("");
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(wait_until([] { return exists("/tmp/dashboard/cpu_usage_sec_0.xml"); }, 10s));
  EXPECT_EQ(slurp("/var/log/usagemond.out"), "");
  EXPECT_THAT(messages(), Not(HasSubstr("Dashboard")));
  set_int(kLogMode, 3);
  EXPECT_TRUE(wait_until(
      [] {
        return messages().find("Dashboard: log[dashboard_loop:") != std::string::npos &&
               messages().find("]: loop callback fail(2)") != std::string::npos;
      },
      10s))
      << messages();
  ::kill(pid, SIGTERM);
  EXPECT_TRUE(wait_until([&] { return !alive(pid); }, 8s));
}

TEST(Daemon, MasterSwitchEnableRuleSignalsAndACleanStop) {
  // A pid file longer than the new pid must not keep its tail.
  ::mkdir("/var/run", 0755);
  spit("/var/run/usagemond.pid", "1234567890123\n");
  set_int(kMaster, 1);
  for (unsigned k : {kCpuEnable, kMemEnable, kLanEnable, kAllApEnable}) set_int(k, 1);
  int pid = start_daemon("logs");
  ASSERT_GT(pid, 0);
  EXPECT_EQ(slurp("/var/log/usagemond.out"), "enable syslog debuging\n");
  EXPECT_EQ(slurp("/var/run/usagemond.pid"), std::to_string(pid) + "\n");
  ASSERT_TRUE(wait_until([] { return exists("/usr/www/mem_usage_hour_0.xml"); }, 10s));
  EXPECT_TRUE(wait_until([&] { return task_count(pid) == 3; }, 3s)) << task_count(pid);
  expect_xml_in_dashboard();

  ::kill(pid, SIGHUP);
  ASSERT_TRUE(wait_until([] { return messages().find("warn[signal_handler:") != std::string::npos; }, 5s));
  EXPECT_THAT(messages(), HasSubstr("]: Received SIGHUP signal."));
  EXPECT_TRUE(alive(pid));
  EXPECT_TRUE(exists("/tmp/dashboard/mem_usage_hour_0.xml"));

  // Master off: within 6 s every monitor stops and its files go.
  set_int(kMaster, 0);
  auto off = std::chrono::steady_clock::now();
  ASSERT_TRUE(wait_until([] { return files_in("/tmp/dashboard") == 0 && files_in("/usr/www") == 0; }, 8s))
      << files_in("/tmp/dashboard");
  EXPECT_LE(std::chrono::steady_clock::now() - off, 7s);
  // Master on again: the monitors whose enable key still reads 1 stay stopped.
  set_int(kMaster, 1);
  std::this_thread::sleep_for(7s);
  EXPECT_EQ(files_in("/tmp/dashboard"), 0);
  // Until their own key changes.
  set_int(kMemEnable, 0);
  std::this_thread::sleep_for(6500ms);
  set_int(kMemEnable, 1);
  ASSERT_TRUE(wait_until([] { return exists("/tmp/dashboard/mem_usage_sec_0.xml"); }, 8s));
  EXPECT_FALSE(exists("/tmp/dashboard/cpu_usage_sec_0.xml"));

  ::kill(pid, SIGTERM);
  ASSERT_TRUE(wait_until([&] { return !alive(pid); }, 8s));
  std::string log = messages();
  EXPECT_THAT(log, HasSubstr("Dashboard: warn[signal_handler:"));
  EXPECT_THAT(log, HasSubstr("]: Daemon exiting"));
  EXPECT_EQ(count_procs("mpstat"), 0);
  EXPECT_EQ(count_procs("usagemond"), 0);
  EXPECT_TRUE(exists("/var/run/usagemond.pid"));  // never removed
}

TEST(Daemon, ViewRequestsAreConsumedAndPublishLiveSeconds) {
  set_int(kMaster, 1);
  set_int(kMemEnable, 1);
  int pid = start_daemon("logs");
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(wait_until([] { return exists("/tmp/dashboard/mem_usage_sec_0.xml"); }, 10s));
  set_int(kMemView, -1);
  std::this_thread::sleep_for(7s);
  EXPECT_EQ(get_int(kMemView), -1);  // ignored, left as it was
  EXPECT_EQ(count_of(slurp("/tmp/dashboard/mem_usage_sec_0.xml"), "<time>"), 0);
  set_int(kMemView, 1);
  ASSERT_TRUE(wait_until([] { return get_int(kMemView) == 0; }, 8s));
  ASSERT_TRUE(
      wait_until([] { return count_of(slurp("/tmp/dashboard/mem_usage_sec_0.xml"), "<time>") >= 2; }, 5s));
  std::string why;
  EXPECT_TRUE(xml_well_formed("/tmp/dashboard/mem_usage_sec_0.xml", &why)) << why;
  ::kill(pid, SIGTERM);
  EXPECT_TRUE(wait_until([&] { return !alive(pid); }, 8s));
}

TEST(Daemon, AStalledServerThreadEndsTheDaemonAndLeavesNoChild) {
  // An ifconfig that never ends: the server thread waits on it, misses its beats, the watchdog ends the
  // daemon, and the hanging tool is ended and reaped on the way out.
  set_int(kMaster, 1);
  set_int(kMemEnable, 1);
  int pid = start_daemon("logs");
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(wait_until([] { return exists("/tmp/dashboard/mem_usage_sec_0.xml"); }, 10s));
  spit("/tmp/ifconfig-hang", "#!/bin/sh\nexec sleep 1000\n");
  ASSERT_EQ(std::system(
                "chmod 755 /tmp/ifconfig-hang && rm /sbin/ifconfig && cp /tmp/ifconfig-hang /sbin/ifconfig"),
            0);
  ASSERT_TRUE(wait_until([] { return count_procs("sleep") == 1; }, 15s));
  ASSERT_TRUE(wait_until([&] { return !alive(pid); }, 15s));
  EXPECT_THAT(messages(), HasSubstr("Dashboard: warn[main:"));
  EXPECT_THAT(messages(), HasSubstr("]: error, server thread timeout event!"));
  EXPECT_TRUE(wait_until([] { return count_procs("sleep") == 0; }, 3s));
}

TEST(Daemon, AStalledQueryThreadEndsTheDaemonAndLeavesNoChild) {
  // The CPU tool that never answers: the query thread misses its beats, the watchdog ends the daemon,
  // and the hanging tool is ended and reaped with it.
  spit("/tmp/mpstat-hang", "#!/bin/sh\nexec sleep 1000\n");
  ASSERT_EQ(std::system("chmod 755 /tmp/mpstat-hang && cp /tmp/mpstat-hang /usr/bin/mpstat"), 0);
  set_int(kMaster, 1);
  set_int(kMemEnable, 1);
  int pid = start_daemon("logs");
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(wait_until([] { return count_procs("sleep") == 1; }, 8s));
  ASSERT_TRUE(wait_until([&] { return !alive(pid); }, 20s));
  EXPECT_THAT(messages(), HasSubstr("Dashboard: warn[main:"));
  EXPECT_THAT(messages(), HasSubstr("]: error, query thread timeout event!"));
  EXPECT_THAT(messages(), Not(HasSubstr("server thread timeout")));
  EXPECT_TRUE(wait_until([] { return count_procs("sleep") == 0; }, 3s));
}

TEST(Daemon, StoreRetriesRunTheirCourseBeforeTheWatchdogCounts) {
  spit("/tmp/not-a-store", "x");
  set_int(kMaster, 1);
  auto t0 = std::chrono::steady_clock::now();
  int pid = start_daemon("logs", "KVSTORE_PATH=/tmp/not-a-store");
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(wait_until([&] { return !alive(pid); }, 25s));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 8s);  // three 3 s pauses
  std::string log = messages();
  for (int left = 3; left >= 0; --left) EXPECT_THAT(log, HasSubstr("warn[open_csman_retry:")) << log;
  for (int left = 3; left >= 0; --left)
    EXPECT_THAT(log, HasSubstr("]: Open CSMan For Thread Fail(" + std::to_string(left) + "), do retry"))
        << log;
  EXPECT_THAT(log, HasSubstr("]: Open CSMan For Thread Fail\n"));
  EXPECT_THAT(log, HasSubstr("warn[server:"));
  EXPECT_THAT(log, HasSubstr("]: open_csman_retry() failed!"));
  EXPECT_THAT(log, Not(HasSubstr("timeout event")));
}

TEST(Daemon, ASteppedClockFormsTheHourAndLogsTheJumpOnce) {
  const char* lib = kFaketimeLib;
  if (!exists(lib)) GTEST_SKIP() << "libfaketime is not installed (scripts/install-deps)";
  spit("/tmp/faketime", "+0\n");
  set_int(kMaster, 1);
  set_int(kMemEnable, 1);
  set_int(kAllApEnable, 1);
  ::mkdir("/tmp/aptraffic", 0755);
  spit(
      "/tmp/aptraffic/APTraffic_3",
      "APMgnt_Info_Traffic_@1,2,30@_@1,1,10@1,1,11@1,1,12@1,1,13@1,1,14@1,1,15@1,1,16@1,1,17@_@2,2,20@2,2,21@"
      "2,2,22@2,2,23@2,2,24@2,2,25@2,2,26@2,2,27@\n");
  // A sanitizer build's runtime wants to be the first library; the clock library comes first here.
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::string env = std::string("LD_PRELOAD=") + lib +
                    " FAKETIME_TIMESTAMP_FILE=/tmp/faketime FAKETIME_NO_CACHE=1 DONT_FAKE_MONOTONIC=1" +
                    " ASAN_OPTIONS=" + (asan ? std::string(asan) + ":" : std::string()) +
                    "verify_asan_link_order=0";
  int pid = start_daemon("logs", env);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(wait_until([] { return exists("/tmp/dashboard/mem_usage_hour_0.xml"); }, 10s));
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(count_of(slurp("/tmp/dashboard/mem_usage_hour_0.xml"), "<time>"), 0);
  // An hour later in one step: the next second forms a minute and, with it, the hour.
  spit("/tmp/faketime", "+3600\n");
  ASSERT_TRUE(
      wait_until([] { return count_of(slurp("/tmp/dashboard/mem_usage_hour_0.xml"), "<time>") == 1; }, 6s))
      << slurp("/tmp/dashboard/mem_usage_hour_0.xml");
  std::string why;
  EXPECT_TRUE(xml_well_formed("/tmp/dashboard/mem_usage_hour_0.xml", &why)) << why;
  ASSERT_TRUE(
      wait_until([] { return messages().find("maybe sys time was changed??") != std::string::npos; }, 6s));
  std::this_thread::sleep_for(4s);
  EXPECT_EQ(count_of(messages(), "maybe sys time was changed??"), 1);
  // The all-access-point hour lists the access point its seconds listed.
  ASSERT_TRUE(wait_until(
      [] { return count_of(slurp("/tmp/dashboard/aptraffic_allap_hour.xml"), "<time>") == 1; }, 3s));
  EXPECT_THAT(slurp("/tmp/dashboard/aptraffic_allap_hour.xml"), HasSubstr("    <ap_3_TxRx>30</ap_3_TxRx>\n"));
  EXPECT_TRUE(xml_well_formed("/tmp/dashboard/aptraffic_allap_hour.xml", &why)) << why;
  // The hour's time is the stepped clock's, in milliseconds.
  std::string hour = slurp("/tmp/dashboard/mem_usage_hour_0.xml");
  size_t p = hour.find("<time>");
  long long ms = std::atoll(hour.c_str() + p + 6);
  EXPECT_GE(ms / 1000, static_cast<long long>(::time(nullptr)) + 3590);
  EXPECT_EQ(ms % 1000, 0);
  ::kill(pid, SIGTERM);
  EXPECT_TRUE(wait_until([&] { return !alive(pid); }, 8s));
}

TEST(Daemon, ANonOneEnableInitsOnlyAndAViewLastsSixtySecondsOnTheDaemonsClock) {
  const char* lib = kFaketimeLib;
  if (!exists(lib)) GTEST_SKIP() << "libfaketime is not installed (scripts/install-deps)";
  spit("/tmp/faketime", "+0\n");
  set_int(kMaster, 1);
  set_int(kMemEnable, 1);
  set_int(kCpuEnable, 2);
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::string env = std::string("LD_PRELOAD=") + lib +
                    " FAKETIME_TIMESTAMP_FILE=/tmp/faketime FAKETIME_NO_CACHE=1 DONT_FAKE_MONOTONIC=1" +
                    " ASAN_OPTIONS=" + (asan ? std::string(asan) + ":" : std::string()) +
                    "verify_asan_link_order=0";
  int pid = start_daemon("logs", env);
  ASSERT_GT(pid, 0);
  // Enable 2 ran the CPU monitor's init (its empty documents) ...
  ASSERT_TRUE(wait_until([] { return exists("/tmp/dashboard/cpu_usage_hour_0.xml"); }, 10s));
  ASSERT_TRUE(wait_until([] { return exists("/tmp/dashboard/mem_usage_sec_0.xml"); }, 10s));
  set_int(kCpuView, 1);
  set_int(kMemView, 1);
  ASSERT_TRUE(wait_until([] { return get_int(kMemView) == 0; }, 8s));
  auto samples = [] { return count_of(slurp("/tmp/dashboard/mem_usage_sec_0.xml"), "<time>"); };
  ASSERT_TRUE(wait_until([&] { return samples() >= 2; }, 4s));
  int before = samples();
  std::this_thread::sleep_for(2s);
  EXPECT_GT(samples(), before);  // live while the lease runs
  // ... but not its loop: no CPU loop failures although no CPU figure exists before the first query,
  // and its view request is not taken.
  EXPECT_EQ(get_int(kCpuView), 1);
  EXPECT_THAT(messages(), Not(HasSubstr("loop callback fail(0)")));
  EXPECT_EQ(count_of(slurp("/tmp/dashboard/cpu_usage_sec_0.xml"), "<time>"), 0);
  // Seventy seconds later on the daemon's clock the lease is over: the live document stands still.
  spit("/tmp/faketime", "+70\n");
  std::this_thread::sleep_for(2s);
  int frozen = samples();
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(samples(), frozen);
  std::string why;
  EXPECT_TRUE(xml_well_formed("/tmp/dashboard/mem_usage_sec_0.xml", &why)) << why;
  ::kill(pid, SIGTERM);
  EXPECT_TRUE(wait_until([&] { return !alive(pid); }, 8s));
}

}  // namespace
