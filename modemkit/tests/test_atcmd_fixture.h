// Test kit for the AT channel: a modem on a pty pair that the test scripts byte for byte (echo, answers
// split over several writes, unsolicited lines, floods), an AT reader thread run on it, and small file
// helpers. The capture log path is literal ("/tmp/Cellular/atcmd.log"), so these tests run in a box.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "modemkit/atcmd.h"
#include "modemkit/driver.h"
#include "testsupport/files.h"
#include "host_records.h"
#include "testsupport/threads.h"

namespace attest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline constexpr const char* kLog = "/tmp/Cellular/atcmd.log";

using testsupport::read_file;
using testsupport::write_file;

inline size_t count_of(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t pos = hay.find(needle); pos != std::string::npos; pos = hay.find(needle, pos + 1)) ++n;
  return n;
}

// Polls `pred` every 5 ms until it holds or `limit` passes.
inline bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds limit = 3000ms) {
  return testsupport::wait_until(pred, limit, 5ms);
}

// Where this test's part of the box's syslog and command trace begins (a box program may run several
// tests in turn; each looks only at what was written since it began).
inline size_t g_syslog_start = 0;
inline size_t g_trace_start = 0;

inline size_t file_size_or_zero(const char* p) {
  std::error_code ec;
  auto n = fs::file_size(p, ec);
  return ec ? 0 : static_cast<size_t>(n);
}

// Fresh router directories for every test.
inline void fresh_tmp() {
  g_syslog_start = file_size_or_zero("/var/log/messages");
  g_trace_start = file_size_or_zero("/var/log/cmdtrace.log");
  std::error_code ec;
  fs::remove_all("/tmp/Cellular", ec);
  fs::remove_all("/tmp/GNSS", ec);
  fs::remove("/tmp/19d2_atcmd.txt", ec);
  fs::remove("/tmp/atcmd_chk", ec);
  fs::create_directories("/tmp/Cellular");
  fs::create_directories("/tmp/GNSS");
  thread_stop = 0;
}

// One piece of a scripted answer: written after `delay` has passed.
struct Piece {
  std::string text;
  std::chrono::milliseconds delay{0};
};
using Reply = std::vector<Piece>;

// A modem behind a pty. It reads commands (ended by "\r", stray NULs ignored), echoes them when echo is
// on, and writes the scripted reply of the command; an unknown command gets "\r\nERROR\r\n". After
// "AT+CMGS=" it takes the message body up to Ctrl-Z and answers with the SMS reply.
class PtyModem {
 public:
  explicit PtyModem(bool echo = true) : echo_(echo) {
    char name[128] = {0};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
      ADD_FAILURE() << "openpty: " << std::strerror(errno);
      return;
    }
    path_ = name;
    struct termios t {};
    tcgetattr(slave_, &t);
    t.c_iflag = IGNPAR;
    t.c_oflag = 0;
    t.c_lflag = ICANON;
    tcsetattr(slave_, TCSANOW, &t);
    thread_ = std::thread([this] { serve(); });
  }
  ~PtyModem() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  PtyModem(const PtyModem&) = delete;
  PtyModem& operator=(const PtyModem&) = delete;

  const std::string& path() const { return path_; }

  // Successive answers to `cmd` (text without its "\r"); the last one repeats.
  void on(const std::string& cmd, std::vector<Reply> replies) {
    std::lock_guard<std::mutex> g(mu_);
    script_[cmd] = std::move(replies);
    used_[cmd] = 0;
  }
  void on(const std::string& cmd, Reply reply) { on(cmd, std::vector<Reply>{std::move(reply)}); }
  void on_sms(Reply reply) {
    std::lock_guard<std::mutex> g(mu_);
    sms_reply_ = std::move(reply);
  }

  // Unsolicited bytes from the modem.
  void send(const std::string& bytes) { write_master(bytes); }

  std::vector<std::string> commands() const {
    std::lock_guard<std::mutex> g(mu_);
    return commands_;
  }
  std::string sms_body() const {
    std::lock_guard<std::mutex> g(mu_);
    return sms_body_;
  }

 private:
  void write_master(const std::string& s) {
    std::lock_guard<std::mutex> g(wmu_);
    size_t done = 0;
    while (done < s.size()) {
      ssize_t w = write(master_, s.data() + done, s.size() - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return;
      done += static_cast<size_t>(w);
    }
  }

  void play(const Reply& r) {
    for (const auto& p : r) {
      if (p.delay.count() > 0) std::this_thread::sleep_for(p.delay);
      write_master(p.text);
    }
  }

  void command(const std::string& cmd) {
    Reply r;
    bool known = false;
    {
      std::lock_guard<std::mutex> g(mu_);
      commands_.push_back(cmd);
      auto it = script_.find(cmd);
      if (it != script_.end() && !it->second.empty()) {
        size_t& k = used_[cmd];
        r = it->second[k < it->second.size() ? k : it->second.size() - 1];
        ++k;
        known = true;
      }
    }
    if (echo_) write_master(cmd + "\r");
    if (!known) r = {{"\r\nERROR\r\n"}};
    play(r);
    if (cmd.rfind("AT+CMGS=", 0) == 0 && known) in_sms_ = true;
  }

  void serve() {
    std::string pending;
    while (!stop_) {
      struct pollfd p {
        master_, POLLIN, 0
      };
      if (poll(&p, 1, 20) <= 0) continue;
      if ((p.revents & POLLIN) == 0) {
        std::this_thread::sleep_for(5ms);
        continue;
      }
      char buf[4096];
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) continue;
      for (ssize_t i = 0; i < n; ++i) {
        char c = buf[i];
        if (in_sms_) {
          if (c == '\0') continue;  // the NUL after the submit command's "\r"
          if (c == 0x1A) {
            std::string body;
            Reply r;
            {
              std::lock_guard<std::mutex> g(mu_);
              sms_body_ = pending;
              body = pending;
              r = sms_reply_;
            }
            pending.clear();
            in_sms_ = false;
            if (echo_) write_master(body + "\r\n");
            play(r);
          } else {
            pending += c;
          }
          continue;
        }
        if (c == '\0' || c == '\n') continue;
        if (c == '\r') {
          std::string cmd;
          cmd.swap(pending);
          if (!cmd.empty()) command(cmd);
          continue;
        }
        pending += c;
      }
    }
  }

  bool echo_;
  int master_ = -1;
  int slave_ = -1;  // kept open so the modem side never sees a hang-up when readers close
  std::string path_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  bool in_sms_ = false;
  mutable std::mutex mu_;
  std::mutex wmu_;
  std::map<std::string, std::vector<Reply>> script_;
  std::map<std::string, size_t> used_;
  Reply sms_reply_;
  std::vector<std::string> commands_;
  std::string sms_body_;
};

// The AT reader thread on one modem, with the host-side records it is given.
class Reader {
 public:
  Reader(uint16_t vid, uint16_t pid, const std::string& at_port, const std::string& aux_port = {},
         const std::string& at_port2 = {})
      : host_(vid, pid) {
    modemkit_test::HostRecords::put(host_.dev.name, "1-1");
    modemkit_test::HostRecords::put(host_.node.at_port, at_port);
    modemkit_test::HostRecords::put(host_.node.aux_port, aux_port);
    modemkit_test::HostRecords::put(host_.node.at_port2, at_port2);
  }
  ~Reader() {
    if (reader_.running()) {
      // Leave nothing behind: ask it to end and give it the event it needs to see the request.
      __atomic_store_n(&thread_stop, 1u, __ATOMIC_SEQ_CST);
      if (poke_) poke_();
      if (!joined_within(3000ms)) {
        // A 2C7C:0700 reader outlives stop requests; like the host after an unplug, take its ports
        // away and let it restart: with no port it ends.
        std::memset(&host_.node, 0, sizeof host_.node);
        __atomic_store_n(&thread_stop, 0u, __ATOMIC_SEQ_CST);
        if (!joined_within(3000ms)) ADD_FAILURE() << "the reader thread did not end";
      }
      __atomic_store_n(&thread_stop, 0u, __ATOMIC_SEQ_CST);
    }
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  usb_device* device() { return &host_.dev; }
  dev_node_t* node() { return &host_.node; }

  // Starts the reader and waits until it watches its ports (its "touch" of the log has run).
  void start(std::function<void()> poke) {
    poke_ = std::move(poke);
    ASSERT_TRUE(reader_.start(&atcmd_read, &host_.dev));
    ASSERT_TRUE(wait_until([] { return fs::exists(kLog); })) << "the reader never created the log";
    std::this_thread::sleep_for(250ms);  // its settle pause after the touch
  }

  // True when the thread ended within `limit`.
  bool joined_within(std::chrono::milliseconds limit) { return reader_.joined_within(limit); }

 private:
  modemkit_test::HostRecords host_;
  testsupport::ReaderThread reader_;
  std::function<void()> poke_;
};

inline std::string tail_of(const char* p, size_t from) {
  std::string t = read_file(p);
  return from <= t.size() ? t.substr(from) : t;
}
// Syslog as the box's sink writes it, since this test began.
inline std::string syslog_text() { return tail_of("/var/log/messages", g_syslog_start); }
// The command trace of the box, since this test began.
inline std::string trace_text() { return tail_of("/var/log/cmdtrace.log", g_trace_start); }

}  // namespace attest
