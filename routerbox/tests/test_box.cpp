// Boxes seen from the workstation: what happens inside stays inside, the box's tools and stubs behave
// as a router's, and the box ends completely.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "routerbox/box.h"

namespace rb = routerbox;
using ::testing::HasSubstr;

namespace {

// Names no other test process uses at the same time.
std::string unique(const std::string& stem) { return stem + std::to_string(::getpid()); }

// lstat also counts a link whose target is missing. The tests call this on box.host_path() results
// too, where it looks into the box from outside.
bool host_exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// An unreadable file reads as empty, so before-and-after comparisons also work for a file the
// workstation does not have.
std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Exit status of a host shell command (a check on the workstation itself).
int host_status(const std::string& cmd) {
  // Only the status matters, so the output is thrown away; a command ended by a signal gives -1.
  int st = std::system((cmd + " >/dev/null 2>&1").c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// A missing directory gives an empty set, the same as an empty one. The set also makes comparisons
// independent of the order readdir returns.
std::set<std::string> list_dir(const std::string& path) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(path.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::string n = e->d_name; n != "." && n != "..") names.insert(n);
    ::closedir(d);
  }
  return names;
}

bool kvstore_built() { return host_exists(rb::bin_dir() + "/kvstore"); }

}  // namespace

TEST(BoxIsolation, FilesWrittenInTheRoutersDirectoriesStayInTheBox) {
  const std::string name = unique("rbtest-file-");
  const char* dirs[] = {"/tmp", "/var",     "/var/log", "/var/run",  "/var/lib/kvstore",
                        "/run", "/usr/www", "/usr/bin", "/usr/sbin", "/sbin",
                        "/dev"};
  // Noted before the box is built, because the workstation may have no /usr/www and building a box
  // must not leave one behind.
  bool www_before = host_exists("/usr/www");
  {
    rb::Box box;
    for (const char* dir : dirs) {
      std::string path = std::string(dir) + "/" + name;
      SCOPED_TRACE(path);
      rb::RunResult r = box.sh("echo inside > " + path + " && cat " + path);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, "inside\n");
      // The same file is read through the box's view and then looked for under its plain path, so
      // the absence on the host cannot be due to a write that never happened.
      EXPECT_EQ(slurp(box.host_path(path)), "inside\n");
      EXPECT_FALSE(host_exists(path));
    }
  }
  // Looks again after the box has ended, in case its removal let something through.
  for (const char* dir : dirs) EXPECT_FALSE(host_exists(std::string(dir) + "/" + name)) << dir;
  EXPECT_EQ(host_exists("/usr/www"), www_before);
}

TEST(BoxIsolation, TmpStartsEmptyAndWwwExists) {
  // Only a build or source tree that itself lies under /tmp is let through (the box must reach it).
  std::set<std::string> allowed;
  // For /tmp/build/x the next slash is at 10, so five characters from position 5 give "build".
  // Without a further slash the count is huge and the rest of the path is taken.
  for (const std::string& tree : {rb::bin_dir(), std::string(CELLROUTER_SOURCE_DIR)})
    if (tree.rfind("/tmp/", 0) == 0) allowed.insert(tree.substr(5, tree.find('/', 5) - 5));
  rb::Box box;
  EXPECT_EQ(list_dir(box.host_path("/tmp")), allowed);
  rb::RunResult r = box.sh("test -d /usr/www && test -w /usr/www");
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST(BoxIsolation, FirewallChainsStayInTheBox) {
  const std::string chain = unique("RBT");
  struct Row {
    const char* tool;
    const char* show;       // lists one chain
    // The host check expects a failure, and a busy rule lock would be a failure too; waiting for
    // it keeps that from passing as an absent chain.
    const char* host_wait;  // waits for the host's rule lock
  } rows[] = {
      {"iptables", "-S", " -w"},
      {"ip6tables", "-S", " -w"},
      {"ebtables", "-L", ""},
  };
  rb::Box box;
  for (const Row& row : rows) {
    std::string tool = row.tool;
    // Creating and listing are joined by &&, so status 0 means the chain was really there inside
    // the box.
    std::string add = tool + " -N " + chain + " && " + tool + " " + row.show + " " + chain;
    std::string check = tool + row.host_wait + " " + row.show + " " + chain;
    SCOPED_TRACE(add);
    rb::RunResult r = box.sh(add);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr(chain));
    EXPECT_NE(host_status(check), 0);
  }
}

TEST(BoxIsolation, VethPairIsUpInTheBoxAndAbsentOnTheHost) {
  const std::string name = unique("rbv"), peer = unique("rbp");
  // Linux interface names hold at most 15 characters, and the pid takes up part of that.
  ASSERT_LE(name.size(), 15u);
  {
    rb::Box box({.veths = {{name, peer}}});
    for (const std::string& ifc : {name, peer}) {
      SCOPED_TRACE(ifc);
      rb::RunResult r = box.run({"ip", "-o", "link", "show", "dev", ifc});
      ASSERT_EQ(r.status, 0) << r.err;
      // A veth end reports UP only while its peer is up as well, so both ends must have been
      // brought up.
      EXPECT_THAT(r.out, HasSubstr("state UP"));
      EXPECT_TRUE(host_exists(box.host_path("/sys/class/net/" + ifc)));
      EXPECT_FALSE(host_exists("/sys/class/net/" + ifc));
    }
    // The box's /sys/class/net is its own network namespace: loopback and the pair, nothing of the host.
    EXPECT_EQ(list_dir(box.host_path("/sys/class/net")), (std::set<std::string>{"lo", name, peer}));
    // /proc/net/dev counts real traffic on the pair.
    ASSERT_EQ(
        box.sh("ip addr add 10.201.0.1/30 dev " + name + " && ip addr add 10.201.0.2/30 dev " + peer).status,
        0);
    rb::RunResult dev = box.run({"cat", "/proc/net/dev"});
    EXPECT_THAT(dev.out, HasSubstr(name + ":"));
  }
  EXPECT_FALSE(host_exists("/sys/class/net/" + name));
}

namespace {

// Zero is the starting value and also what counters() returns when it finds no line.
struct LinkCounters {
  unsigned long long rx_bytes = 0, rx_packets = 0, tx_bytes = 0, tx_packets = 0;
};

// One interface's line of /proc/net/dev: "name: rx_bytes rx_packets 6 more  tx_bytes tx_packets ...".
LinkCounters counters(const std::string& net_dev, const std::string& ifname) {
  // The two heading lines hold no colon and are passed over. For "eth0: 600 10 0 0 0 0 0 0 700 11"
  // the result is 600 bytes and 10 packets received, then, six fields later, 700 bytes and 11
  // packets sent.
  std::istringstream lines(net_dev);
  for (std::string line; std::getline(lines, line);) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    // Short names are padded on the left. The comparison below takes the whole name, so rbf1 does
    // not pick up the line of rbf12.
    name.erase(0, name.find_first_not_of(' '));
    if (name != ifname) continue;
    std::istringstream f(line.substr(colon + 1));
    LinkCounters c;
    unsigned long long skip;
    f >> c.rx_bytes >> c.rx_packets;
    for (int i = 0; i < 6; ++i) f >> skip;
    f >> c.tx_bytes >> c.tx_packets;
    return c;
  }
  // Marks the test as failed but does not end it; the caller goes on with zeros.
  ADD_FAILURE() << "no line for " << ifname;
  return {};
}

}  // namespace

TEST(BoxNetwork, FramesSentOutOfAVethMoveBothEndsCountersByExactlyThatMuch) {
  const std::string name = unique("rbf"), peer = unique("rbg");
  rb::Box box({.veths = {{name, peer}}});
  struct Row {
    // The sizes include the 14-byte Ethernet header but no checksum, so 60 and 1514 are the
    // shortest and longest ordinary frames; the end of the test tries one byte beyond each.
    unsigned count, size;
  } rows[] = {{1, 60}, {10, 100}, {25, 1514}};
  // Running totals, because the kernel's counters are never reset between rows: 1, 11 and 36
  // packets, 60, 1060 and 38910 bytes.
  unsigned long long packets = 0, bytes = 0;
  for (const Row& row : rows) {
    std::string why;
    ASSERT_TRUE(box.send_frames(name, row.count, row.size, &why)) << why;
    packets += row.count;
    bytes += static_cast<unsigned long long>(row.count) * row.size;
    // The receiving end counts its frames when the kernel's backlog has run, which under load can be
    // a moment after the send returns: wait (bounded) for the counters to settle before comparing.
    LinkCounters out, in;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    do {
      // Process 1 is named because /proc/net follows the process that reads it, and this reader is
      // outside the box's network namespace.
      std::string net_dev = slurp(box.host_path("/proc/1/net/dev"));
      out = counters(net_dev, name);
      in = counters(net_dev, peer);
      // Waits for "at least", so surplus frames end the wait too and are then caught by the exact
      // comparisons.
      if (in.rx_packets >= packets && out.tx_packets >= packets) break;
      usleep(10 * 1000);
    } while (std::chrono::steady_clock::now() < give_up);
    EXPECT_EQ(out.tx_packets, packets);
    EXPECT_EQ(out.tx_bytes, bytes);
    EXPECT_EQ(in.rx_packets, packets);
    EXPECT_EQ(in.rx_bytes, bytes);
    // Traffic the kernel sends by itself, such as IPv6 neighbour discovery, would break the exact
    // counts above.
    EXPECT_EQ(out.rx_packets, 0u);  // the links make no traffic of their own
    EXPECT_EQ(in.tx_packets, 0u);
  }
  std::string why;
  EXPECT_FALSE(box.send_frames(name, 1, 59, &why));
  EXPECT_FALSE(box.send_frames(name, 1, 1515, &why));
  EXPECT_FALSE(box.send_frames("nosuchif", 1, 100, &why));
  // The reason must come from the last call, the one with the unknown interface.
  EXPECT_THAT(why, HasSubstr("nosuchif"));
}

TEST(BoxIsolation, StubCallIsRecordedInTheBoxOnly) {
  const std::string arg = unique("rbtest-module-");
  // Taken before the box exists; the workstation may have no such log, and then both readings are
  // empty.
  std::string host_log_before = slurp(rb::kStubLogPath);
  {
    rb::Box box;
    rb::RunResult r = box.run({"modprobe", arg});
    EXPECT_EQ(r.status, 0) << r.err;
    // Compares the whole file, so the new box's log must have begun empty.
    EXPECT_EQ(slurp(box.host_path(rb::kStubLogPath)), "modprobe " + arg + "\n");
  }
  EXPECT_EQ(slurp(rb::kStubLogPath), host_log_before);
  // The stub must not have replaced the workstation's own modprobe.
  EXPECT_THAT(slurp("/usr/sbin/modprobe"), ::testing::Not(HasSubstr("routerbox")));
}

TEST(BoxTools, IfconfigIsTheRoutersBusybox) {
  rb::Box box;
  // A bare name goes through PATH while services may call either absolute path, so each way has to
  // reach the same program. "Link encap" belongs to the layout busybox prints; newer net-tools
  // versions no longer have it.
  for (const char* ifconfig : {"ifconfig", "/sbin/ifconfig", "/usr/sbin/ifconfig"}) {
    rb::RunResult r = box.run({ifconfig, "lo"});
    EXPECT_EQ(r.status, 0) << ifconfig << ": " << r.err;
    EXPECT_THAT(r.out, HasSubstr("Link encap")) << ifconfig;
  }
}

TEST(BoxTools, BrctlBuildsABridgeInTheBox) {
  const std::string veth = unique("rbb"), peer = unique("rbq");
  rb::Box box({.veths = {{veth, peer}}});
  rb::RunResult r = box.sh("brctl addbr br0 && brctl addif br0 " + veth + " && ifconfig br0 up");
  ASSERT_EQ(r.status, 0) << r.err;
  // The kernel lists a bridge's ports under brif, so this entry proves the port was added in the
  // box's network namespace.
  EXPECT_TRUE(host_exists(box.host_path("/sys/class/net/br0/brif/" + veth)));
  EXPECT_FALSE(host_exists("/sys/class/net/br0/brif/" + veth));
}

TEST(BoxTools, VconfigMakesAVlanInterfaceThatJoinsABridge) {
  const std::string veth = unique("rbw"), peer = unique("rbx");
  // The 3 is the length of ".12", which vconfig appends to the parent's name.
  ASSERT_LE(veth.size() + 3, 15u);
  rb::Box box({.veths = {{veth, peer}}});
  const std::string vlan = veth + ".12";
  rb::RunResult r = box.sh("vconfig add " + veth + " 12 && ifconfig " + vlan +
                           " up && brctl addbr br1 && brctl addif br1 " + vlan);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(host_exists(box.host_path("/sys/class/net/br1/brif/" + vlan)));
  EXPECT_FALSE(host_exists("/sys/class/net/" + vlan));
  // The interface is still a port of br1 at this point; its removal has to work all the same.
  EXPECT_EQ(box.run({"vconfig", "rem", vlan}).status, 0);
  EXPECT_FALSE(host_exists(box.host_path("/sys/class/net/" + vlan)));
  // Bad values are refused, not passed on.
  for (const std::vector<std::string>& bad :
       std::vector<std::vector<std::string>>{{"vconfig", "add", veth, "12;touch /tmp/x"},
                                             {"vconfig", "add", veth, "4096"},
                                             {"vconfig", "add", "nosuchif", "3"}}) {
    EXPECT_NE(box.run(bad).status, 0) << bad[3];
  }
  // Each bad value was passed as one argument, so the file could exist only if a shell had read
  // the text after the semicolon.
  EXPECT_FALSE(host_exists(box.host_path("/tmp/x")));
}

TEST(BoxTools, StubsRecordEachCallAndObeyTheirFailSwitch) {
  struct Row {
    const char* stub;
    // The file's content chooses the exit status: "3" gives 3, "7\n" gives 7 and "0" gives 0,
    // while an empty file or a word such as "off" gives 1.
    const char* fail_switch;  // nullptr: no switch file
    // Called by bare name or by absolute path; the log line has the bare name in both cases, so
    // /sbin/rmmod is recorded as rmmod.
    std::vector<std::string> argv;
    int status;
    const char* line;  // what the stub log gets
  } rows[] = {
      {"modprobe", nullptr, {"modprobe", "option"}, 0, "modprobe option"},
      {"rmmod", "3", {"/sbin/rmmod", "xhci-mtk"}, 3, "rmmod xhci-mtk"},
      {"insmod",
       "",
       {"insmod", "/lib/modules/4.4.124/kernel/drivers/usb/host/xhci-mtk.ko"},
       1,
       "insmod /lib/modules/4.4.124/kernel/drivers/usb/host/xhci-mtk.ko"},
      {"gpio", "off", {"gpio", "l", "22", "0", "4000", "0", "1", "4000"}, 1, "gpio l 22 0 4000 0 1 4000"},
      {"mac_addr", "0", {"mac_addr"}, 0, "mac_addr"},
      {"freemem", "7\n", {"/usr/bin/freemem"}, 7, "freemem"},
  };
  rb::Box box;
  // Grows by a line per row and is compared with the whole log, which shows that failing calls are
  // recorded too and that nothing else is written.
  std::string expected_log;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.stub);
    if (row.fail_switch) {
      // The unnamed stream closes at the end of the statement, so the switch is completely written
      // before the stub runs.
      std::ofstream(box.host_path(std::string(rb::kStubFailDir) + "/" + row.stub)) << row.fail_switch;
    }
    rb::RunResult r = box.run(row.argv);
    EXPECT_EQ(r.status, row.status) << r.err;
    EXPECT_EQ(r.out, "");
    expected_log += std::string(row.line) + "\n";
    EXPECT_EQ(slurp(box.host_path(rb::kStubLogPath)), expected_log);
  }
  // Removing the switch makes the stub succeed again.
  ASSERT_EQ(::unlink(box.host_path(std::string(rb::kStubFailDir) + "/rmmod").c_str()), 0);
  EXPECT_EQ(box.run({"rmmod", "option"}).status, 0);
}

TEST(BoxSyslog, EachMessageIsOneLineOfTheMessagesFile) {
  rb::Box box;
  rb::RunResult r = box.run({"logger", "-t", "rbtest", "-p", "user.debug", "modem found at 1-1"});
  ASSERT_EQ(r.status, 0) << r.err;
  // run() returns only after the sink wrote what the command sent.
  std::string log = slurp(box.host_path(rb::kSyslogPath));
  // MatchesRegex must match the whole text, so a second line would fail. The day may begin with a
  // space, as in "Jan  2".
  EXPECT_THAT(log, ::testing::MatchesRegex("[A-Z][a-z][a-z] [ 0-9][0-9] [0-9:]{8} routerbox user\\.debug "
                                           "rbtest: modem found at 1-1\n"));
  // The workstation may keep a log of its own here; only the test's message in it would be a
  // failure.
  EXPECT_FALSE(host_exists("/var/log/messages") &&
               slurp("/var/log/messages").find("modem found at 1-1") != std::string::npos);
}

TEST(BoxRun, ExitStatusIsTheCommands) {
  struct Row {
    const char* script;
    // A command ended by a signal gives 128 plus its number, as in a shell: SIGTERM is 15, so 143
    // is expected.
    int status;
  } rows[] = {{"exit 0", 0}, {"exit 7", 7}, {"exit 255", 255}, {"kill -TERM $$", 128 + SIGTERM}};
  rb::Box box;
  for (const Row& row : rows) EXPECT_EQ(box.sh(row.script).status, row.status) << row.script;
  // No shell is named here, yet a missing program gives the shell's status for "not found".
  EXPECT_EQ(box.run({"no-such-command-in-the-box"}).status, 127);
}

TEST(BoxRun, CapturesOutputAndErrorSeparately) {
  rb::Box box;
  // 200000 bytes are more than a pipe holds by default, so run() has to read while the command is
  // still writing; waiting for its end first would hang.
  rb::RunResult r = box.sh("echo to-out; echo to-err >&2; head -c 200000 /dev/zero | tr '\\0' x");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "to-err\n");
  ASSERT_EQ(r.out.size(), 7u + 200000u);
  EXPECT_EQ(r.out.substr(0, 7), "to-out\n");
}

TEST(BoxRun, ReturnsWhenTheCommandEndsEvenIfABackgroundJobHoldsItsOutput) {
  rb::Box box;
  auto t0 = std::chrono::steady_clock::now();
  // The sleep inherits the output pipe and keeps it open for 30 seconds, so run() cannot wait for
  // the end of the output. The 10-second limit lies well below that and still allows for a slow
  // machine.
  rb::RunResult r = box.sh("sleep 30 & echo started");
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "started\n");
  EXPECT_LT(took, std::chrono::seconds(10));
}

TEST(BoxRun, EnvironmentNamesTheStoreTraceAndProgramsOfTheBox) {
  rb::Box box({.env = {{"RBTEST_EXTRA", "yes"}}});
  // ${PATH%%:*} cuts from the first colon on, leaving the first directory searched, which must be
  // the one with the built programs.
  rb::RunResult r = box.sh("echo \"$ROUTERBOX|$KVSTORE_PATH|$CMDRUNNER_TRACE|$RBTEST_EXTRA|${PATH%%:*}\"");
  EXPECT_EQ(r.out,
            std::string("1|") + rb::kStorePath + "|" + rb::kTracePath + "|yes|" + rb::bin_dir() + "\n");
  // The box's variables go to its commands only; this process must not take itself for a boxed
  // one.
  EXPECT_FALSE(rb::inside_box());
}

TEST(BoxRun, StartsInTheCallersDirectoryUnlessTheBoxHasItsOwn) {
  char here[4096];
  ASSERT_NE(::getcwd(here, sizeof here), nullptr);
  char tmpl[] = "/tmp/rbtest-cwd-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string shown = rb::bin_dir();
  struct Row {
    // The build directory is visible in the box and is kept. The new directory under /tmp does not
    // exist there, and /var is the box's own rather than the caller's, so both fall back to the
    // root.
    std::string dir, pwd;
  } rows[] = {{shown, shown + "\n"}, {tmpl, "/\n"}, {"/var", "/\n"}, {"/", "/\n"}};
  rb::Box box;
  for (const Row& row : rows) {
    // One box serves all rows, so the caller's directory has to be looked up at each run, not when
    // the box is built.
    ASSERT_EQ(::chdir(row.dir.c_str()), 0) << row.dir;
    EXPECT_EQ(box.run({"pwd"}).out, row.pwd) << row.dir;
  }
  // The working directory belongs to the whole process, and later tests would otherwise start in
  // the last row's.
  ASSERT_EQ(::chdir(here), 0);
  ::rmdir(tmpl);
}

TEST(BoxLifetime, EndingTheBoxEndsEveryProcessInIt) {
  // sleep accepts a fraction, so the pid can be put into its argument and found again in a command
  // line.
  const std::string marker = "1000." + std::to_string(::getpid());  // a sleep only this test starts
  int init = 0;
  {
    rb::Box box;
    // Kept for after the block, when the box object is gone. It is the number the workstation
    // knows this process by; inside the box the same process is 1.
    init = box.init_pid();
    ASSERT_TRUE(box.start({"sleep", marker}));
    // Besides the job started through start(), this leaves a process whose parent shell has
    // already ended. Its output is redirected so that it does not hold the command's pipes.
    ASSERT_EQ(box.sh("sleep " + marker + " >/dev/null 2>&1 &").status, 0);
    EXPECT_EQ(slurp(box.host_path("/proc/1/comm")), "routerbox-init\n");
  }
  // Signal 0 only asks whether the process exists. A dead process nobody has waited for would
  // still answer, so ending the box must also collect its init.
  EXPECT_NE(::kill(init, 0), 0);
  for (const std::string& pid : list_dir("/proc")) {
    // Arguments in cmdline are separated by zero bytes, which a std::string search passes over.
    // Entries of /proc that are not processes read as empty and match nothing.
    std::string cmd = slurp("/proc/" + pid + "/cmdline");
    EXPECT_EQ(cmd.find(marker), std::string::npos) << "left over: pid " << pid;
  }
}

// A background job whose program cannot be started is a failed start, not a job that ends at once.
TEST(BoxLifetime, StartIsFalseWhenTheProgramCannotBeStarted) {
  rb::Box box;
  struct Row {
    std::vector<std::string> argv;
    bool started;
  } rows[] = {
      {{"no-such-command-in-the-box"}, false},
      {{"/dev/null"}, false},  // there, but not a program
      {{"sleep", "1"}, true},
  };
  for (const Row& row : rows) {
    int pid = 0;
    EXPECT_EQ(box.start(row.argv, "/var/log/job.log", &pid), row.started) << row.argv[0];
    if (row.started) {
      // Process 1 is an init in either numbering, so a started job must have a higher number.
      EXPECT_GT(pid, 1) << row.argv[0];
    }
  }
}

TEST(BoxLifetime, BadOptionsRefuseToBuildABox) {
  // Both ends of a pair need different names, and the 21 characters in the next line exceed the
  // limit of 15. The constructor throws, so a caller never holds a half-built box.
  EXPECT_THROW(rb::Box({.veths = {{"eth0", "eth0"}}}), std::runtime_error);
  EXPECT_THROW(rb::Box({.veths = {{"this-name-is-too-long", "p"}}}), std::runtime_error);
  EXPECT_THROW(rb::Box({.store_seed = "/nonexistent/rbtest.seed"}), std::runtime_error);
}

// A staged root's usr/ lies over the box's /usr: its programs are found first, its pages are the
// box's (no copy of the workstation's over them), the host's /usr is still there beneath, and what
// the box writes stays in the box.
TEST(BoxRoot, TheStagedUsrLiesOverTheBoxsUsr) {
  char t[] = "/tmp/rbtest-root-XXXXXX";
  ASSERT_NE(::mkdtemp(t), nullptr);
  const std::string root = t;
  ASSERT_EQ(host_status("mkdir -p " + root + "/usr/sbin " + root + "/usr/www"), 0);
  // The script prints its own path, which shows which directory the program was found in.
  std::ofstream(root + "/usr/sbin/rbtest-staged") << "#!/bin/sh\necho \"staged $0\"\n";
  ASSERT_EQ(::chmod((root + "/usr/sbin/rbtest-staged").c_str(), 0755), 0);
  std::ofstream(root + "/usr/www/index.html") << "staged page\n";
  {
    rb::Box box({.root = root});
    // Each command accounts for one line of the expected output. The last line is the end of PATH:
    // with a staged root the build directory comes last, so that staged programs win, whereas
    // without one it comes first.
    rb::RunResult r = box.sh(
        "command -v rbtest-staged; rbtest-staged; cat /usr/www/index.html;"
        "test -e /usr/www/dashboard.html || echo no-copy; test -x /usr/bin/busybox && echo host-usr;"
        "echo \"${PATH##*:}\"; echo new >/usr/www/new");
    EXPECT_EQ(r.out,
              "/usr/sbin/rbtest-staged\nstaged /usr/sbin/rbtest-staged\nstaged page\nno-copy\nhost-usr\n" +
                  rb::bin_dir() + "\n")
        << r.err;
  }
  // The staged directory is only read through the box; the file written to /usr/www must not have
  // reached it.
  EXPECT_FALSE(host_exists(root + "/usr/www/new"));
  EXPECT_THROW(rb::Box({.root = root + "/usr/www"}), std::runtime_error);  // no usr/ in it
  EXPECT_THROW(rb::Box({.root = root + "/missing"}), std::runtime_error);
  ASSERT_EQ(host_status("rm -rf " + root), 0);
}

TEST(BoxStore, KvstoreToolUsesTheBoxStore) {
  if (!kvstore_built()) GTEST_SKIP() << "kvstore tool not built";
  // Compared again at the end. Only file names are compared, which also works when the workstation
  // has no store.
  std::set<std::string> host_store_before = list_dir(rb::kStorePath);
  rb::Box box;
  rb::RunResult set = box.run({"kvstore", "set", "0x801E5F00", "int", "73"});
  ASSERT_EQ(set.status, 0) << set.err;
  rb::RunResult get = box.run({"kvstore", "get", "0x801E5F00"});
  EXPECT_EQ(get.status, 0) << get.err;
  EXPECT_EQ(get.out, "73\n");
  // Shows that the value went into the box's store directory, so the unchanged host store below is
  // not the result of a set that wrote nowhere.
  EXPECT_FALSE(list_dir(box.host_path(rb::kStorePath)).empty());
  EXPECT_EQ(list_dir(rb::kStorePath), host_store_before);
}

// A box without a seed still has its store from the start, so a read meets "not set", not "no store".
TEST(BoxStore, UnseededBoxHasAnEmptyStore) {
  if (!kvstore_built()) GTEST_SKIP() << "kvstore tool not built";
  rb::Box box;
  rb::RunResult dump = box.run({"kvstore", "dump"});
  EXPECT_EQ(dump.status, 0) << dump.err;
  EXPECT_EQ(dump.out, "");
  EXPECT_EQ(box.run({"kvstore", "get", "0x801E5F00"}).status, 1);
}

TEST(BoxStore, SeedFileFillsTheFreshStore) {
  if (!kvstore_built()) GTEST_SKIP() << "kvstore tool not built";
  // A seed written by the tool's own dump of another box; the seeded box must read the same values.
  char tmpl[] = "/tmp/rbtest-seed-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  std::string seed = std::string(tmpl) + "/store.txt";
  {
    rb::Box source;
    ASSERT_EQ(source.sh("kvstore set 0x801E5F00 int 73 && kvstore set 0x8001000B str usbnet0").status, 0);
    rb::RunResult dump = source.run({"kvstore", "dump"});
    ASSERT_EQ(dump.status, 0) << dump.err;
    // The stream closes with this statement, so the seed is complete before the next box reads it.
    std::ofstream(seed) << dump.out;
  }
  {
    rb::Box seeded({.store_seed = seed});
    EXPECT_EQ(seeded.run({"kvstore", "get", "0x801E5F00"}).out, "73\n");
    EXPECT_EQ(seeded.run({"kvstore", "get", "0x8001000B"}).out, "usbnet0\n");
    // No copy of the seed (settings may hold PIN codes) is left beside the store.
    EXPECT_EQ(list_dir(seeded.host_path("/var/lib/routerbox")), (std::set<std::string>{"fail", "home"}));
  }
  // A bad line is reported by the user's file name and its line, not by the box's copy.
  std::ofstream(seed) << "0x801E5F00 int 73\nnot a store line\n";
  try {
    rb::Box refused({.store_seed = seed});
    ADD_FAILURE() << "a bad seed built a box";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(seed + ":2: "), std::string::npos) << e.what();
    // The box's own name for the seed would mean nothing to the user who supplied the file.
    EXPECT_EQ(std::string(e.what()).find("store.seed"), std::string::npos) << e.what();
  }
  ::unlink(seed.c_str());
  ::rmdir(tmpl);
}

// A scenario named by its path in this machine's /tmp (which the box does not see) is brought into the
// box, and a bad one is reported by the name the user gave.
TEST(BoxModems, ScenarioByHostPathIsBroughtIn) {
  if (!host_exists(rb::bin_dir() + "/modemsim")) GTEST_SKIP() << "modemsim not built";
  char tmpl[] = "/tmp/rbtest-scn-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string good = std::string(tmpl) + "/mine.scn", bad = std::string(tmpl) + "/broken.scn";
  std::ofstream(good) << "answer AT+CGMM\n  reply RBTEST-MODEL\n  reply OK\nend\n";
  std::ofstream(bad) << "answer AT+CGMM\n  frobnicate\nend\n";
  {
    rb::Box box({.modems = {{"2C7C:0125", good}}});
    // The 0 in the file name is the modem's place in the list. grep -c counts matching lines, and
    // the scenario has one, so "1" shows that the content arrived and not just the name.
    rb::RunResult r = box.sh("grep -c RBTEST-MODEL /var/lib/routerbox/modem.0.scn");
    EXPECT_EQ(r.out, "1\n") << r.err;
  }
  try {
    rb::Box refused({.modems = {{"2C7C:0125", bad}}});
    ADD_FAILURE() << "a bad scenario built a box";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(bad), std::string::npos) << e.what();
  }
  ::unlink(good.c_str());
  ::unlink(bad.c_str());
  ::rmdir(tmpl);
}

TEST(BoxModems, AScenarioOfOnesOwnIncludesTheShippedOnesByName) {
  for (const char* p : {"/modemsim", "/wwanhostd"})
    if (!host_exists(rb::bin_dir() + p)) GTEST_SKIP() << p << " not built";
  // Kept in /tmp, which the box has of its own: the box takes a copy, and the shipped file it names
  // must still be found.
  char tmpl[] = "/tmp/rbtest-inc-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string mine = std::string(tmpl) + "/mine.scn", broken = std::string(tmpl) + "/broken.scn";
  std::ofstream(mine) << "# Vodafone.de's cell, as the shipped EC25-E scenario plays it\ninclude EC25-E_lte.scn\n";
  std::ofstream(broken) << "include EC25-E.inc\ninclude my-network.inc\n";
  {
    rb::Box box({.modems = {{"2C7C:0125", mine}}});
    rb::RunResult r = box.sh("wwanhostd --once >/dev/null 2>&1; kvstore get operator_name");
    EXPECT_EQ(r.out, "Vodafone.de\n") << r.err;
  }
  try {
    rb::Box refused({.modems = {{"2C7C:0125", broken}}});
    ADD_FAILURE() << "a scenario with a missing include built a box";
  } catch (const std::runtime_error& e) {
    // The file as the user wrote it, in the scenario as the user named it.
    EXPECT_THAT(e.what(), HasSubstr("cannot open included file 'my-network.inc'"));
    EXPECT_THAT(e.what(), HasSubstr(broken + ":2"));
  }
  ::unlink(mine.c_str());
  ::unlink(broken.c_str());
  ::rmdir(tmpl);
}

TEST(BoxIsolation, TwoBoxesAtOnceSeeNothingOfEachOther) {
  // Both boxes use the same path on purpose, while the interface names differ so that each can be
  // looked for in the other box.
  const std::string file = "/tmp/" + unique("rbtest-both-");
  const std::string ifa = unique("rba"), ifb = unique("rbc");
  rb::Box a({.veths = {{ifa, ifa + "p"}}});
  rb::Box b({.veths = {{ifb, ifb + "p"}}});
  ASSERT_EQ(a.sh("echo A > " + file).status, 0);
  ASSERT_EQ(b.sh("echo B > " + file).status, 0);
  // Read after both writes: with a shared /tmp the second write would have replaced the first, and
  // this would give "B".
  EXPECT_EQ(a.run({"cat", file}).out, "A\n");
  EXPECT_EQ(b.run({"cat", file}).out, "B\n");
  EXPECT_EQ(a.run({"ip", "link", "show", "dev", ifb}).status, 1);
  EXPECT_EQ(b.run({"ip", "link", "show", "dev", ifa}).status, 1);
  // The counterpart of the two checks above: the same command succeeds for the box's own
  // interface, so their failure does mean absence.
  EXPECT_EQ(a.run({"ip", "link", "show", "dev", ifa}).status, 0);
  ASSERT_EQ(a.run({"modprobe", "only-a"}).status, 0);
  EXPECT_EQ(slurp(b.host_path(rb::kStubLogPath)), "");
  if (kvstore_built()) {
    ASSERT_EQ(a.run({"kvstore", "set", "0x801E5F00", "int", "1"}).status, 0);
    // The same key gets another value before either is read back, so a shared store would show 2
    // in both boxes.
    ASSERT_EQ(b.run({"kvstore", "set", "0x801E5F00", "int", "2"}).status, 0);
    EXPECT_EQ(a.run({"kvstore", "get", "0x801E5F00"}).out, "1\n");
    EXPECT_EQ(b.run({"kvstore", "get", "0x801E5F00"}).out, "2\n");
  }
}
