#include "qmifollow.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "modemkit/qmicmd.h"

namespace wwanhost {
namespace {
constexpr auto kLookEvery = std::chrono::milliseconds(100);
}

int QmiFollower::drain() {
  uint8_t rec[QMICMD_RECORD_SIZE];
  int n = 0;
  while (fd_.ok() && ::pread(fd_.get(), rec, sizeof rec, at_) == static_cast<ssize_t>(sizeof rec)) {
    at_ += static_cast<off_t>(sizeof rec);
    int32_t used = 0;
    std::memcpy(&used, rec + QMICMD_RECORD_COUNT_AT, sizeof used);
    if (used < 0) used = 0;
    if (used > QMICMD_RECORD_DATA) used = QMICMD_RECORD_DATA;
    parse_qmi_message(rec, used);
    ++n;
  }
  return n;
}

int QmiFollower::take_new() {
  int n = 0;
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0) return drain();  // moved aside, the next one not there yet
  if (!fd_.ok() || st.st_dev != dev_ || st.st_ino != ino_) {
    n += drain();
    fd_.reset(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd_.ok()) return n;
    struct stat now {};
    fstat(fd_.get(), &now);
    dev_ = now.st_dev;
    ino_ = now.st_ino;
    // The first file is followed from its end; a file that replaced it, from its start.
    at_ = started_ ? 0 : now.st_size - now.st_size % QMICMD_RECORD_SIZE;
    started_ = true;
  }
  return n + drain();
}

bool QmiFollower::start() {
  if (thread_.joinable()) return true;
  started_ = false;
  stop_ = false;
  // A log that is not there yet is taken from its start once it appears.
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0) started_ = true;
  take_new();
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void QmiFollower::run() {
  std::unique_lock<std::mutex> l(m_);
  while (!stop_) {
    l.unlock();
    take_new();
    l.lock();
    cv_.wait_for(l, kLookEvery, [this] { return stop_; });
  }
}

void QmiFollower::stop() {
  {
    std::lock_guard<std::mutex> l(m_);
    stop_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

}  // namespace wwanhost
