// The command runner every service uses to change the system: format, trace, run /bin/sh -c, wait.
//
// The shell is started with posix_spawn, which glibc implements with a shared-memory clone: no page
// tables of the (possibly large) calling daemon are copied, so the runner costs little more than the
// shell itself. Only when the caller ignores SIGCHLD (the kernel would then reap the shell before we
// could read its status) does it fall back to a fork-based intermediate that waits in our place.

#include "cmdrunner.h"

#include "support/handles.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

extern char **environ;

namespace {

constexpr const char kShell[] = "/bin/sh";
constexpr int kNotRun = -1;

// A byte buffer sized once for the whole trace line; it never grows, so writes past the size are a
// programming error caught by the bound check, not a reallocation.
class LineBuffer {
 public:
  explicit LineBuffer(size_t capacity)
      : data_(static_cast<char *>(std::malloc(capacity))), capacity_(data_ ? capacity : 0) {}
  ~LineBuffer() { std::free(data_); }
  LineBuffer(const LineBuffer &) = delete;
  LineBuffer &operator=(const LineBuffer &) = delete;

  bool ok() const { return data_ != nullptr && !overflow_; }
  const char *data() const { return data_; }
  size_t size() const { return size_; }

  void put(char c) {
    if (size_ < capacity_) {
      data_[size_++] = c;
    } else {
      overflow_ = true;
    }
  }
  void put(std::string_view s) {
    for (char c : s) put(c);
  }
  void put_number(long long v) {
    char digits[24];
    int n = std::snprintf(digits, sizeof digits, "%lld", v);
    if (n > 0) put(std::string_view(digits, static_cast<size_t>(n)));
  }
  // Writes s so that it can never end or hide a line: control bytes become escapes.
  void put_escaped(std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    for (char ch : s) {
      auto c = static_cast<unsigned char>(ch);
      switch (c) {
        case '\n':
          put("\\n");
          break;
        case '\r':
          put("\\r");
          break;
        case '\t':
          put("\\t");
          break;
        default:
          if (c < 0x20 || c == 0x7f) {
            put("\\x");
            put(hex[c >> 4]);
            put(hex[c & 0xf]);
          } else {
            put(ch);
          }
      }
    }
  }

 private:
  char *data_;
  size_t capacity_;
  size_t size_ = 0;
  bool overflow_ = false;
};

// Escaping makes a byte at most four bytes long.
constexpr size_t escaped_bound(size_t n) { return 4 * n; }

std::string_view or_unknown(const char *s) { return s ? std::string_view(s) : std::string_view("?"); }

// Appends the line to the trace file named in the environment in one write(2). O_APPEND makes the
// kernel place each write at the end atomically, so concurrent callers' lines never interleave.
void append_to_trace_file(const char *text, size_t len) {
  const char *path = std::getenv(CMDRUNNER_TRACE_ENV);
  if (path == nullptr || *path == '\0') return;
  support::Fd fd(::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644));
  if (!fd.ok()) return;
  ssize_t written;
  do {
    written = ::write(fd.get(), text, len);
  } while (written < 0 && errno == EINTR);
}

// Builds and emits the one trace line of a call. refusal == nullptr: the command is about to run.
void emit_trace(long tid, const char *source, const char *function, int line, std::string_view text,
                const char *refusal) {
  std::string_view src = or_unknown(source);
  std::string_view fn = or_unknown(function);
  bool cut = false;
  if (refusal != nullptr && text.size() > CMDRUNNER_REFUSED_SHOWN) {
    text = text.substr(0, CMDRUNNER_REFUSED_SHOWN);
    cut = true;
  }
  size_t capacity =
      96 + escaped_bound(src.size() + fn.size() + text.size()) + (refusal ? std::strlen(refusal) : 0);
  LineBuffer buf(capacity);
  buf.put("[tid ");
  buf.put_number(tid);
  buf.put("] ");
  buf.put_escaped(src);
  buf.put(':');
  buf.put_escaped(fn);
  buf.put(':');
  buf.put_number(line);
  if (refusal != nullptr) {
    buf.put(" refused (");
    buf.put(refusal);
    buf.put("): ");
  } else {
    buf.put(": ");
  }
  buf.put_escaped(text);
  if (cut) buf.put("...");
  buf.put('\n');
  if (!buf.ok()) return;

  syslog(LOG_USER | LOG_DEBUG, "%.*s", static_cast<int>(buf.size() - 1), buf.data());
  append_to_trace_file(buf.data(), buf.size());
}

int status_to_result(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return kNotRun;
}

// Waits for exactly this child, through interruptions by the caller's signal handlers.
bool wait_child(pid_t pid, int *status) {
  for (;;) {
    pid_t r = ::waitpid(pid, status, 0);
    if (r == pid) return true;
    if (r < 0 && errno == EINTR) continue;
    return false;
  }
}

bool sigchld_is_ignored() {
  struct sigaction current {};
  if (::sigaction(SIGCHLD, nullptr, &current) != 0) return false;
  return current.sa_handler == SIG_IGN || (current.sa_flags & SA_NOCLDWAIT) != 0;
}

int spawn_and_wait(char *const argv[]) {
  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) return kNotRun;
  sigset_t no_signals;
  sigset_t all_signals;
  sigemptyset(&no_signals);
  // Every bit set, not sigfillset: sigfillset leaves out the C library's two internal thread
  // signals, and posix_spawn would then hand them to the shell as ignored (and ignored stays
  // ignored across exec). The shell must start as a freshly execed process would.
  std::memset(&all_signals, 0xff, sizeof all_signals);
  bool set = posix_spawnattr_setsigmask(&attr, &no_signals) == 0 &&
             posix_spawnattr_setsigdefault(&attr, &all_signals) == 0 &&
             posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
  pid_t pid = -1;
  int rc = set ? posix_spawn(&pid, kShell, nullptr, &attr, argv, environ) : -1;
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return kNotRun;
  int status = 0;
  if (!wait_child(pid, &status)) return kNotRun;
  return status_to_result(status);
}

// Only async-signal-safe calls from here on: the caller may have other threads, and this runs in a
// forked copy of it. status_fd is close-on-exec: it reaches the caller only if the exec fails, and
// then says "not run" ahead of the intermediate's own report.
[[noreturn]] void exec_shell_in_forked_child(char *const argv[], int status_fd) {
  sigset_t all;
  sigfillset(&all);
  ::sigprocmask(SIG_SETMASK, &all, nullptr);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);  // KILL/STOP: EINVAL, fine
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(kShell, argv, environ);
  int not_run = kNotRun;
  ssize_t w;
  do {
    w = ::write(status_fd, &not_run, sizeof not_run);
  } while (w < 0 && errno == EINTR);
  ::_exit(127);
}

// With SIGCHLD ignored the kernel reaps our children itself and waitpid can only say ECHILD. An
// intermediate process (whose own SIGCHLD is back at default) starts the shell, waits for it and
// sends the status back through a pipe; the intermediate itself is reaped by the kernel.
int spawn_via_intermediate(char *const argv[]) {
  support::Pipe status_pipe;
  if (!status_pipe.open()) return kNotRun;
  pid_t mid = ::fork();
  if (mid < 0) return kNotRun;
  if (mid == 0) {
    status_pipe.read.reset();
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(SIGCHLD, &dfl, nullptr);
    int result = kNotRun;
    pid_t sh = ::fork();
    if (sh == 0) exec_shell_in_forked_child(argv, status_pipe.write.get());
    if (sh > 0) {
      int status = 0;
      for (;;) {
        pid_t r = ::waitpid(sh, &status, 0);
        if (r == sh) {
          result = status_to_result(status);
          break;
        }
        if (r < 0 && errno == EINTR) continue;
        break;
      }
    }
    ssize_t w;
    do {
      w = ::write(status_pipe.write.get(), &result, sizeof result);
    } while (w < 0 && errno == EINTR);
    ::_exit(0);
  }
  status_pipe.write.reset();
  int result = kNotRun;
  size_t got = 0;
  char *p = reinterpret_cast<char *>(&result);
  while (got < sizeof result) {
    ssize_t r = ::read(status_pipe.read.get(), p + got, sizeof result - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  status_pipe.read.reset();
  // The intermediate is normally reaped by the kernel; should the caller have restored SIGCHLD in
  // the meantime, collect it here so it does not stay a zombie.
  int ignored = 0;
  while (::waitpid(mid, &ignored, 0) < 0 && errno == EINTR) {}
  return got == sizeof result ? result : kNotRun;
}

int run_shell(const char *command) {
  char sh_name[] = "sh";
  char dash_c[] = "-c";
  char *argv[] = {sh_name, dash_c, const_cast<char *>(command), nullptr};
  return sigchld_is_ignored() ? spawn_via_intermediate(argv) : spawn_and_wait(argv);
}

}  // namespace

extern "C" CMDRUNNER_API int _exec_cmd(long tid, const char *source, const char *function, int line,
                                       const char *format, ...) {
  if (format == nullptr) {
    emit_trace(tid, source, function, line, {}, "no command");
    return kNotRun;
  }

  char command[CMDRUNNER_MAX_CMD + 1];
  va_list ap;
  va_start(ap, format);
  int n = std::vsnprintf(command, sizeof command, format, ap);
  va_end(ap);

  if (n < 0) {
    emit_trace(tid, source, function, line, {}, "format error");
    return kNotRun;
  }
  auto len = static_cast<size_t>(n);
  if (len > CMDRUNNER_MAX_CMD) {
    // Run nothing rather than a cut command: half an iptables or rm line can do real harm.
    char reason[64];
    std::snprintf(reason, sizeof reason, "%zu bytes, longer than %d", len, CMDRUNNER_MAX_CMD);
    emit_trace(tid, source, function, line, std::string_view(command, CMDRUNNER_MAX_CMD), reason);
    return kNotRun;
  }
  std::string_view text(command, len);
  if (text.find('\0') != std::string_view::npos) {
    // The shell would stop at the NUL and run only a front part of the line.
    emit_trace(tid, source, function, line, text, "NUL byte in command");
    return kNotRun;
  }

  emit_trace(tid, source, function, line, text, nullptr);
  return run_shell(command);
}
