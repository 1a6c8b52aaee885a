// The router's programs on a store whose file system has run full (fullfs.h): none of them is ended
// by a signal (SIGBUS) when its writes are refused, what the store holds reads on, and once there is
// room again their writes reach the store.
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "fullfs.h"
#include "routerbox/modemsim.h"

// vlan drives the simulated switch behind the CPU port.
routerbox::BoxOptions routerbox::test_box_options() { return {.cpu_port = true}; }

namespace {

using namespace fullfs;
using namespace std::chrono_literals;

std::string text_at(unsigned key) {
  const int h = open_csman(kStore, 0);
  if (h < 0) return "<no store>";
  char buf[256] = {};
  const int rc = read_csman_str_l(h, key, buf, sizeof buf);
  close_csman(h);
  return rc < 0 ? "<unset>" : std::string(buf);
}

int int_at(unsigned key) {
  const int h = open_csman(kStore, 0);
  int v = -12345;
  if (h >= 0) read_csman_int(h, key, &v);
  close_csman(h);
  return v;
}

template <typename Pred>
bool wait_until(Pred pred, std::chrono::milliseconds budget) {
  const auto end = std::chrono::steady_clock::now() + budget;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

std::string file_text(const std::string &path) {
  std::string out;
  if (FILE *f = std::fopen(path.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

// vlan sets up the switch from the store and writes the names of the interfaces it made back into it.
// A two-port router: the main WAN on port 2, group 0 on port 1.
TEST(FullFileSystemWriters, Vlan) {
  constexpr unsigned kWanIfname = 0x8001000b;
  std::unique_ptr<HeldSnapshot> snapshot;
  ASSERT_NO_FATAL_FAILURE(full_store(snapshot,
                                     "0x00010600 u8 99\n"
                                     "0x00934290 uint 1\n"
                                     "0x00934240 uint 1\n"
                                     "0x00010004 ip 192.168.8.1\n"
                                     "0x00010005 ip 255.255.255.0\n"
                                     "0x8000f341 raw 020000000001\n"
                                     "0x8000f371 raw 020000000002\n"));
  const testsupport::Ran full = run({"vlan", "-b", "1"});
  EXPECT_GE(full.status, 0) << "vlan ended by a signal\n" << full.err;
  EXPECT_EQ(text_at(kWanIfname), "<unset>") << "its write was taken on a full store";
  expect_committed_keys();

  snapshot.reset();
  ASSERT_EQ(unlink(kFiller), 0);
  const testsupport::Ran room = run({"vlan", "-b", "1"});
  EXPECT_EQ(room.status, 0) << room.out << room.err;
  EXPECT_EQ(text_at(kWanIfname), "eth0.2");
}

// wanguard only reads the store: on a full one it installs its rules as on any other.
TEST(FullFileSystemWriters, Wanguard) {
  std::unique_ptr<HeldSnapshot> snapshot;
  ASSERT_NO_FATAL_FAILURE(full_store(snapshot));
  const testsupport::Ran r = run({"wanguard"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(file_text("/tmp/nat/blkwan.clr").size(), 0u) << "no rule installed";
  expect_committed_keys();
}

// usagemond consumes a view request by writing 0 over it: refused while the store is full, the
// daemon goes on and consumes it once there is room.
TEST(FullFileSystemWriters, Usagemond) {
  constexpr unsigned kMemView = 0x80150432;
  // The master switch and the memory monitor on, a view request of the memory monitor waiting.
  std::unique_ptr<HeldSnapshot> snapshot;
  ASSERT_NO_FATAL_FAILURE(full_store(snapshot, "0x00150780 int 1\n0x00150784 int 1\n0x80150432 int 1\n"));
  ::mkdir("/var/run", 0755);
  const std::string cmd =
      std::string("KVSTORE_PATH=") + kStore + " usagemond logs >/var/log/usagemond.out 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  int pid = 0;
  ASSERT_TRUE(wait_until(
      [&] {
        pid = std::atoi(file_text("/var/run/usagemond.pid").c_str());
        return pid > 0 && file_text("/proc/" + std::to_string(pid) + "/comm") == "usagemond\n";
      },
      5s));
  ASSERT_TRUE(wait_until([] { return ::access("/tmp/dashboard/mem_usage_sec_0.xml", F_OK) == 0; }, 10s))
      << file_text("/var/log/usagemond.out");
  std::this_thread::sleep_for(7s);  // more than one round of its view requests
  EXPECT_EQ(::kill(pid, 0), 0) << "usagemond is gone";
  EXPECT_EQ(file_text("/proc/" + std::to_string(pid) + "/comm"), "usagemond\n");
  EXPECT_EQ(int_at(kMemView), 1) << "its write was taken on a full store";
  expect_committed_keys();

  snapshot.reset();
  ASSERT_EQ(unlink(kFiller), 0);
  EXPECT_TRUE(wait_until([&] { return int_at(kMemView) == 0; }, 10s));
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  EXPECT_TRUE(wait_until([&] { return file_text("/proc/" + std::to_string(pid) + "/comm").empty(); }, 8s));
}

// wwanhostd publishes the modem's status group each poll: refused on a full store, the poll ends as
// a poll (exit status 0 or 1, never a signal); with room, the group is there.
TEST(FullFileSystemWriters, Wwanhostd) {
  constexpr unsigned kModel = 0x801E0D01;
  routerbox::ModemSim sim{"2C7C:0125", std::string(CELLROUTER_SCENARIOS) + "/EC25-E_lte.scn"};
  std::unique_ptr<HeldSnapshot> snapshot;
  ASSERT_NO_FATAL_FAILURE(
      full_store(snapshot, "0x001E4000 uint 0\n0x801E7560 uint 1\n0x801E2BC0 str \"E\"\n"));
  ASSERT_EQ(setenv("KVSTORE_PATH", kStore, 1), 0);  // for the daemon
  const auto once = [] {
    testsupport::Process p({routerbox::bin_dir() + "/wwanhostd", "--once"}, "/var/log/wwanhostd.log");
    return p.wait(120s);
  };
  const int full = once();
  EXPECT_TRUE(full == 0 || full == 1) << "status " << full << "\n" << file_text("/var/log/wwanhostd.log");
  EXPECT_EQ(text_at(kModel), "<unset>") << "its write was taken on a full store";
  expect_committed_keys();

  snapshot.reset();
  ASSERT_EQ(unlink(kFiller), 0);
  EXPECT_EQ(once(), 0) << file_text("/var/log/wwanhostd.log");
  EXPECT_EQ(text_at(kModel), "EC25");
}

}  // namespace
