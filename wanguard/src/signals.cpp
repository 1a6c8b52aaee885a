#include "signals.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "kvstore.h"

namespace wanguard {

namespace {

volatile sig_atomic_t g_handle = -1;

// The message with nothing but write(2), which is safe in any state the signal finds the program in.
void say_signal(int signum) {
  char num[12];
  int n = 0;
  unsigned v = static_cast<unsigned>(signum);
  do {
    num[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0 && n < static_cast<int>(sizeof num));
  char line[64];
  std::size_t len = 0;
  auto put = [&](const char* s, std::size_t k) {
    for (std::size_t i = 0; i < k && len < sizeof line; ++i) line[len++] = s[i];
  };
  put("Receive signal: ", 16);
  while (n > 0) put(&num[--n], 1);
  put(", stop wanguard\n", 16);
  ssize_t r = ::write(STDERR_FILENO, line, len);
  (void)r;
}

void on_signal(int signum) {
  // A stop is only ever taken between commands (take_pending_stop), where no store call is under way.
  if (signum == SIGQUIT && g_handle >= 0) close_csman(g_handle);
  g_handle = -1;
  say_signal(signum);
  ::_exit(255);
}

}  // namespace

void install_signals() {
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sigaddset(&sa.sa_mask, SIGQUIT);
  sigaction(SIGQUIT, &sa, nullptr);
  sigaction(SIGSEGV, &sa, nullptr);
  sigset_t hold;
  sigemptyset(&hold);
  sigaddset(&hold, SIGQUIT);
  sigprocmask(SIG_BLOCK, &hold, nullptr);
}

void set_signal_store(int handle) { g_handle = handle; }

void take_pending_stop() {
  sigset_t pending;
  sigemptyset(&pending);
  if (sigpending(&pending) != 0 || sigismember(&pending, SIGQUIT) != 1) return;
  sigset_t quit;
  sigemptyset(&quit);
  sigaddset(&quit, SIGQUIT);
  sigprocmask(SIG_UNBLOCK, &quit, nullptr);  // the handler runs here and does not return
}

}  // namespace wanguard
