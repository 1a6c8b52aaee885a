#include "signals.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "kvstore.h"
#include "support/log.h"

namespace acsdoc {

int csmfd = -1;
FILE* jason_file = nullptr;
char* jason_data = nullptr;
std::size_t jason_size = 0;

namespace {

constexpr int kStops[] = {SIGQUIT, SIGINT, SIGHUP};

const char* signal_name(int signum) {
  switch (signum) {
    case SIGHUP:
      return "SIGHUP";
    case SIGINT:
      return "SIGINT";
    case SIGQUIT:
      return "SIGQUIT";
    case SIGBUS:
      return "SIGBUS";
    case SIGSEGV:
      return "SIGSEGV";
    default:
      return nullptr;
  }
}

void write_text(int fd, const char* text) {
  ssize_t r = ::write(fd, text, std::strlen(text));
  (void)r;
}

sigset_t stop_set() {
  sigset_t s;
  sigemptyset(&s);
  for (int sig : kStops) sigaddset(&s, sig);
  return s;
}

}  // namespace

void dump_error_msg(const char* message) {
  support::log_at(LOG_DEBUG, "Get %s , close csman \n", message);
  if (jason_file != nullptr) {
    std::fclose(jason_file);
    jason_file = nullptr;
  }
  std::free(jason_data);
  jason_data = nullptr;
  if (csmfd >= 0) {
    close_csman(csmfd);
    csmfd = -1;
  }
  std::exit(0);
}

void sig_usr(int signum) {
  const char* name = signal_name(signum);
  if (name == nullptr) {
    char line[48];
    std::snprintf(line, sizeof line, "Signal %d received", signum);
    write_text(STDOUT_FILENO, line);
    return;
  }
  write_text(STDOUT_FILENO, name);
  if (signum == SIGSEGV || signum == SIGBUS) {
    // A crash may have hit anywhere, inside the store or the C library: only write(2) is safe here.
    // Nothing was published (the document goes out whole, by rename, at the end), so the previous one
    // stays; the program ends by the signal itself.
    if (isatty(STDIN_FILENO)) {
      write_text(STDOUT_FILENO, "Get ");
      write_text(STDOUT_FILENO, name);
      write_text(STDOUT_FILENO, " , close csman \n");
    }
    ::signal(signum, SIG_DFL);
    sigset_t self;
    sigemptyset(&self);
    sigaddset(&self, signum);
    sigprocmask(SIG_UNBLOCK, &self, nullptr);  // the handler runs with its own signal held
    ::raise(signum);
    ::_exit(128 + signum);
  }
  // A stop request, taken at a point where nothing is under way (take_pending_stop).
  dump_error_msg(name);
}

void init_signal() {
  struct sigaction sa {};
  sa.sa_handler = sig_usr;
  sa.sa_mask = stop_set();
  for (int sig : {SIGQUIT, SIGSEGV, SIGINT, SIGHUP, SIGBUS}) sigaction(sig, &sa, nullptr);
  const sigset_t hold = stop_set();
  sigprocmask(SIG_BLOCK, &hold, nullptr);
}

void take_pending_stop() {
  sigset_t pending;
  sigemptyset(&pending);
  if (sigpending(&pending) != 0) return;
  for (int sig : kStops) {
    if (sigismember(&pending, sig) == 1) {
      const sigset_t stops = stop_set();
      sigprocmask(SIG_UNBLOCK, &stops, nullptr);  // the handler runs here and does not return
    }
  }
}

}  // namespace acsdoc
