// Ending the reader threads a test starts. The cellular library's readers look at their stop flag only
// after an event on their ports, so a stop is a request, a poke of the port and a bounded join.
#pragma once

#include <pthread.h>

#include <chrono>
#include <cstdint>
#include <functional>

namespace testsupport {

// True when thread `t` ended within `limit` (it is then joined).
bool joined_within(pthread_t t, std::chrono::milliseconds limit);

// A thread a test starts on a reader entry of the cellular library (atcmd_read, nmea_read ...), joined
// at most once.
class ReaderThread {
 public:
  // False when the thread could not be started.
  bool start(void *(*entry)(void *), void *arg);
  bool running() const { return running_; }
  pthread_t id() const { return thread_; }
  // True when it is not running, or ended within `limit` (it is then joined).
  bool joined_within(std::chrono::milliseconds limit);

 private:
  pthread_t thread_{};
  bool running_ = false;
};

// Sets *stop_flag to 1 and joins `t`: up to `attempts` rounds, each calling `poke` (may be empty) and
// waiting up to `step`. True when it ended; *stop_flag is then 0 again, for the next reader. False
// (the flag left at 1) when it did not end.
bool stop_reader(pthread_t t, uint32_t *stop_flag, const std::function<void()> &poke, int attempts,
                 std::chrono::milliseconds step);

}  // namespace testsupport
