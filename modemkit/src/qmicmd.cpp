// QMI command channel: the reader thread that appends every QMUX message of the control node to the
// capture log in fixed-size records, the sender that finds its answer there by client and transaction
// id, the trace, and the walk that turns WDS packet-service indications into connection status.
#include "modemkit/qmicmd.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "cmdrunner.h"
#include "kvstore.h"
#include "modemkit/atcmd.h"
#include "modemkit/driver.h"
#include "support/handles.h"
#include "support/log.h"
#include "support/qmux.h"

MODEMKIT_API uint8_t iface_type = 0;
MODEMKIT_API uint16_t packet_service_status_value = 0;
MODEMKIT_API int32_t index_vwan = -1;

namespace {

constexpr const char* kSource = "atcmd";
constexpr long kRotateBytes = 0x1F800;  // the reader rotates the log after this many bytes
constexpr size_t kReadMax = QMICMD_RECORD_DATA - 1;
constexpr int kReadsPerWake = 16;
constexpr long kPollStepUs = 100000;
constexpr long kDefaultBudgetUs = 1900000;
constexpr useconds_t kSettleUs = 100000;  // after the write, before the first look into the log

// Where the error words sit that decide acceptance (see read_qmi_atres).
constexpr size_t kErrorHiAt = 17;
constexpr size_t kErrorLoAt = 18;

constexpr uint16_t kDisconnectedNoReconfig = 0x0001;

using support::Bytes;
using support::Fd;
using support::QmuxView;
using support::tid;

void log_path(char* buf, size_t size) { std::snprintf(buf, size, "%s/%s", ATCMD_LOG_DIR, QMICMD_LOG_NAME); }

uint32_t read_stop_flag() {
  __sync_synchronize();
  uint32_t v = *static_cast<volatile uint32_t*>(&thread_stop);
  __sync_synchronize();
  return v;
}

std::string_view field(const char* f, size_t size) { return {f, strnlen(f, size)}; }

// One record of the capture log, as read back.
struct Record {
  uint8_t data[QMICMD_RECORD_DATA];
  int32_t used;  // clamped to 0..2048: the count in the file is not trusted
  int64_t stamp;
};

bool decode_record(const uint8_t* raw, Record& r) {
  std::memcpy(r.data, raw, QMICMD_RECORD_DATA);
  int32_t used = 0;
  std::memcpy(&used, raw + QMICMD_RECORD_COUNT_AT, sizeof used);
  if (used < 0) used = 0;
  if (used > QMICMD_RECORD_DATA) used = QMICMD_RECORD_DATA;
  r.used = used;
  std::memcpy(&r.stamp, raw + QMICMD_RECORD_STAMP_AT, sizeof r.stamp);
  return true;
}

// Rotates the trace once it reached its cap: the router's /tmp is memory.
void rotate_trace() {
  struct stat st {};
  if (stat(QMICMD_TRACE_PATH, &st) != 0 || st.st_size < QMICMD_TRACE_CAP) return;
  std::rename(QMICMD_TRACE_PATH, QMICMD_TRACE_PATH ".1");
}

struct ReaderState {
  long logged = 0;
  long rotations = 0;
};

void rotate_if_due(ReaderState& st, const char* logpath) {
  if (st.logged <= kRotateBytes) return;
  ++st.rotations;
  // Every third rotation drops the log and its backups, so at most two backups exist at a time.
  if (st.rotations % 3 == 0) _exec_cmd(tid(), kSource, __func__, __LINE__, "rm -rf %s*", logpath);
  backup_log_file(logpath);
  st.logged = 0;
}

// Takes what the node holds now. A read of a QMI node returns one whole message, and each becomes a
// record of its own: two messages in one record would hide the second from the sender, which matches
// a record by the ids at its start. Up to kReadsPerWake reads, so a stop request is seen in a flood.
void take_messages(int fd, ReaderState& st, const char* logpath) {
  uint8_t buf[QMICMD_RECORD_DATA];
  for (int i = 0; i < kReadsPerWake; ++i) {
    rotate_if_due(st, logpath);
    std::memset(buf, 0, sizeof buf);
    ssize_t r = ::read(fd, buf, kReadMax);
    if (r <= 0) break;
    if (r > 1) {
      hexdump(buf, static_cast<int>(r), 1, 99);
      int w = record_qmi_response(buf, static_cast<int>(r), logpath);
      if (w > 0) st.logged += w;
    }
    usleep(200);
  }
}

void* run_reader(usb_device* dev) {
  if (dev == nullptr) {
    support::print("usb device node is null\n");
    return nullptr;
  }
  dev_node_t* node = dev->dev_ops != nullptr ? dev->dev_ops->dev_node : nullptr;
  if (node == nullptr) {
    support::print("No device information\n");
    return nullptr;
  }
  const std::string_view names[3] = {field(node->ctrl_node, sizeof node->ctrl_node),
                                     field(node->ctrl_node2, sizeof node->ctrl_node2),
                                     field(node->ctrl_node3, sizeof node->ctrl_node3)};
  Fd nodes[3];
  for (int i = 0; i < 3; ++i) {
    if (names[i].empty()) continue;
    std::string path = "/dev/" + std::string(names[i]);
    nodes[i] = Fd{open_port(path.c_str(), (i == 0 ? O_RDONLY : O_RDWR) | O_NONBLOCK)};
    if (i == 0)
      support::log("open qmi node1 =%s\n", path.c_str());
    else if (i == 1)
      support::log("open qmi node2 =%s\n", path.c_str());
    else
      support::log("open qmi node3=%s\n", path.c_str());
  }
  if (!nodes[0].ok() && !nodes[1].ok() && !nodes[2].ok()) {
    support::print("No device is opened.\n");
    return nullptr;
  }
  Fd ep{epoll_create(4)};
  if (!ep.ok()) {
    std::perror("epoll_create");
    return nullptr;
  }
  // Only the first node is read; the others are held open as the modem's other clients expect.
  if (nodes[0].ok()) {
    struct epoll_event ev {};
    add_event(nodes[0].get(), &ev, ep.get());
  }
  char logpath[128];
  log_path(logpath, sizeof logpath);
  _exec_cmd(tid(), kSource, __func__, __LINE__, "touch %s", logpath);
  usleep(200000);

  ReaderState st;
  for (;;) {
    struct epoll_event events[4];
    int n = epoll_wait(ep.get(), events, 4, -1);
    if (n < 0 && errno == EINTR) continue;
    for (int i = 0; i < n; ++i) {
      uint32_t e = events[i].events;
      if ((e & EPOLLIN) != 0 && (e & (EPOLLERR | EPOLLHUP)) == 0 && events[i].data.fd == nodes[0].get())
        take_messages(events[i].data.fd, st, logpath);
    }
    usleep(500);
    uint32_t stop = read_stop_flag();
    if (stop == 1) {
      support::log("----qmicmd_read thread_stop=%d----\n", static_cast<int>(stop));
      break;
    }
  }
  return nullptr;
}

// Walks the TLVs of one packet-service-status message.
void take_status_tlvs(Bytes tlvs, int store) {
  support::TlvWalk walk{tlvs};
  for (support::Tlv t; walk.next(t);) {
    const Bytes& value = t.value;
    if (t.type == 0x01 && value.size() > 0) {
      // At most the two bytes of the value that are there.
      uint16_t v = 0;
      uint8_t lo = 0, hi = 0;
      value.u8(0, lo);
      if (value.u8(1, hi))
        v = static_cast<uint16_t>(lo | hi << 8);
      else
        v = lo;
      packet_service_status_value = v;
      if (v == kDisconnectedNoReconfig && index_vwan == -1) {
        const int32_t down = 3;
        write_csman(store, QMICMD_KEY_WAN_STATE, &down, sizeof down, CSM_KIND_RAW);
        write_csman(store, QMICMD_KEY_CELL_STATE, &down, sizeof down, CSM_KIND_RAW);
      }
    }
  }
}

// Where the log ended when a request was sent: its answer can only come after that.
// The log as it was when a request was sent: its answer can only come after that. The file is held
// open for the whole wait, so an answer appended just before the reader moves the log aside is still
// read from it.
struct LogMark {
  Fd fd;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t end = 0;
};

void mark_log(LogMark& m) {
  char path[128];
  log_path(path, sizeof path);
  m.fd.reset(::open(path, O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!m.fd.ok() || fstat(m.fd.get(), &st) != 0) {
    m.fd.reset();
    return;
  }
  m.dev = st.st_dev;
  m.ino = st.st_ino;
  m.end = st.st_size - st.st_size % QMICMD_RECORD_SIZE;
}

enum { kNoMatch = -2 };

// The first record of `fd` from `at` on that answers `request`: 1 accepted, 0 rejected (both copied),
// kNoMatch when none. Whole records only: one still being appended is taken on the next look.
int scan_records(int fd, off_t at, qmi_request* request) {
  // By the client id and the transaction id's first byte (all of it for the control service), 0 for
  // either when the request is too short to hold it.
  const QmuxView req{Bytes{request->req, request->req_len}};
  const uint8_t want_client = req.client();
  const uint8_t want_txn = req.txn_first_byte();
  static thread_local uint8_t raw[QMICMD_RECORD_SIZE];
  static thread_local Record rec;
  for (;; at += static_cast<off_t>(sizeof raw)) {
    ssize_t got = 0;
    while (got < static_cast<ssize_t>(sizeof raw)) {
      ssize_t r = ::pread(fd, raw + got, sizeof raw - static_cast<size_t>(got), at + got);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += r;
    }
    if (got < static_cast<ssize_t>(sizeof raw)) return kNoMatch;
    decode_record(raw, rec);
    if (rec.stamp < static_cast<int64_t>(request->sent_at)) continue;
    hexdump(rec.data, rec.used, 3, static_cast<long>(request->sent_at));
    const QmuxView answer{Bytes{rec.data, sizeof rec.data}};
    if (answer.client() != want_client || answer.txn_first_byte() != want_txn) continue;
    if (request->out != nullptr && request->out_size > 0) {
      size_t k = static_cast<size_t>(rec.used) < request->out_size ? static_cast<size_t>(rec.used)
                                                                   : request->out_size;
      std::memcpy(request->out, rec.data, k);
    }
    // For a service other than control these are the high byte of the result and the low byte of the
    // error; for control the two bytes of the error. Either way error 0 (none) and 26 (no effect) pass.
    unsigned sum = static_cast<unsigned>(answer.bytes().byte_or_0(kErrorHiAt)) + answer.bytes().byte_or_0(kErrorLoAt);
    return (sum == 0 || sum == 26) ? 1 : 0;
  }
}

// One look for the answer to `request`: in the marked file after its mark, then, when the reader has
// moved it aside since, in the file that now holds the log, from its start. Without a mark, the whole
// log.
int find_answer(qmi_request* request, const LogMark* from) {
  if (request == nullptr) return -1;
  char path[128];
  log_path(path, sizeof path);
  if (access(path, F_OK) != 0 && (from == nullptr || !from->fd.ok())) sleep(1);
  Fd log{::open(path, O_RDONLY | O_CLOEXEC)};
  if (!log.ok() && (from == nullptr || !from->fd.ok())) {
    support::log("Open [%s] Failed\n", path);
    return -1;
  }
  hexdump(request->req, static_cast<int>(request->req_len), 2, static_cast<long>(request->sent_at));
  bool current_is_marked = false;
  if (from != nullptr && from->fd.ok()) {
    int r = scan_records(from->fd.get(), from->end, request);
    if (r != kNoMatch) return r;
    struct stat st {};
    current_is_marked =
        log.ok() && fstat(log.get(), &st) == 0 && st.st_dev == from->dev && st.st_ino == from->ino;
  }
  if (!log.ok() || current_is_marked) return 0;
  int r = scan_records(log.get(), 0, request);
  return r == kNoMatch ? 0 : r;
}

}  // namespace

MODEMKIT_API int record_qmi_response(const void* bytes, int len, const char* path) {
  if (path == nullptr) return -1;
  Fd log{::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666)};
  if (!log.ok()) {
    support::print("Open File [%s] Error\n", path);
    return -1;
  }
  uint8_t rec[QMICMD_RECORD_SIZE];
  std::memset(rec, 0, sizeof rec);
  int32_t used = (bytes == nullptr || len <= 0) ? 0 : (len > QMICMD_RECORD_DATA ? QMICMD_RECORD_DATA : len);
  if (used > 0) std::memcpy(rec, bytes, static_cast<size_t>(used));
  std::memcpy(rec + QMICMD_RECORD_COUNT_AT, &used, sizeof used);
  int64_t stamp = get_uptime_();
  std::memcpy(rec + QMICMD_RECORD_STAMP_AT, &stamp, sizeof stamp);
  // One write per record: a reader of the log never sees half of one.
  ssize_t w = ::write(log.get(), rec, sizeof rec);
  if (log.close() != 0 || w != static_cast<ssize_t>(sizeof rec)) return -1;
  return static_cast<int>(w);
}

MODEMKIT_API int hexdump(const void* bytes, int len, int option, long time) {
  rotate_trace();
  FILE* f = std::fopen(QMICMD_TRACE_PATH, "ae");
  if (f == nullptr) return -1;
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  int n = (p == nullptr || len < 0) ? 0 : len;
  std::fprintf(f, "\r\n========= Buffer lens:[%d] ==option=[%d]==time=%ld=====\n", len, option, time);
  for (int line = 0; line < n; line += 16) {
    int k = n - line < 16 ? n - line : 16;
    char text[17];
    std::fprintf(f, "  %04hx ", static_cast<unsigned short>(line));
    for (int i = 0; i < k; ++i) {
      uint8_t c = p[line + i];
      std::fprintf(f, " %02hhx", c);
      text[i] = (c >= 0x20 && c <= 0x7E) ? static_cast<char>(c) : '.';
    }
    text[k] = '\0';
    for (int i = k; i < 16; ++i) std::fputs("   ", f);
    std::fprintf(f, "  %s\r\n", text);
  }
  return std::fclose(f);
}

MODEMKIT_API int read_qmi_atres(qmi_request* request, int /*unused*/) {
  return find_answer(request, nullptr);
}

MODEMKIT_API int QMIcmd(const char* path, const void* request, int len, void* out, int size, int secs,
                        int mode) {
  qmi_request req{};
  req.sent_at = static_cast<uint64_t>(get_uptime_());
  req.out = static_cast<uint8_t*>(out);
  uint32_t cap = size <= 0 ? 0u : static_cast<uint32_t>(size);
  req.out_size = out == nullptr ? 0u : (cap > QMICMD_RECORD_DATA ? QMICMD_RECORD_DATA : cap);
  req.req = static_cast<const uint8_t*>(request);
  req.req_len = (request == nullptr || len < 0) ? 0u : static_cast<uint32_t>(len);

  // An answer already in the log before the request was written is not this request's, even when its
  // ids and stamp fit (a program run again within the same second starts its counters afresh).
  LogMark mark;
  mark_log(mark);
  Fd node{path == nullptr ? -1 : ::open(path, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
  if (!node.ok()) {
    support::log("Open device [%s] Error\n", path == nullptr ? "" : path);
    return -1;
  }
  ssize_t w = req.req_len == 0 ? 0 : support::write_all(node.get(), req.req, req.req_len);
  node.reset();
  usleep(kSettleUs);
  if (w <= 0 || mode == 2) return static_cast<int>(w);

  long budget = secs >= 1 ? secs * 1000000L - kPollStepUs : kDefaultBudgetUs;
  int result = 0;
  for (;;) {
    result = find_answer(&req, &mark);
    if (result == 1 && mode == 0) break;
    if (budget <= kPollStepUs) break;
    budget -= kPollStepUs;
    usleep(kPollStepUs);
  }
  return result;
}

MODEMKIT_API void* qmicmd_read(void* device) { return run_reader(static_cast<usb_device*>(device)); }

MODEMKIT_API void parse_qmi_message(const void* bytes, int count) {
  Bytes all{static_cast<const uint8_t*>(bytes), count < 0 ? 0u : static_cast<size_t>(count)};
  size_t at = 0;
  while (at < all.size()) {
    uint8_t b = 0;
    all.u8(at, b);
    iface_type = b;
    if (b != 0x01) {
      ++at;
      continue;
    }
    if (!all.has(at + support::kQmuxLengthAt, 2)) break;
    // The message as far as it is there: a length past the end is cut to what was received.
    const QmuxView msg{all.sub(at, all.size())};
    const uint16_t length = msg.length();
    if (length >= support::kQmuxHeaderAfterInterface && (msg.flags() & support::kQmuxFromModem) != 0 &&
        msg.service() == support::kQmiWds) {
      Bytes sdu = msg.sdu();
      parse_qmi_wds_sdu(sdu.data(), static_cast<int>(sdu.size()));
    }
    // Next message after this one; bytes inside it are never taken for a message of their own.
    at += 1 + (length > 2 ? static_cast<size_t>(length) : 2);
  }
}

MODEMKIT_API void parse_qmi_wds_sdu(const void* sdu, int len) {
  Bytes s{static_cast<const uint8_t*>(sdu), len < 0 ? 0u : static_cast<size_t>(len)};
  uint8_t flags = 0;
  if (!s.u8(0, flags) || flags != support::kQmiServiceIndication) return;
  Bytes rest = s.sub(3, s.size());
  parsing_indication_wds_srvc_msg(rest.data(), static_cast<int>(rest.size()));
}

MODEMKIT_API int parsing_indication_wds_srvc_msg(const void* message, int len) {
  int store = open_csman(nullptr, 0);
  if (store < 0) {
    support::log("Open csman fail!");
    return -1;
  }
  Bytes all{static_cast<const uint8_t*>(message), len < 0 ? 0u : static_cast<size_t>(len)};
  for (size_t at = 0; all.has(at, 4);) {
    uint16_t id = 0, length = 0;
    all.u16(at, id);
    all.u16(at + 2, length);
    if (id == support::kQmiWdsPacketServiceStatus) take_status_tlvs(all.sub(at + 4, length), store);
    at += 4 + static_cast<size_t>(length);
  }
  close_csman(store);
  return 0;
}
