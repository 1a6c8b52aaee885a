// The command runner every service uses to change the system: format, trace, run /bin/sh -c, wait.
//
// A command line with no shell syntax at all (cmdline.h) skips the shell: it is split on blanks and
// its program executed directly, which saves the shell's own start-up, most of the cost of a call.
// Everything else runs as /bin/sh -c TEXT. Either way the child is started with vfork and a
// close-on-exec pipe of our own reports a failed exec (see start_and_wait). Only when the caller
// ignores SIGCHLD (the kernel would then reap the child before we could read its status) does a
// forked intermediate start it and wait in our place.

#include "cmdrunner.h"

#include "cmdline.h"
#include "support/handles.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include <fcntl.h>
#include <pthread.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

extern char **environ;

namespace {

// The shell the runner starts; a test build points it elsewhere to see a shell that is missing.
#ifndef CMDRUNNER_SHELL
#define CMDRUNNER_SHELL "/bin/sh"
#endif
constexpr const char kShell[] = CMDRUNNER_SHELL;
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

// Reads exactly `size` bytes of a child's report; false at end of file or on an error first.
bool read_whole(int fd, void *to, size_t size) {
  auto *p = static_cast<char *>(to);
  size_t got = 0;
  while (got < size) {
    ssize_t r = ::read(fd, p + got, size - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

// What one call starts. The shell: file kShell, argv {"sh", "-c", TEXT}. A plain command: each
// directory of `search` in turn (or `file` alone when the name has a slash), argv the words, with
// script_argv ({"sh", FILE, words after the first}) for a file that turns out to be a script
// without "#!", which the shell would have run itself.
struct Start {
  const char *file = nullptr;    // the file to execute; for a searched name the name alone
  const char *search = nullptr;  // PATH to search for `file`, or nullptr
  char *path_buffer = nullptr;   // room for DIR/NAME while searching (PATH_MAX bytes)
  char *const *argv = nullptr;   // argv of the program
  char **script_argv = nullptr;  // argv for kShell when the file is a script without "#!", or nullptr
};

// How far the child got, written by the child. With a real vfork the child runs in our memory
// and we read this directly once it has execed or ended; where vfork is a plain fork (qemu-user,
// some C libraries) it stays untouched and the pipe carries the error instead.
struct ChildReport {
  volatile int reached_exec = 0;
  volatile int error = 0;
};

void report_exec_error(ChildReport *report, int fd, int error) {
  report->error = error;
  ssize_t w;
  do {
    w = ::write(fd, &error, sizeof error);
  } while (w < 0 && errno == EINTR);
}

// Tries to execute `file` (for a searched name, in each PATH directory) as the shell would: a file
// that is missing moves on to the next directory, one that exists but cannot be executed is
// remembered (EACCES wins over ENOENT, as in sh). Returns the errno that stopped it, negated when
// it was the shell that could not be started for a script without "#!".
int exec_program(const Start &s) {
  auto try_file = [&s](char *file, int *err) {
    ::execve(file, s.argv, environ);
    *err = errno;
    if (*err == ENOEXEC && s.script_argv != nullptr) {
      s.script_argv[1] = file;
      ::execve(kShell, s.script_argv, environ);
      *err = -errno;
      return true;
    }
    return *err != ENOENT && *err != ENOTDIR;
  };
  int err = 0;
  if (s.search == nullptr) {
    try_file(const_cast<char *>(s.file), &err);
    return err;
  }
  size_t name_len = std::strlen(s.file);
  int result = ENOENT;
  const char *dir = s.search;
  for (;;) {
    const char *colon = std::strchr(dir, ':');
    size_t dir_len = colon ? static_cast<size_t>(colon - dir) : std::strlen(dir);
    if (dir_len + 1 + name_len + 1 <= PATH_MAX) {
      char *p = s.path_buffer;
      if (dir_len == 0) {
        *p++ = '.';  // an empty PATH entry is the current directory
      } else {
        std::memcpy(p, dir, dir_len);
        p += dir_len;
      }
      *p++ = '/';
      std::memcpy(p, s.file, name_len + 1);
      if (try_file(s.path_buffer, &err)) {
        if (err < 0) return err;
        result = err;  // found but not executable: keep looking, as sh does
      }
    }
    if (colon == nullptr) break;
    dir = colon + 1;
  }
  return result;
}

// The child of vfork. It shares our memory and stack until it execs, so it only makes system calls
// on its own frame; every signal is blocked on entry (see start_child), so no handler of ours can
// run here. A signal the caller ignores stays ignored across exec, and one it catches would run our
// handler in this child: every disposition goes back to default before the mask is emptied.
[[noreturn]] void child_exec(const Start &s, ChildReport *report, int report_fd) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);  // KILL/STOP: EINVAL, fine
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  report->reached_exec = 1;
  report_exec_error(report, report_fd, exec_program(s));
  ::_exit(127);
}

// Starts the program and waits for it. *exec_error is 0 when it was executed, else the errno that
// kept it from running (the child is reaped either way). Returns the wait status result or kNotRun.
//
// The start uses vfork: the child borrows our address space until exec, so no page tables of a
// large daemon are copied. glibc's posix_spawn does the same since 2.24, but before that (the C
// libraries a router of that age has) it forks, and under qemu-user every vfork is a fork; its
// report of a failed exec is lost there, and a missing shell would look like "exit 127". So the
// runner keeps its own channel: a close-on-exec pipe that an exec closes unread and a failed exec
// writes its errno into, read after the child has execed or ended, whatever vfork really did.
int start_and_wait(const Start &s, int *exec_error) {
  *exec_error = 0;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return kNotRun;
  sigset_t all, saved;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &saved);
  ChildReport report;
  pid_t pid = ::vfork();
  if (pid == 0) child_exec(s, &report, fds[1]);
  ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return kNotRun;
  }
  int err = 0;
  if (report.reached_exec != 0) {
    err = report.error;  // a real vfork: the child has execed or failed already
  } else {
    // The child runs on its own copy: its report arrives through the pipe, or the pipe closes
    // unread when the exec succeeds.
    if (!read_whole(fds[0], &err, sizeof err)) err = 0;
  }
  ::close(fds[0]);
  int status = 0;
  bool waited = wait_child(pid, &status);
  if (err != 0) {
    *exec_error = err;
    return kNotRun;
  }
  return waited ? status_to_result(status) : kNotRun;
}

// With SIGCHLD ignored the kernel reaps our children itself and waitpid can only say ECHILD. An
// intermediate process (whose own SIGCHLD is back at default) starts the program, waits for it and
// sends the result back through a pipe; the intermediate itself is reaped by the kernel. It is a
// forked copy of a possibly threaded caller: only async-signal-safe calls in it.
struct Outcome {
  int result;
  int exec_error;
};

Outcome start_via_intermediate(const Start &s) {
  Outcome out{kNotRun, 0};
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return out;
  pid_t mid = ::fork();
  if (mid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return out;
  }
  if (mid == 0) {
    ::close(fds[0]);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(SIGCHLD, &dfl, nullptr);
    Outcome mine{};
    mine.result = start_and_wait(s, &mine.exec_error);
    ssize_t w;
    do {
      w = ::write(fds[1], &mine, sizeof mine);
    } while (w < 0 && errno == EINTR);
    ::_exit(0);
  }
  ::close(fds[1]);
  bool got = read_whole(fds[0], &out, sizeof out);
  ::close(fds[0]);
  // The intermediate is normally reaped by the kernel; should the caller have restored SIGCHLD in
  // the meantime, collect it here so it does not stay a zombie.
  int ignored = 0;
  while (::waitpid(mid, &ignored, 0) < 0 && errno == EINTR) {}
  if (!got) return Outcome{kNotRun, 0};
  return out;
}

Outcome start(const Start &s) {
  if (sigchld_is_ignored()) return start_via_intermediate(s);
  Outcome out{};
  out.result = start_and_wait(s, &out.exec_error);
  return out;
}

int run_with_shell(const char *command) {
  char sh_name[] = "sh";
  char dash_c[] = "-c";
  char *argv[] = {sh_name, dash_c, const_cast<char *>(command), nullptr};
  Start s;
  s.file = kShell;
  s.argv = argv;
  // No shell, or one that cannot be executed: nothing was run.
  return start(s).result;
}

void say_not_run(const char *name, const char *why) {
  // One write, so concurrent callers' messages stay whole lines.
  char msg[256];
  int n = std::snprintf(msg, sizeof msg, "cmdrunner: %s: %s\n", name, why);
  if (n <= 0) return;
  size_t len = std::min(static_cast<size_t>(n), sizeof msg - 1);
  ssize_t w;
  do {
    w = ::write(STDERR_FILENO, msg, len);
  } while (w < 0 && errno == EINTR);
}

// A plain command (cmdline.h): split on blanks and executed directly, with the results the shell
// would give: 127 and "not found" for a program that is nowhere, 126 for one that cannot be run.
int run_plain(std::string_view text, const char *command) {
  size_t max_words = text.size() / 2 + 1;
  size_t bytes = (max_words + 2) * sizeof(char *) + text.size() + 1 + PATH_MAX;
  std::unique_ptr<char, decltype(&std::free)> block(static_cast<char *>(std::malloc(bytes)), &std::free);
  if (!block) return kNotRun;
  auto **slots = reinterpret_cast<char **>(block.get());
  char *copy = block.get() + (max_words + 2) * sizeof(char *);
  char *path_buffer = copy + text.size() + 1;
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  // slots[0] is kept for "sh" in front of the words, for a script without "#!".
  char sh_name[] = "sh";
  slots[0] = sh_name;
  size_t n = cmdrunner::split_plain_command(copy, slots + 1, max_words);
  slots[n + 1] = nullptr;
  if (n == 0) return kNotRun;  // is_plain_command promises a word
  const char *name = slots[1];
  const char *search = nullptr;
  if (std::strchr(name, '/') == nullptr) {
    // Without a PATH the shells disagree on where to look; leave that case to the shell.
    search = std::getenv("PATH");
    if (search == nullptr || *search == '\0') return run_with_shell(command);
  }
  Start s;
  s.file = name;
  s.search = search;
  s.path_buffer = path_buffer;
  s.argv = slots + 1;
  s.script_argv = slots;
  char shown[64];  // the name for a message; slots[1] may be replaced by the script fallback
  std::snprintf(shown, sizeof shown, "%s", name);
  Outcome out = start(s);
  if (out.exec_error == 0) return out.result;
  if (out.exec_error < 0) return kNotRun;  // a script, and no shell to run it
  switch (out.exec_error) {
    case ENOENT:
    case ENOTDIR:
      say_not_run(shown, "not found");
      return 127;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ENOEXEC:
      say_not_run(shown, "cannot execute");
      return 126;
    default:
      return kNotRun;  // no memory, too many arguments, ...: nothing was run
  }
}

int run_command(std::string_view text, const char *command) {
  return cmdrunner::is_plain_command(text) ? run_plain(text, command) : run_with_shell(command);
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
  return run_command(text, command);
}
