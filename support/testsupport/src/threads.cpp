/*
 * Joins threads with a time limit, so that a reader that hangs fails a test instead of blocking
 * it. stop_reader builds on the free joined_within, as does ReaderThread, which also remembers
 * whether a join is still due.
 */
#include "testsupport/threads.h"

#include <time.h>

namespace testsupport {

bool joined_within(pthread_t t, std::chrono::milliseconds limit) {
  struct timespec ts {};
  // pthread_timedjoin_np takes an absolute CLOCK_REALTIME time, not a duration.
  clock_gettime(CLOCK_REALTIME, &ts);
  const long long ns = ts.tv_nsec + static_cast<long long>(limit.count()) * 1000000LL;
  // Carries whole seconds: 900000000 ns plus 250 ms is 1150000000, so one second and 150000000 ns.
  ts.tv_sec += static_cast<time_t>(ns / 1000000000LL);
  ts.tv_nsec = static_cast<long>(ns % 1000000000LL);
  return pthread_timedjoin_np(t, nullptr, &ts) == 0;
}

bool ReaderThread::start(void *(*entry)(void *), void *arg) {
  if (running_) return false;
  running_ = pthread_create(&thread_, nullptr, entry, arg) == 0;
  return running_;
}

bool ReaderThread::joined_within(std::chrono::milliseconds limit) {
  if (!running_) return true;
  if (!testsupport::joined_within(thread_, limit)) return false;
  running_ = false;
  return true;
}

bool stop_reader(pthread_t t, uint32_t *stop_flag, const std::function<void()> &poke, int attempts,
                 std::chrono::milliseconds step) {
  // Set before the first poke, so the reader that wakes finds it.
  __atomic_store_n(stop_flag, 1u, __ATOMIC_SEQ_CST);
  for (int i = 0; i < attempts; ++i) {
    if (poke) poke();
    if (joined_within(t, step)) {
      __atomic_store_n(stop_flag, 0u, __ATOMIC_SEQ_CST);
      return true;
    }
  }
  return false;
}

}  // namespace testsupport
