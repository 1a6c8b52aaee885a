// Where the router's programs may act. Each program that changes interfaces, packet filters, devices
// or files (vlan, wanguard, usagemond, acsdoc, nasprobe, wwanhostd, and the box's modem simulator)
// is run as the router's scripts start it
//   - outside a box, on a machine without the router marker: it refuses with status 3 and one line,
//     and has made nothing: checked in a private mount and network namespace of the test's own, with
//     fresh tmpfs on /tmp, /run and /var, in which afterwards those are empty and the interfaces and
//     the packet-filter tables read as in a namespace where nothing ran;
//   - in a router box: it runs (its own status, no refusal);
//   - in a box without ROUTERBOX=1, that is on a machine that is no box: it refuses without the marker
//     and runs once the marker is there (the box's /etc gets it through an overlay of its own).
// Usage mistakes are named in one line on standard error with "see NAME --help", with each program's
// status: 2, or what the program's contract fixes (vlan 0, nasprobe 255, usagemond ignores the word).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

struct Ran {
  int status = -1;
  std::string out, err;
  std::string left;  // what the namespace held afterwards: files, interfaces, tables
};

std::string read_all(int fd) {
  std::string s;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<size_t>(n));
  return s;
}

// After the program: every file under /tmp, /run and /var, the interfaces, then the tables (listed
// last: iptables takes its lock file in /run).
constexpr const char* kScript =
    "\"$@\" >&3 2>&4 </dev/null; echo \"status $?\" >&5\n"
    "echo 'files:'; find /tmp /run /var -mindepth 1 ${KEEP:+-path \"$KEEP\" -prune -o} -print | sort\n"
    "echo 'links:'; ip -o link show | cut -d: -f2\n"
    "echo 'rules:'; for t in filter mangle nat; do iptables -t $t -S; done; ip6tables -S; ebtables -L\n";

// Runs argv (argv[0] a program of the build, by name) in fresh mount and network namespaces with
// tmpfs on /tmp, /run and /var, ROUTERBOX unset and no router marker visible.
Ran run_private(std::vector<std::string> argv) {
  if (argv[0][0] != '/') argv[0] = std::string(CELLROUTER_BIN_DIR) + "/" + argv[0];
  int out[2], err[2], st[2], left[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0 || ::pipe(st) != 0 || ::pipe(left) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    auto die = [](const char* what) {
      std::fprintf(stderr, "namespace: %s: %s\n", what, std::strerror(errno));
      ::_exit(120);
    };
    if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) die("unshare");
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) die("mount --make-rprivate /");
    // A build tree under /tmp, /run or /var (a checkout there) stays reachable, as a box keeps it: its
    // top folder there is bound back over the fresh tmpfs and left out of the listing.
    std::string keep;
    for (const char* d : {"/tmp/", "/run/", "/var/"}) {
      const std::string bin = CELLROUTER_BIN_DIR;
      if (bin.rfind(d, 0) == 0) keep = bin.substr(0, bin.find('/', std::strlen(d)));
    }
    const int keep_fd = keep.empty() ? -1 : ::open(keep.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (!keep.empty() && keep_fd < 0) die("open the build tree");
    for (const char* d : {"/tmp", "/run", "/var"})
      if (::mount("tmpfs", d, "tmpfs", 0, "mode=0755") != 0) die(d);
    if (keep_fd >= 0) {
      const std::string from = "/proc/self/fd/" + std::to_string(keep_fd);
      if (::mkdir(keep.c_str(), 0755) != 0 || ::mount(from.c_str(), keep.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
        die("keep the build tree");
      ::close(keep_fd);
      ::setenv("KEEP", keep.c_str(), 1);
    }
    // A workstation that has the marker for some reason still is no router here.
    struct stat sb {};
    const std::string marker_dir = std::string(CELLROUTER_ROUTER_MARKER).substr(
        0, std::string(CELLROUTER_ROUTER_MARKER).rfind('/'));
    if (::stat(marker_dir.c_str(), &sb) == 0 && ::mount("tmpfs", marker_dir.c_str(), "tmpfs", 0, nullptr) != 0)
      die("hiding the marker");
    ::unsetenv("ROUTERBOX");
    ::dup2(out[1], 3);
    ::dup2(err[1], 4);
    ::dup2(st[1], 5);
    ::dup2(left[1], 1);
    ::dup2(left[1], 2);
    for (int fd = 6; fd < 64; ++fd) ::close(fd);
    std::vector<char*> args{const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(kScript),
                            const_cast<char*>("sh")};
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    ::execv("/bin/sh", args.data());
    ::_exit(127);
  }
  for (int* p : {out, err, st, left}) ::close(p[1]);
  Ran r;
  int ws = 0;
  ::waitpid(pid, &ws, 0);  // the outputs are small: every pipe holds them until read
  r.out = read_all(out[0]);
  r.err = read_all(err[0]);
  const std::string status = read_all(st[0]);
  r.left = read_all(left[0]);
  for (int* p : {out, err, st, left}) ::close(p[0]);
  if (status.rfind("status ", 0) == 0) r.status = std::atoi(status.c_str() + 7);
  if (!WIFEXITED(ws) || WEXITSTATUS(ws) != 0) r.left += "namespace failed\n";
  return r;
}

// What the namespace holds when nothing ran in it.
const std::string& untouched() {
  static const std::string left = run_private({"/bin/true"}).left;
  return left;
}

// Runs `script` in a fresh router box; returns its status, standard output and error.
Ran in_box(const std::vector<std::string>& box_options, const std::string& script) {
  std::string cmd = ROUTERBOX_TOOL " run";
  for (const std::string& o : box_options) cmd += " " + o;
  cmd += " -- sh -c '" + script + "'";
  int err[2];
  if (::pipe(err) != 0) return {};
  Ran r;
  const std::string full = cmd + " 2>&" + std::to_string(err[1]);
  FILE* p = ::popen(full.c_str(), "r");
  ::close(err[1]);
  if (p == nullptr) return r;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
  const int st = ::pclose(p);
  r.err = read_all(err[0]);
  ::close(err[0]);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

std::string joined(const std::vector<std::string>& argv) {
  std::string s;
  for (const std::string& a : argv) s += (s.empty() ? "" : " ") + a;
  return s;
}

// Each program as the router's scripts (or the box, for the simulator) start it.
struct Program {
  std::vector<std::string> argv;
  int in_box;                        // its status when it runs in a box
  std::vector<std::string> options;  // the box's options it needs to run there
};
const Program kRouterPrograms[] = {
    {{"vlan", "-b", "1"}, 0, {"--eth0"}},
    {{"vlan", "-r"}, 0, {"--eth0"}},
    {{"wanguard"}, 0, {}},
    {{"usagemond", "logs"}, 0, {}},
    {{"acsdoc"}, 0, {}},
    // No host daemon reads the modem's answers: the control service does not answer, a run ends 1.
    {{"nasprobe", "-i", "/dev/cdc-wdm0", "-m", "2"}, 1, {"--modem", "2C7C:0125"}},
    // No modem in the box: one poll finds none.
    {{"wwanhostd", "--once"}, 1, {}},
};

TEST(Refusal, OutsideABoxWithoutTheMarkerEveryProgramRefusesAndMakesNothing) {
  ASSERT_THAT(untouched(), HasSubstr("links:")) << untouched();
  ASSERT_THAT(untouched(), Not(HasSubstr("namespace"))) << untouched();
  std::vector<std::vector<std::string>> runs;
  for (const Program& p : kRouterPrograms) runs.push_back(p.argv);
  runs.push_back({"modemsim", "--profile", "2C7C:0125"});
  for (const std::vector<std::string>& argv : runs) {
    SCOPED_TRACE(joined(argv));
    const Ran r = run_private(argv);
    EXPECT_EQ(r.status, 3) << r.err;
    // One line: why, and how to run it in a box.
    EXPECT_THAT(r.err, MatchesRegex(argv[0] + ": not in a router box[^\n]*routerbox run --[^\n]*\n")) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.left, untouched());
  }
}

// The lines before the refusal name the mistakes; still nothing is made.
TEST(Refusal, UsageMistakesOutsideABoxAreNamedAndChangeNothing) {
  struct Row {
    std::vector<std::string> argv;
    int status;
    std::string line;  // the first line on standard error
  } rows[] = {
      {{"wanguard", "--bogus"}, 2, "wanguard: unknown argument '--bogus' (it takes none); see wanguard --help"},
      {{"acsdoc", "--bogus"}, 2, "acsdoc: unknown argument '--bogus' (it takes none); see acsdoc --help"},
      {{"wwanhostd", "--bogus"}, 2, "wwanhostd: unknown option '--bogus'; see wwanhostd --help"},
      {{"nasprobe", "-z", "-m", "2"}, 255, "nasprobe: unknown option '-z'; see nasprobe --help"},
      {{"nasprobe", "-m", "abc"}, 255, "nasprobe: -m wants a command set (1, 2 or 3), not 'abc'; see nasprobe --help"},
      {{"modemsim", "--bogus"}, 2, "modemsim: unknown option '--bogus'; see modemsim --help"},
      // vlan and usagemond carry on after naming the mistake: here into the refusal.
      {{"vlan", "-z"}, 3, "vlan: unknown option '-z'; see vlan --help"},
      {{"vlan", "-b", "x"}, 3, "vlan: -b wants a decimal number up to 2147483647, not 'x': ignored; see vlan --help"},
      {{"usagemond", "--bogus"}, 3, "usagemond: unknown word '--bogus' ignored; see usagemond --help"},
      // nasprobe's contract: another command set runs (nothing is asked); here it is refused.
      {{"nasprobe", "-m", "9"}, 3, "nasprobe: -m 9 is no command set (1, 2 or 3): nothing is asked; see nasprobe --help"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(joined(row.argv));
    const Ran r = run_private(row.argv);
    EXPECT_EQ(r.status, row.status) << r.err;
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), row.line) << r.err;
    if (row.status == 3) {
      EXPECT_THAT(r.err.substr(r.err.find('\n') + 1), MatchesRegex(row.argv[0] + ": not in a router box[^\n]*\n"));
    } else {
      EXPECT_EQ(r.err, row.line + "\n");  // nasprobe's usage text goes to standard output, as it always did
    }
    EXPECT_EQ(r.left, untouched());
  }
}

// Help and version are answered anywhere, and plain vlan prints its version: none of them makes
// anything (also no store directory).
TEST(Refusal, HelpVersionAndPlainVlanWorkAnywhereAndMakeNothing) {
  const std::vector<std::vector<std::string>> runs = {
      {"vlan"},          {"vlan", "-h"},        {"vlan", "--help"},     {"vlan", "--version"},
      {"wanguard", "--help"}, {"acsdoc", "--version"}, {"usagemond", "--help"}, {"nasprobe", "--help"},
      {"wwanhostd", "--version"}, {"modemsim", "--help"}, {"kvstore", "get", "--help"},
  };
  for (const std::vector<std::string>& argv : runs) {
    SCOPED_TRACE(joined(argv));
    const Ran r = run_private(argv);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.left, untouched());
  }
  EXPECT_EQ(run_private({"vlan"}).out, "vlan: v1.0.E\n");
}

TEST(Refusal, InABoxEveryProgramRuns) {
  for (const Program& p : kRouterPrograms) {
    SCOPED_TRACE(joined(p.argv));
    const Ran r = in_box(p.options, joined(p.argv) + " >/dev/null; echo status $?");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "status " + std::to_string(p.in_box) + "\n") << r.err;
    EXPECT_THAT(r.err, Not(HasSubstr("not in a router box"))) << r.err;
  }
}

// In a box the mistakes are named and each program ends with its own status: vlan and usagemond go on
// with their run (vlan's status is always 0; usagemond starts), the others end there.
TEST(Refusal, UsageMistakesInABoxKeepEachProgramsStatus) {
  struct Row {
    std::string cmd;
    int status;
    std::string line;
  } rows[] = {
      {"vlan -z", 0, "vlan: unknown option '-z'; see vlan --help"},
      {"vlan --bogus", 0, "vlan: unknown option '--bogus'; see vlan --help"},
      {"vlan -b", 0, "vlan: -b needs a value; see vlan --help"},
      {"usagemond --bogus", 0, "usagemond: unknown word '--bogus' ignored; see usagemond --help"},
      {"nasprobe -z -m 2", 255, "nasprobe: unknown option '-z'; see nasprobe --help"},
      {"wanguard --bogus", 2, "wanguard: unknown argument '--bogus' (it takes none); see wanguard --help"},
      {"acsdoc --bogus", 2, "acsdoc: unknown argument '--bogus' (it takes none); see acsdoc --help"},
      {"wwanhostd --poll x", 2, "wwanhostd: --poll: not a number of seconds from 1 to 3600: x; see wwanhostd --help"},
      {"modemstatus --bogus", 2, "modemstatus: unknown option '--bogus'; see modemstatus --help"},
      {"kvstore get 0xZZ", 2, "kvstore: bad key '0xZZ'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.cmd);
    const Ran r = in_box({"--eth0"}, row.cmd + " >/dev/null 2>/tmp/err; echo status $?; cat /tmp/err");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, StartsWith("status " + std::to_string(row.status) + "\n" + row.line)) << r.out;
    EXPECT_THAT(r.out, Not(HasSubstr("not in a router box"))) << r.out;
  }
}

// A machine that is no box (ROUTERBOX unset, here inside a box so that whatever runs changes only the
// box) is a router once its root file system has the marker.
TEST(Refusal, TheMarkerMakesAMachineARouter) {
  const std::string marker = CELLROUTER_ROUTER_MARKER;
  // The box's /usr is its own (an overlay with a fresh upper layer); a marker moved to /etc needs one.
  const std::string lay_marker =
      std::string(marker.rfind("/usr/", 0) == 0
                      ? ""
                      : "mkdir -p /tmp/etc-upper /tmp/etc-work && mount -t overlay overlay "
                        "-o lowerdir=/etc,upperdir=/tmp/etc-upper,workdir=/tmp/etc-work /etc && ") +
      "mkdir -p " + marker.substr(0, marker.rfind('/')) + " && echo router > " + marker;
  const std::pair<std::string, int> runs[] = {
      {"wanguard", 0}, {"acsdoc", 0}, {"vlan -b 1", 0},
      {"nasprobe -i /dev/cdc-wdm0 -m 2", 255},  // no such device in this box: it ran and could not open it
  };
  for (const auto& [cmd, status] : runs) {
    SCOPED_TRACE(cmd);
    const std::string run = "env -u ROUTERBOX " + cmd + " >/dev/null; echo status $?";
    const Ran without = in_box({"--eth0"}, run);
    EXPECT_EQ(without.out, "status 3\n") << without.err;
    EXPECT_THAT(without.err, HasSubstr("not in a router box"));
    const Ran with = in_box({"--eth0"}, lay_marker + " && " + run);
    EXPECT_EQ(with.out, "status " + std::to_string(status) + "\n") << with.err;
    EXPECT_THAT(with.err, Not(HasSubstr("not in a router box"))) << with.err;
  }
}

}  // namespace
