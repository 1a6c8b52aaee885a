// The routerbox tool: exit statuses, usage and box options, run as a person would.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>

#include "routerbox/box.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// What one run of the tool gave back. The status keeps its starting value of -1, which no exit
// status can be, when the pipes could not be set up or the tool was ended by a signal, so a check
// for an expected status fails then.
struct Result {
  int status = -1;
  std::string out, err;
};

// Runs the tool with `input` on its standard input (nothing: /dev/null).
Result tool(const std::vector<std::string>& args, const std::string& input = "") {
  // The arguments are copied because execv takes pointers to writable characters. The vector is
  // complete before the pointers into its strings are taken; a later push_back could move the
  // strings and leave argv dangling.
  std::vector<std::string> all = {ROUTERBOX_TOOL};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2], err[2], in[2];
  // Three pipes, one for each standard stream; index 0 is the reading end and 1 the writing end. A
  // failure here returns the default Result with status -1.
  if (::pipe(out) != 0 || ::pipe(err) != 0 || ::pipe(in) != 0) return {};
  // A few lines at most: they fit the pipe, so they are written before the tool reads them.
  const bool fed = ::write(in[1], input.data(), input.size()) == static_cast<ssize_t>(input.size());
  ::close(in[1]);
  if (!fed) return {};
  // The input pipe's writing end is closed before the fork, so the child holds no copy of it and
  // the tool sees end of file right after the input.
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(input.empty() ? ::open("/dev/null", O_RDONLY) : in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::close(out[0]);
    ::close(err[0]);
    ::execv(argv[0], argv.data());
    // Reached only when execv failed; 127 is also what a shell gives for a command it cannot find.
    // _exit leaves out the exit handlers and stream buffers copied from the test process, which
    // would otherwise run or print twice.
    _exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  Result r;
  // Both streams are read in turn as data comes. Reading one to its end first could block for
  // good: a tool that fills the other pipe stops writing and never closes the first.
  pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open_fds = 2;
  while (open_fds > 0) {
    if (::poll(p, 2, -1) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      // A stream that has ended carries descriptor -1, which poll ignores, so the other one can
      // still be waited for.
      if (p[i].fd < 0 || !p[i].revents) continue;
      char buf[4096];
      ssize_t n = ::read(p[i].fd, buf, sizeof buf);
      // A read of 0 is end of file, which comes once the last process holding the writing end has
      // closed it; the parent's own copies were closed above for this reason. A read error ends
      // the stream in the same way.
      if (n <= 0) {
        ::close(p[i].fd);
        p[i].fd = -1;
        --open_fds;
      } else {
        (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
      }
    }
  }
  // The tool is waited for only after both streams have ended, so it cannot be stuck on a full
  // pipe here.
  int st = 0;
  ::waitpid(pid, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// A stand-in modem simulator in a directory of the build tree (visible in every box), put first on the
// box's PATH: it records its arguments and reports ready, or never gets ready.
class FakeModemsim : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes that run side by side out of each other's
    // directory. mkdir fails on a directory that is already there, so a test does not start with
    // an old fake.
    dir_ = routerbox::bin_dir() + "/../rbtest-fake-modemsim-" + std::to_string(::getpid());
    ASSERT_EQ(::mkdir(dir_.c_str(), 0755), 0);
  }
  // rmdir removes only an empty directory: a test that puts more than the modemsim script there
  // has to delete it as well.
  void TearDown() override {
    ::unlink((dir_ + "/modemsim").c_str());
    ::rmdir(dir_.c_str());
  }
  // Writes the shell script that stands in for modemsim. The stream is a temporary, closed at the
  // end of its statement, so the text is on file before the mode is set and before the script is
  // run; Linux refuses to execute a file that is still open for writing.
  void write_fake(const std::string& body) {
    std::string path = dir_ + "/modemsim";
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
  }
  // The system directories follow the fake's own, since its script needs commands such as sleep
  // and touch.
  std::string path_env() const { return "PATH=" + dir_ + ":/usr/sbin:/usr/bin:/sbin:/bin"; }
  std::string dir_;
};

}  // namespace

// The fourth and fifth rows run the same ip command with and without --veth: 0 against 1 shows
// that eth0 comes from the option and not from the workstation.
TEST(RouterboxTool, RunExitsWithTheCommandsStatus) {
  struct Row {
    std::vector<std::string> args;
    int status;
  } rows[] = {
      {{"run", "--", "true"}, 0},
      {{"run", "--", "sh", "-c", "exit 7"}, 7},
      {{"run", "--env", "RBTEST=on", "--", "sh", "-c", "test \"$RBTEST\" = on"}, 0},
      {{"run", "--veth", "eth0:eth0-peer", "--", "ip", "link", "show", "dev", "eth0"}, 0},
      {{"run", "--", "ip", "link", "show", "dev", "eth0"}, 1},
      {{"run", "--", "no-such-command-in-the-box"}, 127},
  };
  for (const Row& row : rows) {
    Result r = tool(row.args);
    EXPECT_EQ(r.status, row.status) << ::testing::PrintToString(row.args) << "\n" << r.err;
  }
}

TEST(RouterboxTool, BadUsageIsOneLineAndExitsTwo) {
  // Each row breaks one rule, with numbers just past a bound where there is one: 1515 is one byte
  // over a full Ethernet frame of 1514 bytes, 129 one over the 128 access points, 65536 one over
  // the last port.
  const std::vector<std::vector<std::string>> rows = {
      {},
      {"run"},
      {"run", "true"},
      {"run", "--"},
      {"run", "--veth", "eth0", "--", "true"},
      {"run", "--env", "NOEQUALS", "--", "true"},
      {"run", "--modem", "ec25:", "--", "true"},
      {"run", "--seed"},
      {"run", "--frobnicate", "x", "--", "true"},
      {"shell", "extra"},
      {"traffic"},
      {"traffic", "eth0", "ten"},
      {"traffic", "eth0", "1", "1515"},
      {"traffic", "eth0", "-1"},
      {"run", "--ap-agent", "0", "--", "true"},
      {"run", "--ap-agent", "129", "--", "true"},
      {"run", "--www", "65536", "--", "true"},
      {"run", "--www", "80x", "--", "true"},
      {"no-such-subcommand"},
      {"run", "--veth", "eth0:eth0", "--", "true"},
      {"run", "--veth", "eth0:p0", "--veth", "eth0:p1", "--", "true"},  // a name given twice
      {"run", "--veth", "eth0:p0", "--veth", "eth1:eth0", "--", "true"},
      {"run", "--modem", "EC25-E:bogus", "--", "true"},  // a named modem's state must be one of its states
  };
  for (const auto& args : rows) {
    Result r = tool(args);
    EXPECT_EQ(r.status, 2) << ::testing::PrintToString(args);
    // The reason and where the usage is, on one line; not the whole help with the reason above it.
    EXPECT_THAT(r.err, ::testing::MatchesRegex("routerbox: [^\n]*; see routerbox --help\n"))
        << ::testing::PrintToString(args);
    // Standard output stays empty, so a caller that captures a command's output does not take the
    // complaint for it.
    EXPECT_EQ(r.out, "");
  }
  // The reason names the bad value.
  EXPECT_THAT(tool({"run", "--frobnicate", "x", "--", "true"}).err,
              HasSubstr("unknown option '--frobnicate'"));
  EXPECT_THAT(tool({"no-such-subcommand"}).err, HasSubstr("unknown subcommand 'no-such-subcommand'"));
  EXPECT_THAT(tool({"run", "--veth", "eth0:p0", "--veth", "eth0:p1", "--", "true"}).err,
              HasSubstr("'eth0' is named twice"));
  // The expected text stops after "puk" with no closing bracket, so further states in the list do
  // not break the check.
  EXPECT_THAT(tool({"run", "--modem", "EC25-E:bogus", "--", "true"}).err,
              HasSubstr("no state 'bogus' (the states: lte, wcdma, noreg, nosim, pin, puk"));
}

// --help is help wherever it stands, also after other options and as the last word.
TEST(RouterboxTool, HelpAnywhereInRunAndShell) {
  // In the last row the command is false, which would exit with 1; the status 0 expected below
  // shows that help is printed instead of running it.
  const std::vector<std::vector<std::string>> rows = {
      {"run", "--help"},
      {"shell", "--help"},
      {"run", "--router-links", "--help"},
      {"shell", "-h"},
      {"run", "--env", "A=B", "--help", "--", "false"},
  };
  for (const auto& args : rows) {
    Result r = tool(args);
    EXPECT_EQ(r.status, 0) << ::testing::PrintToString(args) << r.err;
    EXPECT_THAT(r.out, HasSubstr("box options:")) << ::testing::PrintToString(args);
    // The subcommand's own help: what it does first, its exit statuses; not the list of subcommands.
    EXPECT_THAT(r.out, ::testing::StartsWith("routerbox " + args[0] + ": ")) << r.out;
    EXPECT_THAT(r.out, HasSubstr("Exit status: ")) << r.out;
    EXPECT_THAT(r.out, Not(HasSubstr("routerbox traffic"))) << r.out;
    EXPECT_EQ(r.err, "");
  }
  Result version = tool({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_THAT(version.out, ::testing::StartsWith("routerbox (cellrouter) "));
}

TEST(RouterboxTool, HelpGoesToStandardOutput) {
  for (const char* word : {"--help", "help"}) {
    Result r = tool({word});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.out, HasSubstr("routerbox run [BOX OPTIONS] -- CMD"));
    EXPECT_THAT(r.out, HasSubstr("--modem PROFILE[:SCENARIO]"));
    EXPECT_EQ(r.err, "");
  }
}

TEST(RouterboxTool, TrafficMovesTheCountersInTheBoxAndRefusesTheWorkstation) {
  // Frames sent out of eth0 arrive at its peer, so the count shows in the first two columns of
  // eth0-peer, received bytes and packets: 4 frames of 250 bytes are 1000 and 4.
  Result r = tool({"run", "--veth", "eth0:eth0-peer", "--", "sh", "-c",
                   "routerbox traffic eth0 4 250 && grep '^ *eth0-peer:' /proc/net/dev"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, ::testing::MatchesRegex(" *eth0-peer: +1000 +4 .*\n"));
  // The same subcommand outside a box. The arguments are well formed, so the refusal ends with 1
  // and not with the usage status 2.
  Result host = tool({"traffic", "lo", "1"});
  EXPECT_EQ(host.status, 1);
  EXPECT_THAT(host.err, HasSubstr("only inside a box"));
}

TEST(RouterboxTool, RouterLinksApAgentAndWwwOptions) {
  // The last command is the test for rai7, so its result is the status of the run, while the two
  // before it supply the output compared below.
  Result r =
      tool({"run", "--router-links", "--ap-agent", "2", "--www", "0", "--", "sh", "-c",
            "cat /sys/class/net/bond0/bonding/slaves; ls /tmp/aptraffic; test -e /sys/class/net/rai7"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The whole output is compared, so the web page's address must go to standard error. Its pattern
  // takes any port number, as the test does not fix one.
  EXPECT_EQ(r.out, "0:usb0 2:eth1\nAPTraffic_0\nAPTraffic_1\n");
  EXPECT_THAT(r.err, ::testing::MatchesRegex("routerbox: the box's web pages: "
                                             "http://127\\.0\\.0\\.1:[0-9]+/dashboard\\.html\n"));
}

TEST(RouterboxTool, SteadyTrafficSpreadsItsFramesOverEachSecond) {
  // 100 frames a second into b: counted in quarter seconds, each quarter has some (about 25), where a
  // sender of one burst a second leaves three quarters of every second empty.
  const Result r = tool({"run", "--veth", "a:b", "--", "sh", "-c",
                         "routerbox traffic --steady a:100:100 & sleep 0.5; "
                         "for i in 1 2 3 4 5 6 7 8 9; do cat /sys/class/net/b/statistics/rx_packets; sleep 0.25; "
                         "done; kill $!"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<long> counts;
  std::istringstream in(r.out);
  for (long v; in >> v;) counts.push_back(v);
  // Nine readings give eight differences, two seconds of traffic.
  ASSERT_EQ(counts.size(), 9u) << r.out;
  for (size_t i = 1; i < counts.size(); ++i) {
    const long d = counts[i] - counts[i - 1];
    // About 25 frames are due in a quarter second; 5 to 60 leaves room for a busy machine. A
    // sender of one burst a second would show 0 or 100, both outside the bounds.
    EXPECT_GE(d, 5) << "quarter " << i << ": " << r.out;
    EXPECT_LE(d, 60) << "quarter " << i << ": " << r.out;
  }
  // This box is given no interface a, and the status is still that of a usage error, handed on by
  // run from the command inside.
  EXPECT_EQ(tool({"run", "--", "routerbox", "traffic", "--steady", "a:0:100"}).status, 2);
}

TEST(RouterboxTool, EveryKeyOfTheDemosConfigurationHasAName) {
  const std::string cfg = std::string(CELLROUTER_SOURCE_DIR) + "/routerbox/config/router.cfg";
  std::ifstream in(cfg);
  std::vector<std::string> keys;
  for (std::string l; std::getline(in, l);)
    if (l.rfind("0x", 0) == 0) keys.push_back(l.substr(0, l.find(' ')));
  // Guards against a hollow pass: if the configuration cannot be opened, the loop reads nothing,
  // and without this line an empty list would be compared with an empty dump.
  ASSERT_GT(keys.size(), 50u);
  const Result r = tool({"run", "--seed", cfg, "--", "kvstore", "dump", "--names"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream dump(r.out);
  size_t lines = 0;
  for (std::string l; std::getline(dump, l); ++lines) {
    // The last mark on the line is taken, since a value before it may hold the same characters.
    // The mark is 4 characters long, so a line longer than mark + 4 has at least one character of
    // name.
    const size_t mark = l.rfind("  # ");
    EXPECT_NE(mark, std::string::npos) << "no name: " << l;
    if (mark != std::string::npos) {
      EXPECT_GT(l.size(), mark + 4) << l;
    }
  }
  // One dump line for each key line of the file, so a key lost on the way into the store fails
  // here even though the names of the others are fine.
  EXPECT_EQ(lines, keys.size()) << r.out;
}

TEST(RouterboxTool, BoxThatCannotBeBuiltIsNotTheCommandsFailure) {
  // The command is true, which would give 0; 125 is the tool's own status for a box that could not
  // be set up.
  Result r = tool({"run", "--seed", "/nonexistent/rbtest.seed", "--", "true"});
  EXPECT_EQ(r.status, 125);
  EXPECT_THAT(r.err, HasSubstr("/nonexistent/rbtest.seed"));
}

TEST_F(FakeModemsim, ModemOptionStartsTheSimulatorAndWaitsUntilItIsReady) {
  // Reports ready only after a while, so a command that ran before the wait would not see the file.
  write_fake(
      "echo \"$@\" > /var/log/fake-modemsim.$$.args\n"
      "while [ $# -gt 0 ]; do [ \"$1\" = --ready ] && ready=$2; shift; done\n"
      "sleep 0.3; touch \"$ready\"; exec sleep 60\n");
  // Covers the three ways to write a modem. A vendor and product pair such as 2C7C:0125 holds a
  // colon itself and is still one profile without a scenario; in 1199:9071:sierra-pin.scn the
  // scenario starts after the second colon. The fake stores its arguments in a file named by its
  // process id, so the three do not overwrite each other.
  Result r = tool({"run", "--env", path_env(), "--modem", "ec25:pin-locked", "--modem", "2C7C:0125",
                   "--modem", "1199:9071:sierra-pin.scn", "--", "sh", "-c",
                   "ls /var/run/ && cat /var/log/fake-modemsim.*.args | sort"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The ready files are numbered from 0 in the order of the options.
  EXPECT_THAT(r.out, HasSubstr("modemsim.0.ready\nmodemsim.1.ready\nmodemsim.2.ready\n"));
  EXPECT_THAT(r.out, HasSubstr("--profile ec25 --scenario pin-locked --ready /var/run/modemsim.0.ready\n"));
  EXPECT_THAT(r.out, HasSubstr("--profile 2C7C:0125 --ready /var/run/modemsim.1.ready\n"));
  EXPECT_THAT(r.out,
              HasSubstr("--profile 1199:9071 --scenario sierra-pin.scn --ready /var/run/modemsim.2.ready\n"));
}

TEST_F(FakeModemsim, SimulatorThatEndsBeforeItIsReadyFailsTheBoxAtOnce) {
  write_fake("echo no such profile >&2; exit 2\n");
  auto t0 = std::chrono::steady_clock::now();
  Result r = tool({"run", "--env", path_env(), "--modem", "ec25", "--", "true"});
  EXPECT_EQ(r.status, 125);
  EXPECT_THAT(r.err, HasSubstr("ended before it was ready: no such profile"));
  // Below the 5 seconds a silent simulator is given, so the box must have noticed the exit rather
  // than waited out the time.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
}

TEST(RouterboxTool, ModemOptionRunsTheModemSimulator) {
  if (::access((routerbox::bin_dir() + "/modemsim").c_str(), X_OK) != 0) GTEST_SKIP() << "modemsim not built";
  Result r = tool({"run", "--modem", "2C7C:0125", "--", "sh", "-c",
                   "test -d /sys/bus/usb/devices/1-1 && test -e /dev/ttyUSB0"});
  EXPECT_EQ(r.status, 0) << r.err;
}

// A modem given by name is configured as a router with that module is: its variant letters (the modem
// table's: EC25-E "E", EC25-AU "AU", EC25-J "J", EG25-G "G"; none for the Sierra modules) are in the
// store before the command runs, in `run` and in `shell` alike; a --seed file that names a variant keeps
// its own, and only the first modem's counts.
TEST(RouterboxTool, NamedModemSeedsItsVariantInRunAndShell) {
  if (::access((routerbox::bin_dir() + "/modemsim").c_str(), X_OK) != 0) GTEST_SKIP() << "modemsim not built";
  // A writable array, because mkstemp puts the real name in place of the X's; the rows below then
  // use that name.
  char seed[] = "/tmp/rbtest-variant-XXXXXX";
  const int fd = ::mkstemp(seed);
  ASSERT_GE(fd, 0);
  const std::string text = "0x801E2BC0 str \"EUX\"\n";
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fd);
  const std::vector<std::string> get = {"--", "kvstore", "get", "0x801E2BC0"};
  // In the fourth row the first modem is given by its ids, so no variant is stored although the
  // second has a name: kvstore get ends with 1 and prints nothing. The last row shows the seed
  // file's EUX standing against the E of EC25-E.
  struct Row {
    std::vector<std::string> options;
    int status;
    const char* out;
  } rows[] = {
      {{"--modem", "EC25-AU"}, 0, "AU\n"},
      {{"--modem", "ec25-j:pin"}, 0, "J\n"},
      {{"--modem", "EC25-G", "--modem", "EC25-E"}, 0, "G\n"},
      {{"--modem", "2C7C:0125", "--modem", "EC25-E"}, 1, ""},
      {{"--modem", "MC7455"}, 1, ""},
      {{"--seed", seed, "--modem", "EC25-E"}, 0, "EUX\n"},
  };
  for (const Row& row : rows) {
    std::vector<std::string> args = {"run"};
    args.insert(args.end(), row.options.begin(), row.options.end());
    args.insert(args.end(), get.begin(), get.end());
    SCOPED_TRACE(::testing::PrintToString(args));
    const Result r = tool(args);
    EXPECT_EQ(r.status, row.status) << r.err;
    EXPECT_EQ(r.out, row.out);
  }
  // The shell reads its commands from standard input here. The exit 7 shows that its status is
  // passed on, and the exact output that no prompt gets into standard output.
  const Result shell = tool({"shell", "--modem", "EC25-E"}, "kvstore get 0x801E2BC0\nexit 7\n");
  EXPECT_EQ(shell.status, 7) << shell.err;
  EXPECT_EQ(shell.out, "E\n") << shell.err;
  ::unlink(seed);
}

TEST_F(FakeModemsim, ModemThatNeverGetsReadyFailsTheBoxAfterFiveSeconds) {
  // The exec sleep keeps the process alive without ever creating the ready file, so this is the
  // timeout and not the early end of the test above.
  write_fake("echo simulator stuck >&2; exec sleep 60\n");
  auto t0 = std::chrono::steady_clock::now();
  Result r = tool({"run", "--env", path_env(), "--modem", "ec25", "--", "true"});
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(r.status, 125);
  EXPECT_THAT(r.err, HasSubstr("not ready within 5 s"));
  EXPECT_THAT(r.err, HasSubstr("simulator stuck"));
  // The lower bound, a little under 5 s, shows that the box did not give up early; the upper one
  // leaves time for building the box and taking it down.
  EXPECT_GE(took, std::chrono::milliseconds(4900));
  EXPECT_LT(took, std::chrono::seconds(15));
}

TEST(RouterboxTool, BoxWithoutRootRunsInAUserNamespaceOfItsOwn) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  const std::vector<std::string> as_nobody = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  // Returns the raw wait status from system, not an exit code, so callers may only compare it with
  // 0.
  auto run_as_nobody = [&](std::vector<std::string> cmd) {
    std::string line;
    for (const auto& w : as_nobody) line += w + " ";
    for (const auto& w : cmd) line += "'" + w + "' ";
    return std::system((line + ">/dev/null 2>&1").c_str());
  };
  // The two probes come before the real check, so a machine that cannot run it is skipped with the
  // reason that applies instead of failing.
  if (run_as_nobody({"test", "-x", ROUTERBOX_TOOL}) != 0)
    GTEST_SKIP() << "the build tree is closed to other users";
  if (run_as_nobody({"unshare", "-r", "true"}) != 0)
    GTEST_SKIP() << "no user namespaces for other users here";
  std::string script =
      "test \"$(id -u)\" = 0 && ifconfig lo | grep -q 'Link encap' && modprobe option && "
      "echo x > /usr/www/page && test -c /dev/null && iptables -N RBTEST";
  EXPECT_EQ(run_as_nobody({ROUTERBOX_TOOL, "run", "--veth", "eth0:eth0-peer", "--", "sh", "-c", script}), 0);
}

// The shell as a person meets it: on a terminal, with a prompt, job control and its exit status.
TEST(RouterboxTool, ShellOnATerminalShowsTheBoxPromptAndEndsWithItsStatus) {
  // O_NOCTTY keeps the new terminal from becoming the test process's own controlling terminal.
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  // Copied into a string at once, since ptsname returns a buffer that a later call may overwrite.
  std::string slave = ::ptsname(master);
  pid_t pid = ::fork();
  // setsid makes the child leader of a session without a terminal. Only then does opening the
  // slave side give it a controlling terminal, which the shell needs for job control.
  if (pid == 0) {
    ::setsid();
    int s = ::open(slave.c_str(), O_RDWR);  // becomes the controlling terminal
    ::dup2(s, 0);
    ::dup2(s, 1);
    ::dup2(s, 2);
    ::close(master);
    ::execl(ROUTERBOX_TOOL, ROUTERBOX_TOOL, "shell", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string screen;
  // Collects what the terminal shows until the wanted text is there, for at most about 10 seconds.
  // The screen is kept across calls, so text that arrived together with an earlier match is still
  // found.
  auto read_until = [&](const std::string& want) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (screen.find(want) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 100) > 0) {
        char buf[1024];
        ssize_t n = ::read(master, buf, sizeof buf);
        // On Linux, reading the master fails once the last holder of the slave side has closed it;
        // the final search then decides on what has come in.
        if (n <= 0) break;
        screen.append(buf, static_cast<size_t>(n));
      }
    }
    return screen.find(want) != std::string::npos;
  };
  EXPECT_TRUE(read_until("routerbox:/")) << screen;
  // The terminal echoes what is typed, but the echo reads box=$ROUTERBOX. The text box=1 awaited
  // below can therefore come only from the shell having run the line.
  const char typed[] = "echo box=$ROUTERBOX; exit 5\n";
  // The size less one leaves out the string's closing null byte, which would otherwise be typed
  // into the shell.
  ASSERT_EQ(::write(master, typed, sizeof typed - 1), static_cast<ssize_t>(sizeof typed - 1));
  EXPECT_TRUE(read_until("box=1")) << screen;
  int st = 0;
  ASSERT_EQ(::waitpid(pid, &st, 0), pid);
  EXPECT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 5);
  ::close(master);
}
