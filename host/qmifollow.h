// The host's QMI side past the reader: the QMI reader thread (qmicmd_read) only records what the
// modem's QMI node gives in the capture log; the follower takes each record as it is appended and hands
// it to parse_qmi_message, which publishes a packet-service disconnection to the store.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "support/handles.h"

namespace wwanhost {

class QmiFollower {
 public:
  explicit QmiFollower(std::string log_path) : path_(std::move(log_path)) {}
  ~QmiFollower() { stop(); }
  QmiFollower(const QmiFollower&) = delete;
  QmiFollower& operator=(const QmiFollower&) = delete;

  // Starts following: what the log holds already is left alone.
  bool start();
  void stop();
  // One look at the log: every whole record appended since the last look, in order, through a rotation
  // (the rest of the old file first, then the new file from its start). The records handed.
  int take_new();

 private:
  int drain();
  void run();

  std::string path_;
  support::Fd fd_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  off_t at_ = 0;
  bool started_ = false;
  bool stop_ = false;
  std::mutex m_;
  std::condition_variable cv_;
  std::thread thread_;
};

}  // namespace wwanhost
