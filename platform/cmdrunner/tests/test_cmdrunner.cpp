// Tests of _exec_cmd: what the services rely on (printf text, shell syntax, ordering, zero only for
// success) and what the runner promises on top (one trace line per call, refusals, clean children).

#include "cmdrunner.h"
#include "testsupport/files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

extern "C" int c_caller_write(const char *path, int value, int *call_line);

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using testsupport::read_file;

bool exists(const std::string &path) { return ::access(path.c_str(), F_OK) == 0; }

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) out.push_back(l);
  return out;
}

// Every test runs in its own directory with its own trace file.
class Runner : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/cmdrunner_test.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    trace_ = dir_ + "/trace.log";
    ASSERT_EQ(::setenv(CMDRUNNER_TRACE_ENV, trace_.c_str(), 1), 0);
  }
  void TearDown() override {
    ::unsetenv(CMDRUNNER_TRACE_ENV);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string path(const std::string &name) const { return dir_ + "/" + name; }
  std::vector<std::string> trace_lines() const { return lines_of(read_file(trace_)); }

  std::string dir_;
  std::string trace_;
};

// --- formatting -------------------------------------------------------------------------------------

struct FormatCase {
  const char *name;
  std::function<int(const char *out)> call;
  std::string expected;  // what printf makes of the format and its arguments
};

TEST_F(Runner, FormatsLikePrintf) {
  const std::vector<FormatCase> cases = {
      {"int", [](const char *o) { return _exec_cmd(7, "unit", "fmt", 1, "printf '%%s' '%d' > %s", -42, o); },
       "-42"},
      {"width",
       [](const char *o) { return _exec_cmd(7, "unit", "fmt", 2, "printf '%%s' '%5d|' > %s", 42, o); },
       "   42|"},
      {"left",
       [](const char *o) { return _exec_cmd(7, "unit", "fmt", 3, "printf '%%s' '%-4s|' > %s", "ab", o); },
       "ab  |"},
      {"bases",
       [](const char *o) {
         return _exec_cmd(7, "unit", "fmt", 4, "printf '%%s' '%x/%X/%o' > %s", 255, 255, 8, o);
       },
       "ff/FF/10"},
      {"alt hex",
       [](const char *o) {
         return _exec_cmd(7, "unit", "fmt", 5, "printf '%%s' '%#x' > %s", 0x801E5F00u, o);
       },
       "0x801e5f00"},
      {"float",
       [](const char *o) { return _exec_cmd(7, "unit", "fmt", 6, "printf '%%s' '%08.3f' > %s", 3.14159, o); },
       "0003.142"},
      {"long",
       [](const char *o) {
         return _exec_cmd(7, "unit", "fmt", 7, "printf '%%s' '%ld' > %s", 9000000000L, o);
       },
       "9000000000"},
      {"unsigned",
       [](const char *o) { return _exec_cmd(7, "unit", "fmt", 8, "printf '%%s' '%u' > %s", 4294967295u, o); },
       "4294967295"},
      {"chars",
       [](const char *o) { return _exec_cmd(7, "unit", "fmt", 9, "printf '%%s' '%c%c' > %s", 'o', 'k', o); },
       "ok"},
      {"percent",
       [](const char *o) { return _exec_cmd(7, "unit", "fmt", 10, "printf '%%s' '100%%' > %s", o); }, "100%"},
      {"precision",
       [](const char *o) { return _exec_cmd(7, "unit", "fmt", 11, "printf '%%s' '%.3s' > %s", "abcdef", o); },
       "abc"},
      {"strings",
       [](const char *o) {
         return _exec_cmd(7, "unit", "fmt", 12, "printf '%%s' '%s and %s' > %s", "eth0", "br0", o);
       },
       "eth0 and br0"},
      {"star width",
       [](const char *o) { return _exec_cmd(7, "unit", "fmt", 13, "printf '%%s' '%*d' > %s", 4, 7, o); },
       "   7"},
  };
  int row = 0;
  for (const auto &c : cases) {
    ++row;
    SCOPED_TRACE(c.name);
    std::string out = path("out" + std::to_string(row));
    EXPECT_EQ(c.call(out.c_str()), 0);
    EXPECT_EQ(read_file(out), c.expected);
    // The trace shows the formatted text, exactly as run.
    auto lines = trace_lines();
    ASSERT_EQ(lines.size(), static_cast<size_t>(row));
    EXPECT_EQ(lines.back(),
              "[tid 7] unit:fmt:" + std::to_string(row) + ": printf '%s' '" + c.expected + "' > " + out);
  }
}

// --- shell syntax -----------------------------------------------------------------------------------

struct ShellCase {
  const char *name;
  std::string command;   // "D" stands for the test directory
  std::string before;    // content of D/out before the call ("" = no file)
  std::string expected;  // content of D/out after it
};

std::string with_dir(std::string text, const std::string &dir) {
  for (size_t at = text.find("D/"); at != std::string::npos; at = text.find("D/", at + dir.size()))
    text.replace(at, 1, dir);
  return text;
}

TEST_F(Runner, RunsShellSyntax) {
  const std::vector<ShellCase> cases = {
      {"pipe", "printf 'b\\na\\nc\\n' | sort | head -n 2 > D/out", "", "a\nb\n"},
      {"input and output", "echo in > D/src; tr a-z A-Z < D/src > D/out", "", "IN\n"},
      {"stderr", "sh -c 'echo oops >&2' 2> D/out", "", "oops\n"},
      {"stderr to stdout", "sh -c 'echo to-err >&2; echo to-out' > D/out 2>&1", "", "to-err\nto-out\n"},
      {"list", "echo one > D/out; echo two >> D/out; false; echo three >> D/out", "", "one\ntwo\nthree\n"},
      {"append", "echo second >> D/out", "first\n", "first\nsecond\n"},
      {"and or", "false && echo no > D/out || echo yes > D/out", "", "yes\n"},
      {"arithmetic", "X=5; echo $((X * 2)) > D/out", "", "10\n"},
      {"subshell", "(cd D/ && echo here > out)", "", "here\n"},
      {"quotes", "echo \"a  b\" 'c  d' > D/out", "", "a  b c  d\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = path("out");
    std::filesystem::remove(out);
    if (!c.before.empty()) std::ofstream(out) << c.before;
    std::string cmd = with_dir(c.command, dir_);
    EXPECT_EQ(_exec_cmd(1, "unit", "shell", 1, "%s", cmd.c_str()), 0);
    EXPECT_EQ(read_file(out), c.expected);
  }
}

TEST_F(Runner, TrailingAmpersandReturnsWhileTheJobRunsOn) {
  std::string bg = path("bg");
  auto start = Clock::now();
  EXPECT_EQ(_exec_cmd(1, "unit", "bg", 1, "(sleep 1; echo late > %s) >/dev/null 2>&1 &", bg.c_str()), 0);
  EXPECT_LT(Clock::now() - start, 800ms);
  EXPECT_FALSE(exists(bg)) << "the background job should still be sleeping";
  for (auto deadline = Clock::now() + 10s; !exists(bg) && Clock::now() < deadline;)
    std::this_thread::sleep_for(20ms);
  std::this_thread::sleep_for(50ms);  // let the echo finish its write
  EXPECT_EQ(read_file(bg), "late\n");
}

// A caller appends to an undo file with one call and runs it with the next.
TEST_F(Runner, AppendThenRunSeesTheLine) {
  std::string undo = path("undo");
  std::string out = path("out");
  EXPECT_EQ(_exec_cmd(1, "unit", "undo", 1, "echo 'echo first >> %s' >> %s", out.c_str(), undo.c_str()), 0);
  EXPECT_EQ(_exec_cmd(1, "unit", "undo", 2, "echo 'echo second >> %s' >> %s", out.c_str(), undo.c_str()), 0);
  EXPECT_EQ(_exec_cmd(1, "unit", "undo", 3, "sh %s; rm -f %s", undo.c_str(), undo.c_str()), 0);
  EXPECT_EQ(read_file(out), "first\nsecond\n");
  EXPECT_FALSE(exists(undo));
}

// Each call is finished before the next starts: fifty appends by fifty shells stay in order.
TEST_F(Runner, CallsAreOrdered) {
  std::string seq = path("seq");
  std::string expected;
  for (int i = 1; i <= 50; ++i) {
    ASSERT_EQ(_exec_cmd(1, "unit", "seq", i, "sleep 0.00$((%d %% 3)); echo %d >> %s", i, i, seq.c_str()), 0);
    expected += std::to_string(i) + "\n";
  }
  EXPECT_EQ(read_file(seq), expected);
}

// --- results ----------------------------------------------------------------------------------------

struct StatusCase {
  const char *command;
  int expected;  // as documented in cmdrunner.h: exit status, or 128 + signal
};

const std::vector<StatusCase> kStatusCases = {
    {"exit 0", 0},
    {"true", 0},
    {"false", 1},
    {"exit 1", 1},
    {"exit 2", 2},
    {"exit 127", 127},
    {"exit 255", 255},
    {"no_such_command_cmdrunner_test 2>/dev/null", 127},
    {"false; true", 0},
    {"true; false", 1},
    {"kill -KILL $$", 128 + SIGKILL},
    {"kill -TERM $$", 128 + SIGTERM},
    {"kill -USR1 $$", 128 + SIGUSR1},
};

void expect_status_table(const char *mode) {
  for (const auto &c : kStatusCases) {
    SCOPED_TRACE(std::string(mode) + ": " + c.command);
    EXPECT_EQ(_exec_cmd(1, "unit", "status", 1, "%s", c.command), c.expected);
  }
}

class SigchldMode : public Runner {
 protected:
  void SetUp() override {
    Runner::SetUp();
    ASSERT_EQ(::sigaction(SIGCHLD, nullptr, &saved_), 0);
  }
  void TearDown() override {
    ::sigaction(SIGCHLD, &saved_, nullptr);
    Runner::TearDown();
  }
  void set(void (*handler)(int), int flags) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sa.sa_flags = flags;
    sigemptyset(&sa.sa_mask);
    ASSERT_EQ(::sigaction(SIGCHLD, &sa, nullptr), 0);
  }
  struct sigaction saved_ {};
};

void count_signal(int) {}

TEST_F(SigchldMode, ZeroOnlyForExitStatusZero) {
  set(SIG_DFL, 0);
  expect_status_table("default SIGCHLD");
}

TEST_F(SigchldMode, StatusKeptWhenCallerIgnoresSigchld) {
  set(SIG_IGN, 0);
  expect_status_table("SIGCHLD ignored");
}

TEST_F(SigchldMode, StatusKeptWithNoChildWait) {
  set(SIG_DFL, SA_NOCLDWAIT);
  expect_status_table("SA_NOCLDWAIT");
}

TEST_F(SigchldMode, StatusKeptWithInterruptingHandler) {
  set(count_signal, 0);  // no SA_RESTART: the wait sees EINTR
  expect_status_table("SIGCHLD handler");
}

// The waiting call is hit by signals (handler without SA_RESTART) and still waits for the shell.
TEST_F(Runner, WaitSurvivesInterruptions) {
  struct sigaction sa {
  }, old{};
  sa.sa_handler = count_signal;
  sigemptyset(&sa.sa_mask);
  ASSERT_EQ(::sigaction(SIGUSR1, &sa, &old), 0);
  pthread_t caller = ::pthread_self();
  std::atomic<bool> done{false};
  std::thread pest([&] {
    while (!done) {
      ::pthread_kill(caller, SIGUSR1);
      std::this_thread::sleep_for(5ms);
    }
  });
  std::string out = path("out");
  auto start = Clock::now();
  int rc = _exec_cmd(1, "unit", "eintr", 1, "sleep 0.4; echo done > %s; exit 3", out.c_str());
  auto took = Clock::now() - start;
  done = true;
  pest.join();
  ::sigaction(SIGUSR1, &old, nullptr);
  EXPECT_EQ(rc, 3);
  EXPECT_GE(took, 400ms);
  EXPECT_EQ(read_file(out), "done\n");
}

// --- the child's state ------------------------------------------------------------------------------

class SignalState : public SigchldMode {};

TEST_F(SignalState, ChildHasDefaultDispositionsAndEmptyMask) {
  struct sigaction ign {
  }, handler{}, old_int{}, old_pipe{}, old_hup{}, old_usr1{};
  ign.sa_handler = SIG_IGN;
  handler.sa_handler = count_signal;
  sigemptyset(&ign.sa_mask);
  sigemptyset(&handler.sa_mask);
  ASSERT_EQ(::sigaction(SIGINT, &ign, &old_int), 0);
  ASSERT_EQ(::sigaction(SIGPIPE, &ign, &old_pipe), 0);
  ASSERT_EQ(::sigaction(SIGHUP, &ign, &old_hup), 0);
  ASSERT_EQ(::sigaction(SIGUSR1, &handler, &old_usr1), 0);
  sigset_t block, old_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  sigaddset(&block, SIGUSR2);
  sigaddset(&block, SIGALRM);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &block, &old_mask), 0);

  const std::string expected = "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n";
  for (auto [mode, disposition] :
       {std::pair{"default SIGCHLD", SIG_DFL}, std::pair{"SIGCHLD ignored", SIG_IGN}}) {
    SCOPED_TRACE(mode);
    set(disposition, 0);
    std::string out = path("status");
    EXPECT_EQ(
        _exec_cmd(1, "unit", "signals", 1, "grep -E '^Sig(Blk|Ign):' /proc/self/status > %s", out.c_str()),
        0);
    EXPECT_EQ(read_file(out), expected);
  }

  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGINT, &old_int, nullptr);
  ::sigaction(SIGPIPE, &old_pipe, nullptr);
  ::sigaction(SIGHUP, &old_hup, nullptr);
  ::sigaction(SIGUSR1, &old_usr1, nullptr);
}

// While several threads run commands, no shell sees the trace file another thread has open at that
// moment. Long commands full of control bytes make each trace write long, so the windows overlap.
TEST_F(Runner, TraceFileDoesNotReachConcurrentChildren) {
  constexpr int kThreads = 8, kCalls = 30;
  const std::string pad(6000, '\x01');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t, &pad] {
      for (int i = 0; i < kCalls; ++i) {
        std::string out = path("fds_" + std::to_string(t) + "_" + std::to_string(i));
        _exec_cmd(t, "unit", "fds", i, "ls -l /proc/$$/fd > %s # %s", out.c_str(), pad.c_str());
      }
    });
  }
  for (auto &th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kCalls; ++i) {
      std::string out = path("fds_" + std::to_string(t) + "_" + std::to_string(i));
      std::string listing = read_file(out);
      EXPECT_NE(listing.find(" 1 -> " + out), std::string::npos) << listing;  // the listing is real
      EXPECT_EQ(listing.find(trace_), std::string::npos) << listing;
    }
  }
}

// --- trace ------------------------------------------------------------------------------------------

struct TraceCase {
  long tid;
  const char *source;
  const char *function;
  int line;
  std::string command;
  std::string expected;
};

TEST_F(Runner, OneTraceLinePerCallInTheDocumentedFormat) {
  const std::vector<TraceCase> cases = {
      {1234, "driver", "load_driver", 88, "true", "[tid 1234] driver:load_driver:88: true"},
      {4194304, "vlan/vlansetting", "set_bridge", 1, "true | cat > /dev/null",
       "[tid 4194304] vlan/vlansetting:set_bridge:1: true | cat > /dev/null"},
      {-1, nullptr, nullptr, -5, "true", "[tid -1] ?:?:-5: true"},
      {5, "unit", "backslash", 2, "printf 'x\\n' > /dev/null",
       "[tid 5] unit:backslash:2: printf 'x\\n' > /dev/null"},
      {5, "unit", "tab", 3, "true\t# tab", "[tid 5] unit:tab:3: true\\t# tab"},
      {5, "unit", "control", 4, "true # \x01\x1f\x7f\r", "[tid 5] unit:control:4: true # \\x01\\x1f\\x7f\\r"},
      {5, "bad\nsource", "bad\nfunction", 6, "true", "[tid 5] bad\\nsource:bad\\nfunction:6: true"},
      {5, "unit", "utf8", 7, "echo 'grüße' > /dev/null", "[tid 5] unit:utf8:7: echo 'grüße' > /dev/null"},
  };
  std::vector<std::string> expected;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(_exec_cmd(c.tid, c.source, c.function, c.line, "%s", c.command.c_str()), 0);
    expected.push_back(c.expected);
    EXPECT_EQ(trace_lines(), expected);
  }
  EXPECT_EQ(read_file(trace_).back(), '\n');
}

// A newline inside a command separates shell commands as usual, but the trace keeps one line.
TEST_F(Runner, NewlineInCommandRunsBothPartsAndTracesOneLine) {
  std::string f = path("f");
  EXPECT_EQ(_exec_cmd(2, "unit", "nl", 9, "printf a > %s\nprintf b >> %s", f.c_str(), f.c_str()), 0);
  EXPECT_EQ(read_file(f), "ab");
  EXPECT_EQ(trace_lines(),
            std::vector<std::string>{"[tid 2] unit:nl:9: printf a > " + f + "\\nprintf b >> " + f});
}

// A failing command is traced just like a succeeding one.
TEST_F(Runner, FailingCommandIsTraced) {
  EXPECT_NE(_exec_cmd(3, "unit", "fail", 4, "exit %d", 9), 0);
  EXPECT_EQ(trace_lines(), std::vector<std::string>{"[tid 3] unit:fail:4: exit 9"});
}

TEST_F(Runner, NoTraceFileWhenUnset) {
  ::unsetenv(CMDRUNNER_TRACE_ENV);
  std::string out = path("out");
  EXPECT_EQ(_exec_cmd(1, "unit", "unset", 1, "echo ok > %s", out.c_str()), 0);
  EXPECT_EQ(read_file(out), "ok\n");
  EXPECT_FALSE(exists(trace_));
}

// An unwritable trace file does not stop the command.
TEST_F(Runner, UnwritableTraceStillRuns) {
  ASSERT_EQ(::setenv(CMDRUNNER_TRACE_ENV, path("no_such_dir/trace.log").c_str(), 1), 0);
  std::string out = path("out");
  EXPECT_EQ(_exec_cmd(1, "unit", "unwritable", 1, "echo ok > %s", out.c_str()), 0);
  EXPECT_EQ(read_file(out), "ok\n");
}

// Eight threads at once: every call gets its own status and leaves exactly one whole line.
TEST_F(Runner, ConcurrentCallersGetTheirOwnStatusAndWholeLines) {
  constexpr int kThreads = 8, kCalls = 25;
  const std::string pad(3000, 'x');  // long lines: torn writes would show
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        int rc =
            _exec_cmd(100 + t, "unit", "threads", i, ": %s t%d i%d; exit %d", pad.c_str(), t, i, (t + i) % 5);
        if (rc != (t + i) % 5) ++wrong;
      }
    });
  }
  for (auto &th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);

  std::multiset<std::string> expected;
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kCalls; ++i)
      expected.insert("[tid " + std::to_string(100 + t) + "] unit:threads:" + std::to_string(i) +
                      ": : " + pad + " t" + std::to_string(t) + " i" + std::to_string(i) + "; exit " +
                      std::to_string((t + i) % 5));
  auto lines = trace_lines();
  EXPECT_EQ(lines.size(), static_cast<size_t>(kThreads * kCalls));
  EXPECT_EQ(std::multiset<std::string>(lines.begin(), lines.end()), expected);
}

// Separate processes appending to one trace file do not tear each other's lines either.
TEST_F(Runner, ConcurrentProcessesLeaveWholeLines) {
  constexpr int kProcs = 4, kCalls = 20;
  const std::string pad(2000, '=');
  std::vector<pid_t> kids;
  for (int p = 0; p < kProcs; ++p) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int bad = 0;
      for (int i = 0; i < kCalls; ++i)
        if (_exec_cmd(200 + p, "unit", "procs", i, ": %s p%d i%d", pad.c_str(), p, i) != 0) ++bad;
      ::_exit(bad == 0 ? 0 : 1);
    }
    kids.push_back(pid);
  }
  for (pid_t pid : kids) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::multiset<std::string> expected;
  for (int p = 0; p < kProcs; ++p)
    for (int i = 0; i < kCalls; ++i)
      expected.insert("[tid " + std::to_string(200 + p) + "] unit:procs:" + std::to_string(i) + ": : " + pad +
                      " p" + std::to_string(p) + " i" + std::to_string(i));
  auto lines = trace_lines();
  EXPECT_EQ(std::multiset<std::string>(lines.begin(), lines.end()), expected);
}

// --- refusals ---------------------------------------------------------------------------------------

// "touch D/made_L; : ####" padded to exactly L bytes.
std::string command_of_length(const std::string &marker, size_t length) {
  std::string cmd = "touch " + marker + "; : ";
  if (cmd.size() < length) cmd.append(length - cmd.size(), '#');
  return cmd;
}

TEST_F(Runner, OverlongCommandIsRefusedNotCut) {
  struct LengthCase {
    size_t length;
    bool runs;
  };
  const std::vector<LengthCase> cases = {
      {CMDRUNNER_MAX_CMD - 1, true},  {CMDRUNNER_MAX_CMD, true}, {CMDRUNNER_MAX_CMD + 1, false},
      {3 * CMDRUNNER_MAX_CMD, false}, {200000, false},
  };
  std::vector<std::string> expected_trace;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.length);
    std::string marker = path("made_" + std::to_string(c.length));
    std::string cmd = command_of_length(marker, c.length);
    ASSERT_EQ(cmd.size(), c.length);
    int rc = _exec_cmd(9, "unit", "long", 1, "%s", cmd.c_str());
    if (c.runs) {
      EXPECT_EQ(rc, 0);
      EXPECT_TRUE(exists(marker));
      expected_trace.push_back("[tid 9] unit:long:1: " + cmd);
    } else {
      EXPECT_NE(rc, 0);
      EXPECT_FALSE(exists(marker)) << "a refused command must not run at all";
      expected_trace.push_back("[tid 9] unit:long:1 refused (" + std::to_string(c.length) +
                               " bytes, longer than 8191): " + cmd.substr(0, CMDRUNNER_REFUSED_SHOWN) +
                               "...");
    }
    EXPECT_EQ(trace_lines(), expected_trace);
  }
}

// A refused line shows at most its first CMDRUNNER_REFUSED_SHOWN bytes; "..." marks only a line that
// really was longer, so a reader never takes a whole line for a cut one or the other way round.
TEST_F(Runner, RefusedLineIsMarkedCutOnlyWhenLongerThanShown) {
  const size_t w = CMDRUNNER_REFUSED_SHOWN;
  // The NUL is the line's last byte: a line of exactly the width shows it (escaped), one byte more loses it.
  const std::string exact(w - 1, 'x'), longer(w, 'x');
  EXPECT_NE(_exec_cmd(5, "unit", "w", 1, "%s%c", exact.c_str(), '\0'), 0);
  EXPECT_NE(_exec_cmd(5, "unit", "w", 2, "%s%c", longer.c_str(), '\0'), 0);
  EXPECT_EQ(trace_lines(),
            (std::vector<std::string>{"[tid 5] unit:w:1 refused (NUL byte in command): " + exact + "\\x00",
                                      "[tid 5] unit:w:2 refused (NUL byte in command): " + longer + "..."}));
}

TEST_F(Runner, NulByteInCommandIsRefused) {
  std::string a = path("nul_a"), b = path("nul_b");
  EXPECT_NE(_exec_cmd(4, "unit", "nul", 2, "touch %s%c; touch %s", a.c_str(), '\0', b.c_str()), 0);
  EXPECT_FALSE(exists(a));
  EXPECT_FALSE(exists(b));
  EXPECT_EQ(trace_lines(),
            std::vector<std::string>{"[tid 4] unit:nul:2 refused (NUL byte in command): touch " + a +
                                     "\\x00; touch " + b});
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
TEST_F(Runner, NullFormatIsRefused) {
  const char *volatile no_format = nullptr;
  EXPECT_NE(_exec_cmd(3, "unit", "null", 4, no_format), 0);
  EXPECT_EQ(trace_lines(), std::vector<std::string>{"[tid 3] unit:null:4 refused (no command): "});
}

// A wide string the C locale cannot encode makes the formatting itself fail.
TEST_F(Runner, FormatErrorIsRefused) {
  std::string made = path("made");
  const wchar_t wide[] = {0x263A, 0};
  EXPECT_NE(_exec_cmd(3, "unit", "wide", 5, "touch %s %ls", made.c_str(), wide), 0);
  EXPECT_FALSE(exists(made));
  EXPECT_EQ(trace_lines(), std::vector<std::string>{"[tid 3] unit:wide:5 refused (format error): "});
}
#pragma GCC diagnostic pop

// --- interface --------------------------------------------------------------------------------------

TEST_F(Runner, CallableFromC) {
  std::string out = path("from_c");
  int line = 0;
  EXPECT_EQ(c_caller_write(out.c_str(), 7, &line), 0);
  EXPECT_EQ(read_file(out), "7");
  EXPECT_EQ(trace_lines(), std::vector<std::string>{"[tid 11] ccaller:c_caller_write:" +
                                                    std::to_string(line) + ": printf '%d' 7 > " + out});
}

TEST_F(Runner, LibraryExportsOnlyExecCmd) {
  std::string syms = path("syms");
  ASSERT_EQ(_exec_cmd(1, "unit", "syms", 1, "nm -D --defined-only %s | awk '{print $3}' > %s",
                      CMDRUNNER_LIBRARY_FILE, syms.c_str()),
            0);
  EXPECT_EQ(read_file(syms), "_exec_cmd\n");
}

// --- checks in a private mount namespace (root) --------------------------------------------------
//
// The child gets its own /dev (a tmpfs with a socket of ours as /dev/log) and, for the probe, this
// very test program bind-mounted over /bin/sh, so what the runner hands to "the shell" can be read
// exactly as it arrives, before any shell could change it.

constexpr int kSkip = 77;

// Runs body in a forked child with the private mounts; returns the child's exit code.
int in_private_mounts(bool probe_as_shell, const std::function<int(int log_socket)> &body) {
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // Only our own descriptors from here on, so the probe's list shows exactly what leaked.
    ::close_range(3, ~0U, 0);
    if (::unshare(CLONE_NEWNS) != 0) ::_exit(kSkip);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(kSkip);
    if (probe_as_shell) {
      char self[4096] = {};
      if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) ::_exit(kSkip);
      if (::mount(self, "/bin/sh", nullptr, MS_BIND, nullptr) != 0) ::_exit(kSkip);
    }
    if (::mount("tmpfs", "/dev", "tmpfs", 0, "mode=0755") != 0) ::_exit(kSkip);
    int s = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, "/dev/log");
    if (s < 0 || ::bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) ::_exit(2);
    timeval tv{2, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::closelog();  // forget any connection made before the namespace changed
    ::_exit(body(s));
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// When this program is started as the shell, it writes down the signal state and descriptors it
// was started with and ends at once.
const char kProbeEnv[] = "CMDRUNNER_TEST_PROBE";
const bool kIsProbe = [] {
  const char *out = std::getenv(kProbeEnv);
  if (out == nullptr) return false;
  std::string report;
  {
    std::ifstream status("/proc/self/status");
    for (std::string l; std::getline(status, l);)
      if (l.rfind("SigBlk:", 0) == 0 || l.rfind("SigIgn:", 0) == 0) report += l + "\n";
  }
  for (int fd = 0; fd < 1024; ++fd)
    if (::fcntl(fd, F_GETFD) != -1) report += "fd " + std::to_string(fd) + "\n";
  std::ofstream(out) << report;
  ::_exit(0);
}();

TEST_F(Runner, SyslogGetsTheTraceLineAtUserDebug) {
  int rc = in_private_mounts(false, [](int log) {
    ::unsetenv(CMDRUNNER_TRACE_ENV);
    if (_exec_cmd(42, "unit", "syslog", 5, "exit %d", 0) != 0) return 3;
    char msg[512] = {};
    ssize_t n = ::recv(log, msg, sizeof msg - 1, 0);
    if (n <= 0) return 4;
    std::string m(msg, static_cast<size_t>(n));
    const std::string tail = ": [tid 42] unit:syslog:5: exit 0";
    if (m.rfind("<15>", 0) != 0) return 5;  // LOG_USER | LOG_DEBUG
    if (m.size() < tail.size() || m.compare(m.size() - tail.size(), tail.size(), tail) != 0) return 6;
    if (::recv(log, msg, sizeof msg, MSG_DONTWAIT) > 0) return 7;  // one message per call
    return 0;
  });
  if (rc == kSkip) GTEST_SKIP() << "needs a private mount namespace (root)";
  EXPECT_EQ(rc, 0) << "2 socket, 3 run, 4 nothing received, 5 priority, 6 text, 7 more than one";
}

// The shell starts with every signal at its default, nothing blocked, and only the caller's standard
// descriptors: not the syslog connection (kept open between calls) nor the trace file.
TEST_F(Runner, ShellStartsCleanEvenFromACallerWithSignalsSet) {
  const std::string dir = dir_;
  int rc = in_private_mounts(true, [&dir](int) {
    struct sigaction ign {
    }, handler{}, dfl{};
    ign.sa_handler = SIG_IGN;
    handler.sa_handler = count_signal;
    dfl.sa_handler = SIG_DFL;
    for (int sig : {SIGINT, SIGPIPE, SIGHUP, SIGQUIT}) ::sigaction(sig, &ign, nullptr);
    ::sigaction(SIGUSR1, &handler, nullptr);
    sigset_t block;
    sigemptyset(&block);
    for (int sig : {SIGTERM, SIGUSR2, SIGALRM, SIGCHLD}) sigaddset(&block, sig);
    ::pthread_sigmask(SIG_BLOCK, &block, nullptr);
    int bad = 0;
    for (auto [name, disposition] : {std::pair{"default", &dfl}, std::pair{"ignored", &ign}}) {
      ::sigaction(SIGCHLD, disposition, nullptr);
      std::string report = dir + "/probe_" + name;
      ::setenv(kProbeEnv, report.c_str(), 1);
      if (_exec_cmd(1, "unit", "probe", 1, "probe %s", name) != 0) ++bad;  // also opens syslog
      if (_exec_cmd(1, "unit", "probe", 2, "probe %s", name) != 0) ++bad;  // now with it open
    }
    return bad;
  });
  if (rc == kSkip) GTEST_SKIP() << "needs a private mount namespace (root)";
  EXPECT_EQ(rc, 0);
  const std::string clean = "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\nfd 0\nfd 1\nfd 2\n";
  EXPECT_EQ(read_file(path("probe_default")), clean);
  EXPECT_EQ(read_file(path("probe_ignored")), clean);
}

// Without a shell nothing can run: the result says so in both ways of starting it, and the call is
// still traced.
TEST_F(Runner, MissingShellIsAFailureToStart) {
  int rc = in_private_mounts(false, [](int) {
    if (::mount("tmpfs", "/bin", "tmpfs", 0, "mode=0755") != 0) return kSkip;  // /bin/sh is gone
    struct sigaction dfl {
    }, ign{};
    dfl.sa_handler = SIG_DFL;
    ign.sa_handler = SIG_IGN;
    int wrong = 0;
    ::sigaction(SIGCHLD, &dfl, nullptr);
    if (_exec_cmd(1, "unit", "nosh", 1, "true") != -1) ++wrong;
    ::sigaction(SIGCHLD, &ign, nullptr);
    if (_exec_cmd(1, "unit", "nosh", 2, "true") != -1) ++wrong;
    return wrong;
  });
  if (rc == kSkip) GTEST_SKIP() << "needs a private mount namespace (root)";
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(trace_lines(),
            (std::vector<std::string>{"[tid 1] unit:nosh:1: true", "[tid 1] unit:nosh:2: true"}));
}

}  // namespace
