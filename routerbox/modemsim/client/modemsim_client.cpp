/*
 * Spawns the simulator as a child process and talks to it through files alone. The constructor
 * blocks until the ready file appears and takes the node names, the command log path and the
 * control FIFO path from it, so the later calls rest on what the simulator reported and not on the
 * options passed in. Commands are read back from the log, while control lines go into the FIFO and
 * are confirmed through an acknowledgement file matched by a running count. The process id doubles
 * as the state: a positive value means a child that still has to be ended and reaped.
 */
#include "routerbox/modemsim.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// The child inherits the test's environment, so a MODEMSIM_SCENARIO_DIR set in the test also
// decides where the simulator looks for scenarios.
extern char** environ;

namespace routerbox {
namespace {

bool executable(const std::string& p) { return !p.empty() && ::access(p.c_str(), X_OK) == 0; }

// Waits up to `limit` for the child to end; true when it was reaped.
bool reap(pid_t pid, std::chrono::milliseconds limit, int* status) {
  auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    pid_t r = ::waitpid(pid, status, WNOHANG);
    // ECHILD means there is no such child left to wait for, which counts as ended; `status` is
    // then left as the caller set it.
    if (r == pid || (r < 0 && errno == ECHILD)) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Turns a wait status into the middle of an error message: an unknown profile makes the simulator
// return 2, which reads "exited with status 2".
std::string describe(int status) {
  if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "was killed by signal " + std::to_string(WTERMSIG(status));
  return "ended";
}

}  // namespace

std::string modemsim_program() {
  // A MODEMSIM_BIN that does not name an executable is passed over, and the search goes on with
  // the build's directory and then PATH.
  if (const char* env = std::getenv("MODEMSIM_BIN"); env && executable(env)) return env;
#ifdef CELLROUTER_BIN_DIR
  if (std::string p = std::string(CELLROUTER_BIN_DIR) + "/modemsim"; executable(p)) return p;
#endif
  if (const char* path = std::getenv("PATH")) {
    std::stringstream ss(path);
    for (std::string dir; std::getline(ss, dir, ':');)
      if (std::string p = dir + "/modemsim"; executable(p)) return p;
  }
  return {};
}

ModemSim::ModemSim(std::string profile, std::string scenario, ModemSimOptions opts)
    : profile_(std::move(profile)), opts_(std::move(opts)) {
  static std::atomic<unsigned> serial{0};
  // The process id keeps parallel test programs apart and the counter keeps the simulators of one
  // program apart: the first two of process 812 use modemsim-812-0.ready and modemsim-812-1.ready.
  if (opts_.ready.empty())
    opts_.ready =
        "/var/run/modemsim-" + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".ready";
  const std::string program = modemsim_program();
  if (program.empty())
    throw std::runtime_error("ModemSim: the modemsim program was not found (build target modemsim)");
  ::unlink(opts_.ready.c_str());
  ::mkdir("/var/run", 0755);

  std::vector<std::string> args = {program, "--profile", profile_, "--ready", opts_.ready};
  auto add = [&](const char* flag, const std::string& v) {
    args.push_back(flag);
    args.push_back(v);
  };
  // An option left open is not passed at all, so the simulator's own choice applies.
  if (!opts_.log.empty()) add("--log", opts_.log);
  if (!opts_.device.empty()) add("--device", opts_.device);
  if (opts_.tty_base) add("--tty-base", std::to_string(*opts_.tty_base));
  if (opts_.net_index) add("--net-index", std::to_string(*opts_.net_index));
  if (opts_.devnum) add("--devnum", std::to_string(*opts_.devnum));
  if (!opts_.qmi_scenario.empty()) add("--qmi-scenario", opts_.qmi_scenario);
  if (!opts_.qmi_node.empty()) add("--qmi-node", opts_.qmi_node);
  if (!scenario.empty()) {
    args.push_back("--scenario");
    args.push_back(scenario);
  }
  std::vector<char*> argv;
  // These pointers lead into the strings of `args`, which must not change or go away before the
  // spawn.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The simulator must see SIGTERM even when the test blocked it.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // Only standard input, output and error go along: a descriptor of the test (a pipe, a port) kept open
  // in the simulator would outlive the test's own use of it.
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addclosefrom_np(&files, 3);
  int rc = posix_spawn(&pid_, program.c_str(), &files, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number itself, so the message is built from `rc` and not from
  // errno.
  if (rc != 0) {
    pid_ = -1;
    throw std::runtime_error("ModemSim: cannot start " + program + ": " + std::strerror(rc));
  }

  const auto until = std::chrono::steady_clock::now() + opts_.ready_timeout;
  for (;;) {
    // Existence alone is the signal: any leftover was unlinked before the start, and the simulator
    // renames a finished file into place, so a file that opens is complete.
    std::ifstream ready(opts_.ready);
    if (ready) {
      for (std::string line; std::getline(ready, line);) {
        std::istringstream ls(line);
        std::string key;
        ls >> key;
        if (key == "tty") {
          Tty t;
          // A line such as "tty ttyUSB2 at 2 /dev/pts/5" gives the node and the role; the rest of
          // it is ignored, as are lines with other keys.
          ls >> t.node >> t.role;
          ttys_.push_back(t);
        } else if (key == "net") {
          ls >> net_;
        } else if (key == "ctrl") {
          ls >> ctrl_;
        } else if (key == "qmi") {
          ls >> qmi_;
        } else if (key == "device") {
          ls >> device_;
        } else if (key == "log") {
          ls >> log_;
        } else if (key == "control") {
          ls >> control_;
        }
      }
      return;
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child has just been reaped, so its number may be reused and must not be signalled
      // later.
      pid_ = -1;
      throw std::runtime_error("ModemSim: modemsim for " + profile_ + " " + describe(status) +
                               " before it was ready (its message is on standard error)");
    }
    if (std::chrono::steady_clock::now() >= until) {
      // A constructor that throws gets no destructor call, so the child has to be ended here.
      stop();
      throw std::runtime_error("ModemSim: modemsim for " + profile_ + " was not ready within " +
                               std::to_string(opts_.ready_timeout.count()) + " ms");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

ModemSim::~ModemSim() { stop(); }

void ModemSim::stop() {
  // Besides making a second call harmless, this keeps -1 away from kill(), where it would address
  // every process the caller may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  // SIGTERM lets the simulator remove its tree and links on the way out. SIGKILL, which skips that
  // cleanup, comes only after three seconds.
  if (!reap(pid_, std::chrono::milliseconds(3000), &status)) {
    ::kill(pid_, SIGKILL);
    reap(pid_, std::chrono::milliseconds(3000), &status);
  }
  pid_ = -1;
}

// Rereads the whole log on each call; a log that cannot be opened gives an empty list. The
// simulator logs a command before it queues the answer, so a test that has read the answer finds
// the command here.
std::vector<std::string> ModemSim::commands() const {
  std::vector<std::string> out;
  std::ifstream f(log_);
  for (std::string line; std::getline(f, line);) out.push_back(line);
  return out;
}

void ModemSim::clear_commands() {
  // The simulator appends, so after truncation its next line starts the file again.
  int fd = ::open(log_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
}

// Entries from before the call count too, so clear the log first when waiting for a repeat of an
// earlier command. The log is read at least once, even with a zero timeout.
bool ModemSim::wait_for_command(std::string_view cmd, std::chrono::milliseconds timeout) const {
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    std::vector<std::string> c = commands();
    if (std::find(c.begin(), c.end(), cmd) != c.end()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void ModemSim::control(std::string_view line) {
  if (pid_ <= 0 || control_.empty()) throw std::runtime_error("ModemSim: the simulator is not running");
  // The simulator counts lines, so an embedded newline would count twice there and once in
  // `sent_`, and later acknowledgements would no longer match.
  if (line.find('\n') != std::string_view::npos)
    throw std::runtime_error("ModemSim: one control line at a time");
  // With O_NONBLOCK, opening a FIFO that nobody reads fails at once instead of hanging the test.
  int fd = ::open(control_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("ModemSim: cannot open " + control_ + ": " + std::strerror(errno));
  std::string text = std::string(line) + "\n";
  ssize_t n = ::write(fd, text.data(), text.size());
  ::close(fd);
  if (n != ssize_t(text.size())) throw std::runtime_error("ModemSim: cannot write to " + control_);
  ++sent_;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;) {
    std::ifstream ack(control_ + ".ack");
    unsigned long done = 0;
    std::string result;
    if (ack >> done) {
      std::getline(ack >> std::ws, result);
      // The acknowledgement holds the count and the result of the last line handled. After the
      // third line `sent_` is 3: a remaining "2 ok" keeps the loop waiting, and "3 ok" ends it.
      if (done >= sent_) {
        if (result != "ok")
          throw std::runtime_error("ModemSim: control '" + std::string(line) + "': " + result);
        return;
      }
    }
    if (std::chrono::steady_clock::now() >= until)
      throw std::runtime_error("ModemSim: the simulator did not take '" + std::string(line) + "'");
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// The first port with the role wins, in the order of the ready file.
std::string ModemSim::port(std::string_view role) const {
  for (const Tty& t : ttys_)
    if (t.role == role) return "/dev/" + t.node;
  return {};
}

std::vector<std::string> ModemSim::ttys() const {
  std::vector<std::string> out;
  for (const Tty& t : ttys_) out.push_back(t.node);
  return out;
}

}  // namespace routerbox
