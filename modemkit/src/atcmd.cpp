// AT command channel: the reader thread that appends everything a modem sends to the capture log, and
// the synchronous senders that write a command and find its answer in that log by the modem's echo.
// There are no locks between the two halves: the append-only log file is the hand-over.
#include "modemkit/atcmd.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <syslog.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "cmdrunner.h"
#include "modemkit/driver.h"
#include "modemkit/nmea.h"
#include "support/handles.h"
#include "support/log.h"
#include "support/secrets.h"

MODEMKIT_API uint32_t thread_stop = 0;
MODEMKIT_API char atemp_for_19D2[32] = {0};

namespace {

constexpr const char* kSource = "atcmd";
constexpr const char* kOverrideFile = "/tmp/19d2_atcmd.txt";
constexpr const char* kTraceSwitch = "/tmp/atcmd_chk";
constexpr const char* kNmeaLogName = "nmea.log";
constexpr const char* kNmeaLink = "/tmp/GNSS/NMEA_srcData";

// Identities compared as one word, product in the high half.
constexpr uint32_t kIdZte0396 = 0x0396u << 16 | 0x19D2u;
constexpr uint32_t kId2c7c0700 = 0x0700u << 16 | 0x2C7Cu;
constexpr uint16_t kVendorZte = 0x19D2;

// The reader rotates the log after this many bytes; every third rotation clears log and backups.
constexpr long kRotateBytes = 0x18000;
constexpr size_t kChunkBuf = 32768;   // reader buffer per chunk (at most kChunkBuf - 1 bytes of data)
constexpr size_t kLineBuf = 32768;    // log line buffer of read_atres
constexpr long kPollStepUs = 100000;  // ATcmd re-reads the log every 100 ms
constexpr long kDefaultBudgetUs = 1900000;
constexpr long kSmsFinalBudgetUs = 7000000;
constexpr size_t kSmsFinalBuf = 8192;
constexpr int kWriteRetries = 200;  // a busy port is retried for up to 200 ms
constexpr useconds_t kWriteRetryUs = 1000;

using support::Fd;
using support::File;
using support::tid;

uint32_t identity(const usb_device* dev) {
  return static_cast<uint32_t>(dev->idProduct) << 16 | dev->idVendor;
}

// Text of a fixed-size, possibly unterminated record field.
std::string_view field(const char* f, size_t size) { return {f, strnlen(f, size)}; }

bool contains(std::string_view hay, std::string_view needle) {
  return hay.find(needle) != std::string_view::npos;
}

// The command text of a request (up to its NUL or its length), masked like the log masks it.
std::string masked_text(const char* cmd, size_t len) {
  if (cmd == nullptr) return {};
  return support::mask_secrets({cmd, strnlen(cmd, len)});
}

void log_path(char* buf, size_t size, const char* name) {
  std::snprintf(buf, size, "%s/%s", ATCMD_LOG_DIR, name);
}

// Copies the answer into the caller's buffer: always terminated, never beyond its size; what does not
// fit is dropped but still counted.
class OutBuf {
 public:
  OutBuf(char* out, uint32_t cap) : out_(out), cap_(out == nullptr ? 0 : cap) {}
  void restart() {
    used_ = 0;
    total_ = 0;
    if (cap_ > 0) out_[0] = '\0';
  }
  void append(std::string_view s) {
    total_ += s.size();
    if (cap_ == 0) return;
    size_t room = cap_ - 1 - used_;
    size_t k = s.size() < room ? s.size() : room;
    std::memcpy(out_ + used_, s.data(), k);
    used_ += k;
    out_[used_] = '\0';
  }
  int total() const { return total_ > 0x7fffffff ? 0x7fffffff : static_cast<int>(total_); }

 private:
  char* out_;
  size_t cap_;
  size_t used_ = 0;
  size_t total_ = 0;
};

// Polls the capture log for the request's answer within `budget_us` (see ATcmd for the modes).
void wait_for_answer(at_request* req, long budget_us, int mode) {
  for (;;) {
    int r = read_atres(req, 0);
    // A -1 (log unreadable) counts as found too: there is no point in waiting for it.
    bool found = static_cast<uint32_t>(r) >= req->cmd_len + 1u;
    if (found && mode == 0) return;
    if (budget_us <= kPollStepUs) return;
    budget_us -= kPollStepUs;
    usleep(kPollStepUs);
  }
}

// Writes a command to a port opened non-blocking. A tty refuses a non-blocking write with EAGAIN while
// another thread is writing to it, and two senders on one port are normal here: retry for a short
// while instead of losing the command. The bytes written, or the error of a write that wrote nothing.
ssize_t write_port(int fd, const char* p, size_t n) {
  size_t done = 0;
  for (int busy = 0; done < n;) {
    ssize_t w = ::write(fd, p + done, n - done);
    if (w > 0) {
      done += static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && (errno == EAGAIN || errno == EINTR) && busy < kWriteRetries) {
      ++busy;
      usleep(kWriteRetryUs);
      continue;
    }
    if (done == 0) return w;
    break;
  }
  return static_cast<ssize_t>(done);
}

long budget_for(int secs) { return secs > 0 ? secs * 1000000L - kPollStepUs : kDefaultBudgetUs; }

at_request make_request(const char* cmd, int len, char* out, int size) {
  at_request req{};
  req.sent_at = static_cast<uint64_t>(get_uptime_());
  req.out = out;
  uint32_t cap = size <= 0 ? 0u : static_cast<uint32_t>(size);
  req.out_size = out == nullptr ? 0u : (cap > ATCMD_OUT_CAP ? ATCMD_OUT_CAP : cap);
  req.cmd = cmd;
  req.cmd_len = len < 0 ? 0u : static_cast<uint32_t>(len);
  return req;
}

// "/tmp/atcmd_chk" switches tracing on: an empty first line traces every command, otherwise only the
// commands whose text (without its final "\r") occurs in that line. The file is read directly rather
// than through a shell pipe: the result is the same line.
void trace_call(const char* path, const std::string& masked_cmd, const at_request& req) {
  if (access(kTraceSwitch, F_OK) != 0) return;
  char line[128] = {0};
  {
    File f{std::fopen(kTraceSwitch, "re")};
    if (f && std::fgets(line, sizeof line, f.get()) == nullptr) line[0] = '\0';
  }
  size_t ln = std::strlen(line);
  while (ln > 0 && (line[ln - 1] == '\n' || line[ln - 1] == '\r')) line[--ln] = '\0';
  std::string pattern = masked_cmd.empty() ? std::string{} : masked_cmd.substr(0, masked_cmd.size() - 1);
  if (pattern.size() > 127) pattern.resize(127);
  if (ln != 0 && std::strstr(line, pattern.c_str()) == nullptr) return;
  size_t outn = req.out_size == 0 ? 0 : strnlen(req.out, req.out_size);
  support::log("ATcmd [%s][%s] and get result [%.*s]", path, pattern.c_str(), static_cast<int>(outn),
               outn == 0 ? "" : req.out);
}

void set_atemp(const char* cmd, int len) {
  std::memset(atemp_for_19D2, 0, sizeof atemp_for_19D2);
  if (cmd == nullptr || len <= 0) return;
  // Masked whole before it is cut to the shared copy's size: a cut inside a code must not leave
  // digits of it behind.
  const std::string masked = support::mask_secrets({cmd, strnlen(cmd, static_cast<size_t>(len))});
  std::memcpy(atemp_for_19D2, masked.data(), std::min(masked.size(), sizeof atemp_for_19D2 - 1));
}

// State the AT reader keeps across its restarts (2C7C:0700).
struct ReaderState {
  long logged = 0;     // bytes logged since the last rotation
  long rotations = 0;  // rotations so far
  std::unique_ptr<char[]> chunk{new char[kChunkBuf]};
};

bool is_gnss_chunk(std::string_view chunk) {
  return contains(chunk, "+ZGMEASURE:") || contains(chunk, "+ZGPSR:");
}

// Hand-over of a 19D2:0396 GNSS chunk ("+ZGMEASURE:" / "+ZGPSR:" lines from its AT port) to the NMEA
// path: the NMEA file exists, the chunk becomes NMEA sentences in it, the link to the NMEA file is in
// place. Returns the bytes recorded.
int hand_over_gnss_chunk(char* chunk, int len, const char* /*atlog*/, usb_device* dev) {
  char nmea[128];
  log_path(nmea, sizeof nmea, kNmeaLogName);
  _exec_cmd(tid(), kSource, __func__, __LINE__, "touch %s", nmea);
  int n = record_me3630_nmea_setence(chunk, len, nmea, dev);
  struct stat st {};
  if (lstat(kNmeaLink, &st) != 0) {
    if (symlink(nmea, kNmeaLink) != 0) support::log("link %s to %s failed", kNmeaLink, nmea);
  }
  return n;
}

void rotate_if_due(ReaderState& st, const char* logpath) {
  if (st.logged <= kRotateBytes) return;
  ++st.rotations;
  // Every third rotation drops the log and all its backups, so at most two backups exist at a time.
  if (st.rotations % 3 == 0) _exec_cmd(tid(), kSource, __func__, __LINE__, "rm -rf %s*", logpath);
  backup_log_file(logpath);
  st.logged = 0;
}

// Reads one chunk from a port whose input is ready and records it.
void take_chunk(int fd, ReaderState& st, const char* logpath, usb_device* dev) {
  rotate_if_due(st, logpath);
  char* buf = st.chunk.get();
  std::memset(buf, 0, kChunkBuf);
  size_t n = 0;
  for (;;) {
    ssize_t r = ::read(fd, buf + n, kChunkBuf - 1 - n);
    if (r <= 0) break;
    size_t from = n > 4 ? n - 4 : 0;  // a word may straddle two reads
    n += static_cast<size_t>(r);
    std::string_view fresh{buf + from, n - from};
    if (contains(fresh, "OK") || contains(fresh, "ERROR")) break;
    if (n >= kChunkBuf - 1) break;
    usleep(200);
  }
  if (n <= 1) return;  // a lone line end carries nothing
  buf[n] = '\0';
  int w;
  if (identity(dev) == kIdZte0396 && is_gnss_chunk({buf, n}))
    w = hand_over_gnss_chunk(buf, static_cast<int>(n), logpath, dev);
  else
    w = record_response(buf, static_cast<int>(n), logpath, dev);
  if (w > 0) st.logged += w;
}

uint32_t read_stop_flag() {
  __sync_synchronize();
  uint32_t v = *static_cast<volatile uint32_t*>(&thread_stop);
  __sync_synchronize();
  return v;
}

enum class ReaderEnd { early_failure, stopped };

// One run of the reader over the ports the dev_node names now; ends at a stop request.
ReaderEnd serve_ports(usb_device* dev, ReaderState& st) {
  dev_node_t* node = dev->dev_ops != nullptr ? dev->dev_ops->dev_node : nullptr;
  if (node == nullptr) {
    support::print("No device information \n");
    return ReaderEnd::early_failure;
  }
  std::string aux{field(node->aux_port, sizeof node->aux_port)};
  std::string at{field(node->at_port, sizeof node->at_port)};
  std::string at2{field(node->at_port2, sizeof node->at_port2)};
  Fd ports[3];
  if (!aux.empty()) {
    ports[0] = Fd{open_port(aux.c_str(), O_RDONLY | O_NONBLOCK)};
    support::log("open device1 =%s\n", aux.c_str());
  }
  if (!at.empty()) {
    ports[1] = Fd{open_port(at.c_str(), O_RDWR | O_NONBLOCK)};
    support::log("open device2 =%s\n", at.c_str());
  }
  if (!at2.empty()) {
    ports[2] = Fd{open_port(at2.c_str(), O_RDWR | O_NONBLOCK)};
    support::log("open device3=%s\n", at2.c_str());
  }
  if (!ports[0].ok() && !ports[1].ok() && !ports[2].ok()) {
    support::print("No device is opened.\n");
    return ReaderEnd::early_failure;
  }
  Fd ep{epoll_create(4)};
  if (!ep.ok()) {
    std::perror("epoll_create");
    return ReaderEnd::early_failure;
  }
  for (auto& p : ports) {
    if (!p.ok()) continue;
    struct epoll_event ev {};
    add_event(p.get(), &ev, ep.get());
  }
  char logpath[128];
  log_path(logpath, sizeof logpath, ATCMD_LOG_NAME);
  _exec_cmd(tid(), kSource, __func__, __LINE__, "touch %s", logpath);
  usleep(200000);

  for (;;) {
    struct epoll_event events[4];
    int n = epoll_wait(ep.get(), events, 4, -1);
    if (n < 0 && errno == EINTR) continue;
    for (int i = 0; i < n; ++i) {
      uint32_t e = events[i].events;
      if ((e & EPOLLIN) != 0 && (e & (EPOLLERR | EPOLLHUP)) == 0)
        take_chunk(events[i].data.fd, st, logpath, dev);
    }
    uint32_t stop = read_stop_flag();
    if (stop == 1 || stop == 2) break;
    usleep(500);
  }
  return ReaderEnd::stopped;
}

// The whole reader; every descriptor is closed when this returns.
ReaderEnd run_reader(usb_device* dev) {
  if (dev == nullptr) {
    support::print("usb device node is null\n");
    return ReaderEnd::early_failure;
  }
  ReaderState st;
  for (;;) {
    ReaderEnd end = serve_ports(dev, st);
    if (end == ReaderEnd::early_failure) return end;
    // 2C7C:0700 survives a stop request: it waits for the host to clear the flag and starts over on
    // the ports the dev_node names by then.
    if (identity(dev) != kId2c7c0700) return end;
    while (read_stop_flag() != 0) sleep(1);
  }
}

}  // namespace

MODEMKIT_API int open_port(const char* path, int flags) {
  if (path == nullptr) return -1;
  // Never let a modem port become the controlling terminal of the host (a hang-up would signal it),
  // and keep it out of the shell commands the host runs.
  int fd = ::open(path, flags | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return fd;
  struct termios t {};
  if (tcgetattr(fd, &t) == 0) {
    t.c_iflag = IGNPAR;
    t.c_oflag = 0;
    t.c_cflag = B230400 | CS8 | CREAD | CLOCAL | CRTSCTS;
    // Canonical input: each read returns at most one line.
    t.c_lflag = ICANON;
    tcflush(fd, TCIFLUSH);
    tcsetattr(fd, TCSANOW, &t);
  }
  return fd;
}

MODEMKIT_API int add_event(int fd, struct epoll_event* event, int epfd) {
  if (fd <= 0) return -1;
  struct epoll_event local {};
  struct epoll_event* ev = event != nullptr ? event : &local;
  ev->events = EPOLLIN;
  ev->data.fd = fd;
  if (epoll_ctl(epfd, EPOLL_CTL_ADD, fd, ev) < 0) {
    std::perror("epoll_ctl");
    return -1;
  }
  return 0;
}

MODEMKIT_API int backup_log_file(const char* path) {
  if (path == nullptr) return -1;
  char to[4096];
  int n = std::snprintf(to, sizeof to, "%s.%ld", path, get_uptime_());
  if (n < 0 || static_cast<size_t>(n) >= sizeof to) return -1;
  return std::rename(path, to);
}

namespace {

// The capture log is the only way AT answers reach the commands waiting for them: while it cannot be
// written (a full /tmp) every answer is lost, the SIM check fails and the status empties. That is
// said once when it starts, with its cause, and once when the log takes records again.
std::atomic<bool> capture_failing{false};

void capture_failed(const char* path, int err) {
  if (!capture_failing.exchange(true)) {
    support::log_at(LOG_ERR,
                    "cannot write the AT capture log %s: %s; AT answers are lost until it can be written",
                    path, std::strerror(err));
  }
}

void capture_written(const char* path) {
  if (capture_failing.exchange(false)) {
    support::log_at(LOG_NOTICE, "the AT capture log %s is written again; AT answers reach their commands",
                    path);
  }
}

}  // namespace

MODEMKIT_API int record_response(const char* chunk, int len, const char* logpath, usb_device* device) {
  if (logpath == nullptr) return -1;
  // A one-word override of the command text the next 19D2 record carries.
  char word[32] = {0};
  bool have_word = false;
  {
    File f{std::fopen(kOverrideFile, "a+e")};
    if (f && std::fscanf(f.get(), "%31s", word) == 1) have_word = true;
  }
  Fd log{::open(logpath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644)};
  if (!log.ok()) {
    capture_failed(logpath, errno);
    return -1;
  }
  size_t clen = (chunk == nullptr || len <= 0) ? 0 : strnlen(chunk, static_cast<size_t>(len));
  std::string rec;
  rec.reserve(clen + 96);
  char marker[40];
  std::snprintf(marker, sizeof marker, "* %ld\r\n", get_uptime_());
  rec += marker;
  if (device != nullptr && device->idVendor == kVendorZte) {
    // These modules do not echo: the record carries the command text so the sender can match it.
    rec += have_word ? std::string_view{word} : field(atemp_for_19D2, sizeof atemp_for_19D2 - 1);
    rec += '\r';
  }
  rec.append(chunk == nullptr ? "" : chunk, clen);
  rec += "\r\n";
  rec = support::mask_secrets(rec);
  // One write per record, so a reader of the log never sees two records mixed. A record the file
  // system has no room for is taken out again whole: half a record would be read as an answer.
  struct stat before {};
  const bool sized = ::fstat(log.get(), &before) == 0;
  ssize_t w = support::write_all(log.get(), rec.data(), rec.size());
  const int err = errno;
  if (w >= 0 && static_cast<size_t>(w) < rec.size()) {
    if (sized) (void)::ftruncate(log.get(), before.st_size);
    w = -1;
  }
  log.reset();
  if (have_word) {
    File f{std::fopen(kOverrideFile, "we")};
  }
  if (w < 0) {
    capture_failed(logpath, err != 0 ? err : ENOSPC);
    return -1;
  }
  capture_written(logpath);
  return static_cast<int>(w);
}

MODEMKIT_API void* atcmd_read(void* device) {
  if (run_reader(static_cast<usb_device*>(device)) == ReaderEnd::early_failure) return nullptr;
  pthread_exit(nullptr);
}

MODEMKIT_API int read_atres(at_request* request, int /*unused*/) {
  if (request == nullptr) return -1;
  char path[128];
  log_path(path, sizeof path, ATCMD_LOG_NAME);
  if (access(path, F_OK) != 0) sleep(1);
  File f{std::fopen(path, "re")};
  if (!f) {
    support::log("Open [%s] Failed\n", path);
    return -1;
  }
  const std::string cmd = masked_text(request->cmd, request->cmd_len);
  const bool ussd = contains(cmd, "CUSD=1");
  OutBuf out{request->out, request->out_size};
  std::unique_ptr<char[]> buf{new char[kLineBuf]};
  char* line = buf.get();

  enum class St { seek_marker, first_line, ussd_seek, collect } st = St::seek_marker;
  while (std::fgets(line, static_cast<int>(kLineBuf), f.get()) != nullptr) {
    std::string_view l{line, std::strlen(line)};
    const bool marker = !l.empty() && l[0] == '*';
    switch (st) {
      case St::seek_marker:
      case St::first_line:
        if (marker) {
          long long stamp = 0;
          bool parsed = std::sscanf(line + 1, "%lld", &stamp) == 1;
          st = parsed && request->sent_at <= static_cast<uint64_t>(stamp) ? St::first_line : St::seek_marker;
          break;
        }
        if (st == St::seek_marker) break;
        if (ussd) {
          // The answer to a USSD request is the "CUSD:" line that follows, in this or a later record.
          st = St::ussd_seek;
          break;
        }
        if (contains(l, "> ") || contains(l, cmd)) {
          out.restart();
          out.append(l);
          if (contains(l, "OK") || contains(l, "ERROR")) return out.total();
          st = St::collect;
          break;
        }
        st = St::seek_marker;  // not the answer: its first line is not our echo
        break;
      case St::ussd_seek:
        if (contains(l, "CUSD:")) {
          out.restart();
          out.append(l);
          support::log("USSD_MATCH out");
          return out.total();
        }
        break;
      case St::collect:
        if (marker) break;  // the answer goes on in the next record
        out.append(l);
        if (contains(l, "OK") || contains(l, "ERROR")) return out.total();
        break;
    }
  }
  return st == St::collect ? out.total() : 0;
}

MODEMKIT_API int ATcmd(const char* path, const char* cmd, int len, char* out, int size, int secs, int mode) {
  at_request req = make_request(cmd, len, out, size);
  set_atemp(cmd, len);
  const std::string masked = masked_text(cmd, req.cmd_len);
  int result = -1;
  Fd port{path == nullptr ? -1 : ::open(path, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
  if (!port.ok()) {
    support::log("Open device [%s] Error\n", path == nullptr ? "" : path);
  } else {
    ssize_t w = (cmd == nullptr || len <= 0) ? 0 : write_port(port.get(), cmd, static_cast<size_t>(len));
    port.reset();
    usleep(10000);
    result = static_cast<int>(w);
    if (w > 0 && mode != 2) {
      if (req.out_size > 0) req.out[0] = '\0';
      wait_for_answer(&req, budget_for(secs), mode);
    }
  }
  trace_call(path == nullptr ? "" : path, masked, req);
  return result;
}

MODEMKIT_API int ATcmdcmgs(const char* path, const char* cmd, int len, char* out, int size, int secs,
                           int mode, const char* text) {
  at_request req = make_request(cmd, len, out, size);
  Fd port{path == nullptr ? -1 : ::open(path, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
  if (!port.ok()) {
    support::log("Open device [%s] Error\n", path == nullptr ? "" : path);
    return -1;
  }
  ssize_t w = (cmd == nullptr || len <= 0) ? 0 : write_port(port.get(), cmd, static_cast<size_t>(len));
  usleep(10000);
  if (w > 0 && mode != 2) {
    if (req.out_size > 0) req.out[0] = '\0';
    wait_for_answer(&req, budget_for(secs), mode);
  }
  sleep(1);
  int result = static_cast<int>(w);
  bool prompted = req.out_size > 0 && strnlen(req.out, req.out_size) < req.out_size &&
                  std::strstr(req.out, "T+CMGS=") != nullptr;
  if (prompted) {
    const char* body = text == nullptr ? "" : text;
    size_t blen = std::strlen(body);
    ssize_t tw = write_port(port.get(), body, blen);
    if (tw < 0) support::log(" write T+CMGS sms error ret=%d\n", static_cast<int>(tw));
    static constexpr char kCtrlZ[2] = {0x1A, 0x00};
    ssize_t zw = write_port(port.get(), kCtrlZ, sizeof kCtrlZ);
    if (zw < 0) support::log(" write ctrl_z sms error ret=%d\n", static_cast<int>(zw));
    // The final answer (+CMGS / ERROR) is awaited but not handed to the caller. Its request is stamped
    // now, a second after the prompt, so the prompt's own record does not pass for the answer.
    std::unique_ptr<char[]> final_out{new char[kSmsFinalBuf]};
    final_out[0] = '\0';
    at_request fin = make_request(body, static_cast<int>(blen > 0x7fffffff ? 0x7fffffff : blen),
                                  final_out.get(), static_cast<int>(kSmsFinalBuf));
    if (mode != 2) wait_for_answer(&fin, kSmsFinalBudgetUs, mode);
    result = static_cast<int>(zw);
  }
  return result;
}

MODEMKIT_API int get_at_port(usb_device* device, char* buf, int size) {
  dev_node_t* node = (device != nullptr && device->dev_ops != nullptr) ? device->dev_ops->dev_node : nullptr;
  if (node == nullptr) return -3;
  std::string_view port = field(node->at_port, sizeof node->at_port);
  if (port.empty()) port = field(node->at_port2, sizeof node->at_port2);
  if (port.empty()) port = field(node->aux_port, sizeof node->aux_port);
  if (port.empty()) return -3;
  if (buf != nullptr && size > 0)
    std::snprintf(buf, static_cast<size_t>(size), "%.*s", static_cast<int>(port.size()), port.data());
  return 1;
}

MODEMKIT_API int check_ok(const char* response) {
  return response != nullptr && std::strstr(response, "OK\r") != nullptr ? 1 : 0;
}

MODEMKIT_API int exe_ATcmd(at_init_item* items, const char* path, int count) {
  if (items == nullptr || count <= 0) return count > 0 ? count : 0;
  std::unique_ptr<char[]> resp{new char[ATCMD_CALLER_BUF]};
  for (int i = 0; i < count; ++i) {
    at_init_item& it = items[i];
    if (it.done != 0) continue;
    std::memset(resp.get(), 0, ATCMD_CALLER_BUF);
    size_t n = strnlen(it.cmd, sizeof it.cmd);
    if (ATcmd(path, it.cmd, static_cast<int>(n), resp.get(), ATCMD_CALLER_BUF, 1, 0) == -1) continue;
    support::log("%s [%s] and get result [%s]", "exe_ATcmd", masked_text(it.cmd, n).c_str(), resp.get());
    it.done = it.check != nullptr ? (it.check(resp.get()) == 1 ? 1 : 0) : 1;
  }
  int done = 0;
  for (int i = 0; i < count; ++i) done += items[i].done == 1 ? 1 : 0;
  return count - done;
}
