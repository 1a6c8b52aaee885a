// A modem on a pseudo-terminal for the bandinfo tests: the library's own AT reader thread captures what
// it says, exactly as on the router, and a responder on the other end answers each command by a
// per-test rule, echoing it first (ATE1 behaviour) and noting when it arrived.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "modemkit/atcmd.h"
#include "host_records.h"
#include "testsupport/threads.h"

namespace bandinfo_test {

using Clock = std::chrono::steady_clock;

struct Received {
  std::string command;  // without its "\r" and without NUL bytes
  Clock::time_point at;
};

// Returns the answer to one command (what follows the echo), or nullopt to stay silent.
using Answer = std::function<std::optional<std::string>(const std::string& command)>;

inline std::optional<std::string> answer_ok(const std::string&) { return std::string("\r\nOK\r\n"); }

class PtyModem {
 public:
  explicit PtyModem(Answer answer, bool echo = true) : answer_(std::move(answer)), echo_(echo) {
    char name[64] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) return;
    path_ = name;
    responder_ = std::thread([this] { respond(); });
  }

  ~PtyModem() {
    stop_ = true;
    if (responder_.joinable()) responder_.join();
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }

  PtyModem(const PtyModem&) = delete;
  PtyModem& operator=(const PtyModem&) = delete;

  const std::string& path() const { return path_; }
  bool ok() const { return master_ >= 0 && !path_.empty(); }

  // True once the reader has put the port into the modem settings (no echo by the terminal itself).
  bool configured() const {
    termios t{};
    return tcgetattr(slave_, &t) == 0 && (t.c_lflag & ECHO) == 0 && (t.c_lflag & ICANON) != 0;
  }

  // Writes bytes to the reader as if the modem sent them unasked.
  void send(const std::string& bytes) const {
    std::lock_guard<std::mutex> lock(write_mu_);
    ssize_t n = ::write(master_, bytes.data(), bytes.size());
    (void)n;
  }

  std::vector<Received> received() const {
    std::lock_guard<std::mutex> lock(mu_);
    return received_;
  }
  std::vector<std::string> commands() const {
    std::vector<std::string> out;
    for (const auto& r : received()) out.push_back(r.command);
    return out;
  }
  // Every byte the modem got, NUL bytes included.
  std::string raw() const {
    std::lock_guard<std::mutex> lock(mu_);
    return raw_;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mu_);
    received_.clear();
    raw_.clear();
  }

 private:
  void respond() {
    std::string pending;
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN)) continue;
      char buf[4096];
      ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) continue;
      {
        std::lock_guard<std::mutex> lock(mu_);
        raw_.append(buf, static_cast<std::size_t>(n));
      }
      for (ssize_t i = 0; i < n; ++i)
        if (buf[i] != '\0') pending.push_back(buf[i]);
      std::size_t cr;
      while ((cr = pending.find('\r')) != std::string::npos) {
        std::string cmd = pending.substr(0, cr);
        pending.erase(0, cr + 1);
        if (cmd.empty()) continue;
        {
          std::lock_guard<std::mutex> lock(mu_);
          received_.push_back({cmd, Clock::now()});
        }
        std::optional<std::string> reply = answer_(cmd);
        if (!reply) continue;
        send((echo_ ? cmd + "\r" : std::string()) + *reply);
      }
    }
  }

  Answer answer_;
  bool echo_;
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
  std::atomic<bool> stop_{false};
  std::thread responder_;
  mutable std::mutex mu_;
  mutable std::mutex write_mu_;
  std::vector<Received> received_;
  std::string raw_;
};

// One modem as the host sees it: its usb_device and dev_node, the reader thread on the pty's port.
// (Not for 2C7C:0700, whose reader restarts instead of ending when asked to stop.)
class HostedModem {
 public:
  HostedModem(uint16_t vendor, uint16_t product, Answer answer)
      : modem_(std::move(answer)), host_(vendor, product) {
    if (!modem_.ok()) return;
    modemkit_test::HostRecords::put(host_.node.at_port, modem_.path());
    ::mkdir("/tmp/Cellular", 0755);
    __atomic_store_n(&thread_stop, 0u, __ATOMIC_SEQ_CST);
    started_ = pthread_create(&reader_, nullptr, atcmd_read, &host_.dev) == 0;
    for (int i = 0; started_ && i < 500 && !modem_.configured(); ++i) usleep(2000);
    usleep(20000);  // the reader's start-up pause after it creates the capture log
  }

  ~HostedModem() {
    if (!started_) return;
    // The reader looks at the stop flag after each batch of port events: give it one.
    if (testsupport::stop_reader(
            reader_, &thread_stop, [this] { modem_.send("\r\n"); }, 200, std::chrono::milliseconds(50)))
      return;
    // A reader that does not end would go on using this object's records.
    std::fprintf(stderr, "the AT reader did not stop\n");
    std::abort();
  }

  HostedModem(const HostedModem&) = delete;
  HostedModem& operator=(const HostedModem&) = delete;

  bool ready() const { return started_ && modem_.configured(); }
  usb_device* device() { return &host_.dev; }
  PtyModem& modem() { return modem_; }

 private:
  PtyModem modem_;
  modemkit_test::HostRecords host_;
  pthread_t reader_{};
  bool started_ = false;
};

}  // namespace bandinfo_test
