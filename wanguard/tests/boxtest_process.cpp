// wanguard as a process: exit statuses, its two messages, the stop and crash signals, and /tmp/nat.
#include "guard_fixture.h"

namespace {

using namespace wgtest;

// Starts wanguard with standard error in a file; the caller waits.
pid_t spawn_wanguard(const std::string& err_path) {
  pid_t pid = fork();
  if (pid == 0) {
    int fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) dup2(fd, 2);
    const std::string prog = routerbox::bin_dir() + "/wanguard";
    execl(prog.c_str(), "wanguard", static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

int wait_status(pid_t pid) {
  int st = 0;
  if (waitpid(pid, &st, 0) != pid) return -1;
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

bool wait_for_file(const std::string& path) {
  for (int i = 0; i < 500; ++i) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(GuardProcess, StoreThatCannotBeOpenedGives255AndItsMessage) {
  const Result r = run_program({routerbox::bin_dir() + "/wanguard"}, {"KVSTORE_PATH=/proc/none/store"});
  EXPECT_EQ(r.status, 255);
  ASSERT_GE(r.err.size(), 24u) << r.err;
  EXPECT_EQ(r.err.substr(r.err.size() - 24), "Open csman fail, return\n");
  EXPECT_EQ(commands(), Lines{});
}

TEST(GuardProcess, NatDirectoryIsMadeBeforeTheFirstRule) {
  ASSERT_FALSE(fs::exists(kNat));
  Store st;  // empty: service ports, telnet, HTTP and HTTPS are guarded by default
  const Result r = run_wanguard();
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(fs::is_directory(kNat));
  // Every rule of the run has its undo line: 8 service ports, 1 telnet, 2 HTTP, 2 HTTPS rules and the
  // three teardown lines of each of the four chains.
  EXPECT_EQ(read_lines(kBlkwan).size(), 8u + 1u + 2u + 2u + 4u * 3u);
  EXPECT_EQ(read_lines(kPkts).size(), 3u);
}

TEST(GuardProcess, NatPathThatIsNoDirectoryStopsBeforeAnyRule) {
  ASSERT_EQ(sh(": > /tmp/nat"), 0);
  Store st;
  const Result r = run_wanguard();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "wanguard: cannot create the directory /tmp/nat; no rule installed\n");
  EXPECT_EQ(commands(), Lines{});
}

// A stop request during a command is taken once that command has ended: the next command never runs.
TEST(GuardProcess, SigquitStopsBetweenCommandsWith255) {
  Store st;
  ASSERT_EQ(sh("mkdir -p /tmp/nat && printf 'touch /tmp/started\\nsleep 0.3\\n' > /tmp/nat/blkwan_pkts.clr"),
            0);
  const pid_t pid = spawn_wanguard("/tmp/wg.err");
  ASSERT_TRUE(wait_for_file("/tmp/started"));
  ASSERT_EQ(kill(pid, SIGQUIT), 0);
  EXPECT_EQ(wait_status(pid), 255);
  EXPECT_EQ(read_file("/tmp/wg.err"), "Receive signal: 3, stop wanguard\n");
  EXPECT_EQ(commands(), Lines{"sh /tmp/nat/blkwan_pkts.clr"});
}

TEST(GuardProcess, SigsegvEndsAtOnceWith255) {
  Store st;
  ASSERT_EQ(sh("mkdir -p /tmp/nat && printf 'touch /tmp/started\\nsleep 3\\n' > /tmp/nat/blkwan_pkts.clr"),
            0);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = spawn_wanguard("/tmp/wg.err");
  ASSERT_TRUE(wait_for_file("/tmp/started"));
  ASSERT_EQ(kill(pid, SIGSEGV), 0);
  EXPECT_EQ(wait_status(pid), 255);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(read_file("/tmp/wg.err"), "Receive signal: 11, stop wanguard\n");
}

class GuardRuns : public GuardTest {};

// A per-WAN undo file stays one exact undo of the drops now installed: a line the earlier run wrote once
// and this run needs twice (the LAN and a VLAN on the same subnet) is appended once more, and the file
// alone, run when that WAN goes down, takes both drops away.
TEST_F(GuardRuns, UndoLineNeededMoreOftenThanTheFileHoldsIsAppendedAgain) {
  lan_and_main_wan();
  guard();
  const std::string del =
      "iptables -t mangle -D block_wan_pkts -i usbnet0 -d 192.168.1.1/255.255.255.0 -j DROP";
  ASSERT_EQ(read_lines(wan_file(99)), Lines{del});
  st.i(0x930010, 1);  // VLAN 0 on the LAN's own subnet: the same drop a second time
  st.ip(0x9300D0, "192.168.1.1");
  st.ip(0x930120, "255.255.255.0");
  guard();
  EXPECT_EQ(tables()["mangle block_wan_pkts"], Lines(2, "-d 192.168.1.0/24 -i usbnet0 -j DROP"));
  EXPECT_EQ(read_lines(wan_file(99)), (Lines{del, del}));
  EXPECT_EQ(sh("sh -e " + wan_file(99)), 0);
  EXPECT_EQ(tables()["mangle block_wan_pkts"], Lines{});
  fs::remove(wan_file(99));
  undo_restores();
}

TEST(GuardProcess, HelpNamesTheUndoFiles) {
  const std::string out = shell_out(routerbox::bin_dir() + "/wanguard --help");
  for (const char* f :
       {"blkwan_pkts.clr", "blkwan_ftp.clr", "blkwan.wanN.clr", "blkwan.clr", "blkwanv6.clr"}) {
    EXPECT_NE(out.find(f), std::string::npos) << f;
  }
  EXPECT_EQ(commands(), Lines{});
}

}  // namespace
