/*
 * Runs child programs by fork and execv and turns the way they end into plain values. Process
 * sends the output to a log file and polls for the exit; the two run functions read pipes until
 * end of file and only then reap the child. The argument array is built before the fork, and a
 * child whose exec fails leaves with status 127. A pid must not be signalled once it has been
 * reaped, since the system may give the number to another process.
 */
#include "testsupport/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <thread>

namespace testsupport {

Process::Process(const std::vector<std::string>& argv, const std::string& log) {
  // Everything the child needs is made before the fork: after it, only async-signal-safe calls.
  std::vector<std::string> args(argv);
  std::vector<char*> av;
  // The pointers refer to the strings in args, so args must stay alive and unchanged until execv;
  // the closing null is how execv finds the end.
  for (auto& a : args) av.push_back(a.data());
  av.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    execv(av[0], av.data());
    // _exit skips the atexit handlers and stdio buffers copied from the test process, which exit
    // would run and flush a second time.
    _exit(127);
  }
}

Process::~Process() {
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

int Process::wait(std::chrono::milliseconds budget) {
  if (pid_ <= 0 || reaped_) return -1;
  const auto end = std::chrono::steady_clock::now() + budget;
  while (std::chrono::steady_clock::now() < end) {
    int st = 0;
    // WNOHANG gives 0 at once while the child still runs. A child ended by SIGKILL (9) comes out
    // as 128 + 9 = 137. The status is handed out once: later calls return -1.
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
      reaped_ = true;
      return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

int Process::stop(int sig, std::chrono::milliseconds budget) {
  if (pid_ > 0 && !reaped_) kill(pid_, sig);
  return wait(budget);
}

Ran run_to_end(const std::vector<std::string>& argv, const char* env_name, const char* env_value,
               const std::string& cwd) {
  Ran r;
  std::vector<std::string> args(argv);
  std::vector<char*> av;
  for (auto& a : args) av.push_back(a.data());
  av.push_back(nullptr);
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0) return r;
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return r;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    // The copies made by dup2 do not carry close-on-exec, so the program keeps 1 and 2 while the
    // original pipe ends close at exec.
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (env_name == nullptr) {
      // No variable to change: the caller's environment as it is.
    } else if (env_value != nullptr) {
      setenv(env_name, env_value, 1);
    } else {
      unsetenv(env_name);
    }
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    execv(av[0], av.data());
    _exit(127);
  }
  // The parent's write ends must go, or the reads below would never see end of file.
  close(out[1]);
  close(err[1]);
  // Both pipes at once: a program that fills one while the other is read must not stall.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* into[2] = {&r.out, &r.err};
  for (int open_pipes = 2; open_pipes > 0;) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        into[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_pipes;
      }
    }
  }
  for (const pollfd& f : fds)
    if (f.fd >= 0) close(f.fd);
  // After a failed fork the pipes give end of file at once and pid is -1; waitpid(-1) would reap
  // some other child of the test.
  if (pid < 0) return r;
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {}
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

Ran interrupt_when_seen(const std::vector<std::string>& argv, const std::string& seen,
                        std::chrono::milliseconds budget) {
  Ran r;
  std::vector<std::string> args(argv);
  std::vector<char*> av;
  for (auto& a : args) av.push_back(a.data());
  av.push_back(nullptr);
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return r;
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    execv(av[0], av.data());
    _exit(127);
  }
  setpgid(pid, pid);  // as the child does: whichever runs first
  close(out[1]);
  const auto deadline = std::chrono::steady_clock::now() + budget;
  bool sent = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!sent && left.count() <= 0) {
      kill(-pid, SIGKILL);
      sent = true;
      r.status = -2;  // marks a timeout until the wait below
    }
    pollfd fd{out[0], POLLIN, 0};
    const int n = poll(&fd, 1, sent ? -1 : static_cast<int>(std::max<long long>(left.count(), 1)));
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) continue;
    char buf[4096];
    const ssize_t got = read(out[0], buf, sizeof buf);
    if (got <= 0) break;
    r.out.append(buf, static_cast<size_t>(got));
    // The whole capture is searched because the text may arrive split over two reads.
    if (!sent && r.out.find(seen) != std::string::npos) {
      kill(-pid, SIGINT);
      sent = true;
    }
  }
  close(out[0]);
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  const bool timed_out = r.status == -2;
  r.status = !timed_out && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

}  // namespace testsupport
