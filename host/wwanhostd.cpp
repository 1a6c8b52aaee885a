// wwanhostd: the cellular host daemon. It finds the USB modem, loads the plug-in of its family, brings
// the modem up (drivers and ports, AT reader, SIM switch and check, start-up, APN and PDN, GNSS), then
// polls the serving network and publishes it to the configuration store, until SIGTERM.
//
// One Daemon object owns everything the daemon keeps: the stop request, the wake pipe, the ports the
// stop pokes, the command pipe, the periodic tasks (see Daemon::tasks_: the modem task and the
// device-handler command task; a further service adds a row there) and the modem they drive. Signals
// are taken by a thread of their own, which stops the readers at once and wakes the main loop.
//
// The modem's long calls (bring-up and polls run the plug-in's AT dialogues, each answer waited for up
// to the AT wait) run on a worker thread while the main thread waits for it. A stop does not wait for
// such a call to end: after a short grace the daemon stops the readers, unloads the drivers and ends
// the process with the call still under way (see Daemon::leave_work_behind).
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hostcore.h"
#include "kvstore.h"
#include "modemkit/atcmd.h"
#include "modemkit/bandinfo.h"
#include "modemkit/cellular_info.h"
#include "modemkit/devfifo.h"
#include "modemkit/driver.h"
#include "modemkit/qmicmd.h"
#include "modemkit/records.h"
#include "qmifollow.h"
#include "support/handles.h"
#include "support/log.h"
#include "support/router_guard.h"

namespace {

using Clock = std::chrono::steady_clock;
using wwanhost::Options;

constexpr const char *kUsbDevices = "/sys/bus/usb/devices";
constexpr int kStatusGroup = 11;  // serving-network status the web interface shows
constexpr unsigned kSinrKey = 0x801E2BE0;  // the status group's SINR of the modem, in dB
constexpr int kSilentPollsToRestart = 3;
constexpr auto kReaderJoinBudget = std::chrono::milliseconds(1500);
// How long a stop lets a bring-up or poll under way run on before it leaves it behind. Most calls end
// within this once the readers have stopped; a call waiting for an answer that will not come does not.
constexpr auto kStopGrace = std::chrono::milliseconds(500);

// Where the daemon's own lines go: the standard error it was started with (kept aside when the
// library's prints are sent to syslog), and with --once only trouble and the result.
int g_err_fd = 2;
int g_out_fd = 1;
bool g_only_trouble = false;

void write_line(int fd, const char *prefix, const char *line) {
  std::string text = std::string(prefix) + line + "\n";
  (void)!::write(fd, text.data(), text.size());
}

__attribute__((format(printf, 2, 3))) void say(int priority, const char *fmt, ...) {
  char line[512];
  va_list ap;
  va_start(ap, fmt);
  support::vformat(line, sizeof line, fmt, ap);
  va_end(ap);
  // The plug-ins open syslog under identifiers of their own; every daemon line says whose it is.
  syslog(LOG_USER | priority, "wwanhostd: %s", line);
  if (!g_only_trouble || priority <= LOG_WARNING) write_line(g_err_fd, "wwanhostd: ", line);
}

// The result of a --once run, on standard output.
__attribute__((format(printf, 1, 2))) void result(const char *fmt, ...) {
  char line[512];
  va_list ap;
  va_start(ap, fmt);
  support::vformat(line, sizeof line, fmt, ap);
  va_end(ap);
  write_line(g_out_fd, "", line);
}

// What the cellular library and the plug-ins print on standard output ("Into load_driver", "Dump
// Dev Attribute ...") and what the commands they run print: lines for syslog, not for the person who
// started the daemon. Standard output and error become a pipe; this thread hands each line to syslog.
class OutputToSyslog {
 public:
  bool start() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    g_out_fd = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
    g_err_fd = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (g_out_fd < 0 || g_err_fd < 0) return false;
    std::fflush(stdout);
    // The ends on 1 and 2 are inherited by the commands the library runs; the pipe's own copy is not.
    if (::dup2(fds[1], 1) < 0 || ::dup2(fds[1], 2) < 0) return false;
    ::close(fds[1]);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    read_end_ = fds[0];
    thread_ = std::thread([this] { pump(); });
    return true;
  }
  // Sends what is still buffered, then waits until every line written so far is in syslog.
  void finish() {
    if (!thread_.joinable()) return;
    std::fflush(stdout);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, 1);
    ::dup2(null, 2);
    if (null >= 0) ::close(null);
    // A command the library started in the background may keep a write end open: wait a moment only.
    for (int i = 0; i < 50 && !done_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (done_) thread_.join(); else thread_.detach();
  }

 private:
  void pump() {
    std::string pending;
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(read_end_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      pending.append(buf, static_cast<size_t>(n));
      for (size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1))
        if (nl > 0) syslog(LOG_USER | LOG_DEBUG, "wwanhostd: output: %.*s", static_cast<int>(nl), pending.data());
    }
    if (!pending.empty()) syslog(LOG_USER | LOG_DEBUG, "wwanhostd: output: %s", pending.c_str());
    done_ = true;
  }
  int read_end_ = -1;
  std::thread thread_;
  std::atomic<bool> done_{false};
};

void set_reader_stop(uint32_t v) {
  __sync_synchronize();
  *static_cast<volatile uint32_t *>(&thread_stop) = v;
  __sync_synchronize();
}

// The readers only look at the stop flag after the next input on their ports, and a port may stay
// silent (GNSS off, a hung module). A lone line end is put into the port's input, which the reader
// reads before it looks at the flag (the NMEA reader does not record a single byte). Where the host may
// not do that (no CAP_SYS_ADMIN), a short command on the AT port makes the modem echo instead.
bool inject_line_end(const std::string &path) {
  support::Fd fd{::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)};
  if (!fd.ok()) return false;
  const char nl = '\n';
  return ::ioctl(fd.get(), TIOCSTI, &nl) == 0;
}

void poke_at_port(const std::string &path) {
  if (path.empty() || inject_line_end(path)) return;
  support::Fd fd{::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)};
  if (!fd.ok()) return;
  ssize_t w = ::write(fd.get(), "AT\r", 3);
  (void)w;
}

void poke_gnss_port(const std::string &path) {
  if (!path.empty()) inject_line_end(path);
}

// The QMI node is no terminal: a control-service request without effect (get version info) makes the
// modem answer, and the answer wakes the QMI reader.
void poke_qmi_node(const std::string &path) {
  if (path.empty()) return;
  support::Fd fd{::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)};
  if (!fd.ok()) return;
  static constexpr uint8_t kVersionInfo[12] = {0x01, 0x0B, 0x00, 0x00, 0x00, 0x00,
                                               0x00, 0xFF, 0x21, 0x00, 0x00, 0x00};
  ssize_t w = ::write(fd.get(), kVersionInfo, sizeof kVersionInfo);
  (void)w;
}

// What the signal thread, the main thread and the worker share: the stop request, the ports the stop
// pokes, the wake pipe of the main loop and the hand-over of a worker's call.
class Control {
 public:
  bool open() { return wake_.open(O_NONBLOCK); }
  int wake_fd() const { return wake_.read.get(); }
  bool stopping() const { return stop_.load(); }

  // From the signal thread: stop the readers at once, then wake whoever waits.
  void request_stop() {
    stop_ = true;
    set_reader_stop(1);
    poke_readers();
    ssize_t w = ::write(wake_.write.get(), "x", 1);
    (void)w;
    std::lock_guard<std::mutex> l(call_mutex_);
    call_cv_.notify_all();
  }

  // The ports the stop pokes; set once the modem has its ports.
  void set_wake_ports(const std::string &at, const std::string &gnss) {
    std::lock_guard<std::mutex> l(wake_mutex_);
    wake_at_ = at;
    wake_gnss_ = gnss;
  }
  void set_wake_qmi(const std::string &node) {
    std::lock_guard<std::mutex> l(wake_mutex_);
    wake_qmi_ = node;
  }
  void poke_readers() {
    std::lock_guard<std::mutex> l(wake_mutex_);
    poke_at_port(wake_at_);
    poke_gnss_port(wake_gnss_);
    poke_qmi_node(wake_qmi_);
  }

  // Runs `work` on a worker thread and waits until it ends, or, once a stop is requested, until the
  // stop's grace has passed. True when the work ended; false when it is still under way and has been
  // left to its thread (which then owns everything it touches until the process ends).
  bool run_call(std::function<void()> work) {
    auto state = std::make_shared<CallState>();
    std::thread worker;
    try {
      worker = std::thread([this, state, work = std::move(work)] {
        work();
        std::lock_guard<std::mutex> l(call_mutex_);
        state->done = true;
        call_cv_.notify_all();
      });
    } catch (const std::system_error &e) {
      say(LOG_ERR, "cannot start a worker: %s", e.what());
      return true;  // nothing runs, nothing is left behind
    }
    std::unique_lock<std::mutex> l(call_mutex_);
    call_cv_.wait(l, [&] { return state->done || stopping(); });
    if (!state->done) call_cv_.wait_for(l, kStopGrace, [&] { return state->done; });
    const bool done = state->done;
    l.unlock();
    if (done)
      worker.join();
    else
      worker.detach();
    return done;
  }

 private:
  struct CallState {
    bool done = false;
  };

  std::atomic<bool> stop_{false};
  support::Pipe wake_;
  std::mutex wake_mutex_;
  std::string wake_at_;
  std::string wake_gnss_;
  std::string wake_qmi_;
  // The Control outlives every worker: the daemon never returns while one is under way (it ends the
  // process instead), so a worker may always lock this.
  std::mutex call_mutex_;
  std::condition_variable call_cv_;
};

// Slot types of the operations table, as each slot is called.
using dev_fn = int (*)(usb_device *);
using void_fn = int (*)(void);
using pdn_fn = int (*)(usb_device *, int, long, long, long, long, long, long);
using ser_fn = int (*)(cellular_info_t *, usb_device *, int);
using thread_fn = void *(*)(void *);

// How the bring-up calls a row's slot.
enum class Call {
  device,   // int slot(usb_device *), logged whether provided or not
  no_args,  // int slot(void), logged when provided
  pdn,      // the PDN action: the device, 0 and six zero values
  readers,  // not a call: the host starts the AT reader, with this slot the NMEA reader, and the QMI
            // reader for a modem with a QMI node
};

struct BringUpStep {
  int slot;
  const char *name;
  Call call;
};

// The bring-up, in the order the plug-ins expect it. A step is skipped once a stop is requested.
constexpr BringUpStep kBringUp[] = {
    {CELL_OP_LOAD_DEVICE_DRIVER, "load_device_driver", Call::device},
    {CELL_OP_NMEA_READ, "readers", Call::readers},
    {CELL_OP_INIT_SIM_SWITCH, "init_sim_switch", Call::device},
    {CELL_OP_INIT_SIM_CHECKING, "init_sim_checking", Call::device},
    {CELL_OP_INIT_MODEM_START, "init_modem_start", Call::device},
    {CELL_OP_INIT_APN_PROFILE_ACTION, "init_apn_profile_action", Call::no_args},
    {CELL_OP_INIT_PDN_ACTION, "init_pdn_action", Call::pdn},
    {CELL_OP_INIT_GNSS_START, "init_gnss_start", Call::device},
};

// One modem driven through its plug-in, from bring-up to shut-down. bring_up and poll run on a worker;
// everything else on the main thread.
class Modem {
 public:
  Modem(const wwanhost::Candidate &c, const Options &o, Control &ctl) : cand_(c), opts_(o), ctl_(ctl) {}
  ~Modem() { shut_down(); }
  Modem(const Modem &) = delete;
  Modem &operator=(const Modem &) = delete;

  bool bring_up();
  void poll();
  bool present() const {
    struct stat st {};
    return ::stat((std::string(kUsbDevices) + "/" + cand_.name).c_str(), &st) == 0;
  }
  void shut_down();
  // The stop while a call of this modem is still under way on its worker (see Daemon::leave_work_behind).
  void stop_with_call_under_way();
  const std::string &name() const { return cand_.name; }
  bool silent() const { return silent_polls_ >= kSilentPollsToRestart; }
  usb_device *device() { return &dev_; }

 private:
  cell_op_fn slot(int n) const {
    if (dev_.dev_ops == nullptr || dev_.dev_ops->cell_ops == nullptr) return nullptr;
    return dev_.dev_ops->cell_ops->slot[n];
  }
  bool load_plugin();
  bool start_readers();
  void start_qmi_reader();
  void run_step(const BringUpStep &s);
  // Calls a slot that takes the device; an empty slot is an operation not provided.
  void call_dev_slot(int n, const char *what) {
    if (cell_op_fn f = slot(n)) {
      int r = reinterpret_cast<dev_fn>(f)(&dev_);
      say(LOG_DEBUG, "%s (slot %d): %d", what, n, r);
    } else {
      say(LOG_DEBUG, "%s (slot %d): not provided", what, n);
    }
  }
  bool answers();
  void start_thread(pthread_t &t, bool &running, thread_fn fn, const char *what);
  void join_thread(pthread_t &t, bool &running, const char *what);
  void join_readers();
  void remove_drivers();
  void forget_unmeasured_sinr() const;

  wwanhost::Candidate cand_;
  const Options &opts_;
  Control &ctl_;
  usb_device dev_{};
  void *handle_ = nullptr;
  std::atomic<bool> loaded_{false};  // slot 0 has been called: slot 7 is owed
  // The readers are started by the bring-up (a worker) and joined by the main thread, possibly while
  // that bring-up is still under way: the mutex orders the two.
  std::mutex readers_mutex_;
  bool readers_closed_ = false;  // joined for good: no reader starts any more
  pthread_t at_thread_{};
  bool at_running_ = false;
  pthread_t nmea_thread_{};
  bool nmea_running_ = false;
  pthread_t qmi_thread_{};
  bool qmi_running_ = false;
  std::unique_ptr<wwanhost::QmiFollower> qmi_follow_;
  bool reader_stuck_ = false;  // a reader did not end: the plug-in must stay mapped
  // The plug-in has a query that measures the SINR (get_sinr_band_info). Without one the record's SINR
  // is never written by the poll and its 0 is no reading.
  bool measures_sinr_ = false;
  std::unique_ptr<cellular_info_t> record_ = std::make_unique<cellular_info_t>();
  int silent_polls_ = 0;
};

void Modem::start_thread(pthread_t &t, bool &running, thread_fn fn, const char *what) {
  int e = pthread_create(&t, nullptr, fn, &dev_);
  if (e != 0) {
    say(LOG_ERR, "cannot start the %s reader: %s", what, std::strerror(e));
    return;
  }
  running = true;
}

void Modem::join_thread(pthread_t &t, bool &running, const char *what) {
  if (!running) return;
  auto deadline = Clock::now() + kReaderJoinBudget;
  for (;;) {
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    ts.tv_nsec += 50 * 1000 * 1000;
    if (ts.tv_nsec >= 1000000000L) {
      ts.tv_sec += 1;
      ts.tv_nsec -= 1000000000L;
    }
    if (pthread_timedjoin_np(t, nullptr, &ts) == 0) break;
    if (Clock::now() >= deadline) {
      // Its wait has no time-out and its port stays silent: end it where it waits.
      say(LOG_WARNING, "the %s reader did not end; cancelling it", what);
      pthread_cancel(t);
      pthread_join(t, nullptr);
      reader_stuck_ = true;
      break;
    }
    ctl_.poke_readers();
  }
  running = false;
}

bool Modem::load_plugin() {
  const std::string path = wwanhost::plugin_dir(opts_) + "/" + cand_.plugin + ".so";
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    say(LOG_ERR, "cannot load %s: %s", path.c_str(), dlerror());
    return false;
  }
  auto module_init = reinterpret_cast<int (*)(usb_device *)>(dlsym(handle_, "module_init"));
  if (module_init == nullptr) {
    say(LOG_ERR, "%s has no module_init", path.c_str());
    return false;
  }
  int r = module_init(&dev_);
  say(LOG_DEBUG, "module_init: %d", r);
  if (dev_.dev_ops == nullptr || dev_.dev_ops->cell_ops == nullptr) {
    say(LOG_ERR, "%s left the device without its operations", cand_.plugin.c_str());
    return false;
  }
  measures_sinr_ = dlsym(handle_, "get_sinr_band_info") != nullptr;
  return true;
}

// 0 dB is a real SINR, so the SINR key of a modem whose plug-in cannot measure one is left unset rather
// than holding the record's untouched 0: the readers (metrics file, modemstatus) then show no SINR. The
// status group writes the key with every other field; it is cleared right after, in the same poll (a
// reader that looks between the two writes sees that 0 for the moment: the group is not one transaction).
void Modem::forget_unmeasured_sinr() const {
  if (measures_sinr_) return;
  const int h = open_csman(nullptr, 0);
  if (h < 0) return;
  if (write_csman(h, kSinrKey, nullptr, 0, CSM_KIND_CLEAR) < 0)
    say(LOG_WARNING, "cannot clear the SINR key the modem does not measure");
  close_csman(h);
}

// The AT reader, and the NMEA reader when the plug-in has one and the modem a GNSS port. False when the
// modem has no AT port.
bool Modem::start_readers() {
  char at[64] = {};
  if (get_at_port(&dev_, at, sizeof at) != 1) {
    say(LOG_ERR, "modem %s has no AT port", dev_.name);
    return false;
  }
  const dev_node_t *node = dev_.dev_ops->dev_node;
  std::string gnss;
  if (node != nullptr) gnss.assign(node->gnss_port, strnlen(node->gnss_port, sizeof node->gnss_port));
  cell_op_fn nmea = slot(CELL_OP_NMEA_READ);
  ctl_.set_wake_ports(at, nmea != nullptr ? gnss : std::string());
  std::lock_guard<std::mutex> l(readers_mutex_);
  if (ctl_.stopping() || readers_closed_) return false;
  start_thread(at_thread_, at_running_, &atcmd_read, "AT");
  if (nmea != nullptr && !gnss.empty())
    start_thread(nmea_thread_, nmea_running_, reinterpret_cast<thread_fn>(nmea), "NMEA");
  start_qmi_reader();
  return true;
}

// The QMI reader records what the modem's QMI node gives; the follower hands each record to
// parse_qmi_message. Nothing for a modem without a QMI node.
void Modem::start_qmi_reader() {
  const dev_node_t *node = dev_.dev_ops->dev_node;
  if (node == nullptr) return;
  std::string ctrl(node->ctrl_node, strnlen(node->ctrl_node, sizeof node->ctrl_node));
  if (ctrl.empty()) return;
  const std::string path = "/dev/" + ctrl;
  if (::access(path.c_str(), F_OK) != 0) {
    say(LOG_DEBUG, "modem %s: no QMI node %s", dev_.name, path.c_str());
    return;
  }
  ctl_.set_wake_qmi(path);
  start_thread(qmi_thread_, qmi_running_, &qmicmd_read, "QMI");
  if (!qmi_running_) return;
  qmi_follow_ = std::make_unique<wwanhost::QmiFollower>(std::string(ATCMD_LOG_DIR "/") + QMICMD_LOG_NAME);
  if (!qmi_follow_->start()) say(LOG_ERR, "cannot follow the QMI capture log");
}

void Modem::run_step(const BringUpStep &s) {
  switch (s.call) {
    case Call::device:
      if (s.slot == CELL_OP_LOAD_DEVICE_DRIVER) loaded_ = slot(s.slot) != nullptr;
      call_dev_slot(s.slot, s.name);
      break;
    case Call::no_args:
      if (cell_op_fn f = slot(s.slot))
        say(LOG_DEBUG, "%s (slot %d): %d", s.name, s.slot, reinterpret_cast<void_fn>(f)());
      break;
    case Call::pdn:
      if (cell_op_fn f = slot(s.slot))
        say(LOG_DEBUG, "%s (slot %d): %d", s.name, s.slot,
            reinterpret_cast<pdn_fn>(f)(&dev_, 0, 0, 0, 0, 0, 0, 0));
      break;
    case Call::readers:
      break;  // run_step is not asked for it; bring_up starts the readers itself
  }
}

bool Modem::bring_up() {
  // Identity of the device from sysfs.
  std::snprintf(dev_.name, sizeof dev_.name, "%s", cand_.name.c_str());
  for (const char *attr : {"idVendor", "idProduct", "bcdDevice", "bConfigurationValue", "devnum",
                           "bNumConfigurations", "bNumInterfaces", "bDeviceClass", "speed"})
    if (get_file_info(dev_.name, attr, &dev_) != 1) say(LOG_DEBUG, "%s: no %s", dev_.name, attr);
  parse_usb_location(dev_.name, &dev_);
  say(LOG_INFO, "modem %s %04X:%04X: plug-in %s", dev_.name, dev_.idVendor, dev_.idProduct,
      cand_.plugin.c_str());
  if (!load_plugin()) return false;

  set_reader_stop(0);
  for (const BringUpStep &s : kBringUp) {
    if (ctl_.stopping()) return false;
    if (s.call == Call::readers) {
      if (!start_readers()) return false;
    } else {
      run_step(s);
    }
  }
  // The status group publishes the IMSI key from the host's record too: it must carry what the plug-in
  // read, or each poll would blank the key the start-up published.
  if (auto *own = static_cast<const cellular_info_t *>(dlsym(handle_, "cellular_info")))
    std::snprintf(record_->key_801e5301_copy, sizeof record_->key_801e5301_copy, "%.*s",
                  static_cast<int>(sizeof own->imsi - 1), own->imsi);
  return !ctl_.stopping();
}

bool Modem::answers() {
  char at[64] = {};
  if (get_at_port(&dev_, at, sizeof at) != 1) return false;
  static char out[4096];
  out[0] = '\0';
  ATcmd(at, "AT\r", sizeof "AT\r", out, sizeof out, opts_.at_wait_seconds, 0);
  return std::strstr(out, "OK") != nullptr;
}

void Modem::poll() {
  cell_op_fn f = slot(CELL_OP_GET_SER_INFO);
  if (f == nullptr || ctl_.stopping()) return;
  if (!answers()) {
    ++silent_polls_;
    say(LOG_WARNING, "modem %s does not answer (%d)", dev_.name, silent_polls_);
    return;
  }
  silent_polls_ = 0;
  // The status group's write puts back a setting it carries (0x001E7DA0) and the queries read the
  // module's model from the record they fill: refresh the record with the group's read half first, or
  // each poll would overwrite that setting with 0 and the queries would not know the model.
  if (get_modem_init_para(MODEM_PARA_STORE, 0, record_.get(), kStatusGroup) != 0)
    say(LOG_WARNING, "cannot read the modem status group: no configuration store");
  reinterpret_cast<ser_fn>(f)(record_.get(), &dev_, opts_.at_wait_seconds);
  if (ctl_.stopping()) return;
  if (get_modem_init_para(MODEM_PARA_STORE, 1, record_.get(), kStatusGroup) != 0) {
    say(LOG_WARNING, "cannot publish the modem status: no configuration store");
  } else {
    forget_unmeasured_sinr();
    say(LOG_DEBUG, "published: %.31s %.31s %.31s csq %u", record_->operator_name, record_->service_name,
        record_->band_name, record_->csq);
  }
  if (opts_.once) {
    std::string network;
    for (const char *part : {record_->operator_name, record_->service_name, record_->band_name})
      if (part[0] != '\0') network += (network.empty() ? "" : " ") + std::string(part, strnlen(part, 31));
    result("modem %s %04X:%04X (%s): %s, csq %u", dev_.name, dev_.idVendor, dev_.idProduct, cand_.plugin.c_str(),
           network.empty() ? "no network" : network.c_str(), record_->csq);
  }
}

void Modem::join_readers() {
  std::lock_guard<std::mutex> l(readers_mutex_);
  readers_closed_ = true;
  set_reader_stop(1);
  join_thread(at_thread_, at_running_, "AT");
  join_thread(nmea_thread_, nmea_running_, "NMEA");
  join_thread(qmi_thread_, qmi_running_, "QMI");
  if (qmi_follow_) qmi_follow_->stop();
  ctl_.set_wake_ports({}, {});
  ctl_.set_wake_qmi({});
}

void Modem::remove_drivers() {
  if (loaded_.exchange(false)) call_dev_slot(CELL_OP_REMOVE_DEVICE_DRIVER, "remove_device_driver");
}

void Modem::shut_down() {
  if (handle_ == nullptr) return;
  join_readers();
  remove_drivers();
  set_reader_stop(0);
  // The plug-ins open syslog under identifiers they keep in their own memory: take the daemon's back
  // before that memory goes.
  openlog("wwanhostd", LOG_PID, LOG_USER);
  // A reader that had to be cancelled may still hold code of the plug-in on its stack.
  if (!reader_stuck_) dlclose(handle_);
  handle_ = nullptr;
}

// The call under way keeps running on its worker, inside the plug-in, with this object's record and
// device: the readers are stopped and joined (they were woken at the stop), the drivers the bring-up
// loaded are unloaded (the plug-in's unload only runs commands), and nothing the call may still touch
// is freed or unmapped. The process ends right after.
void Modem::stop_with_call_under_way() {
  if (handle_ == nullptr) return;
  join_readers();
  remove_drivers();
  openlog("wwanhostd", LOG_PID, LOG_USER);
}

// The daemon: its periodic tasks and the modem they drive.
class Daemon {
 public:
  explicit Daemon(const Options &o) : opts_(o) {
    tasks_.push_back({"modem", std::chrono::seconds(opts_.poll_seconds), [this] { modem_task(); }});
    tasks_.push_back({"device handler", std::chrono::seconds(1), [this] { device_handler_task(); }});
  }
  // The signal thread ends before what it uses goes: it is cancelled where it waits for a signal (the
  // only place it can be), or has already ended after the one it took.
  ~Daemon() {
    if (signal_thread_started_) {
      pthread_cancel(signal_thread_);
      pthread_join(signal_thread_, nullptr);
    }
  }
  Daemon(const Daemon &) = delete;
  Daemon &operator=(const Daemon &) = delete;

  // What main sets up before the loop: the directories the library's files live in, the command
  // pipe, the wake pipe and the signal thread. False (with a message) when the daemon cannot run.
  bool start(const sigset_t &signals);
  // Runs until a stop is requested (or, with --once, after the first poll). The exit status.
  int run();
  // True when run ended with a worker still in a call of the plug-in: the process must then end at
  // once with _exit, without running the destructors of static objects (the store's handle table,
  // the library's state) that the worker may still use, and without freeing the modem.
  bool left_work_behind() const { return left_behind_; }

 private:
  struct Task {
    const char *name;
    Clock::duration every;
    std::function<void()> work;
    Clock::time_point due = Clock::now();
  };

  static void *signal_thread(void *arg);
  bool open_command_pipe();
  void modem_task();
  void device_handler_task();
  // Runs `work` (a call of the modem) on a worker; false when a stop left it under way.
  bool call(const char *what, std::function<void()> work);
  void leave_work_behind(std::unique_ptr<Modem> m);

  const Options &opts_;
  Control ctl_;
  sigset_t signals_{};
  pthread_t signal_thread_{};
  bool signal_thread_started_ = false;
  support::Fd command_pipe_;
  std::vector<Task> tasks_;
  std::unique_ptr<Modem> modem_;
  bool polled_ = false;
  bool looked_ = false;  // one discovery has run
  bool left_behind_ = false;
  std::string missing_;  // the last "no modem" reason logged, so it is not repeated every poll
  bool said_others_ = false;  // the modems found beside the one served have been named
};

void *Daemon::signal_thread(void *arg) {
  Daemon *d = static_cast<Daemon *>(arg);
  for (;;) {
    int sig = 0;
    if (sigwait(&d->signals_, &sig) != 0) continue;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
    say(LOG_INFO, "signal %d: stopping", sig);
    d->ctl_.request_stop();
    return nullptr;
  }
}

// Makes the device-handler command pipe (anything else at its path is replaced) and holds it open for
// reading and writing while the daemon runs: a writer's open then returns at once and its text waits in
// the pipe for the next periodic read, instead of blocking until a read and meeting a closed pipe.
// The pipe commands the modem, so only this user may write it: a pipe an earlier run left is kept only
// when it is this user's and no one else's; any other is replaced, which also cuts off whoever still
// holds it open.
bool Daemon::open_command_pipe() {
  struct stat st {};
  if (::lstat(DEVFIFO_PATH, &st) == 0 &&
      (!S_ISFIFO(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 07777) != 0600))
    ::unlink(DEVFIFO_PATH);
  if (::mkfifo(DEVFIFO_PATH, 0600) != 0 && errno != EEXIST) {
    say(LOG_WARNING, "cannot make %s: %s", DEVFIFO_PATH, std::strerror(errno));
    return false;
  }
  command_pipe_.reset(::open(DEVFIFO_PATH, O_RDWR | O_NONBLOCK | O_CLOEXEC));
  if (!command_pipe_.ok()) {
    say(LOG_WARNING, "cannot open %s: %s", DEVFIFO_PATH, std::strerror(errno));
    return false;
  }
  // mkfifo's mode is cut by the umask; the pipe gets exactly its owner's read and write.
  if (::fstat(command_pipe_.get(), &st) != 0 || !S_ISFIFO(st.st_mode) || st.st_uid != ::geteuid() ||
      ::fchmod(command_pipe_.get(), 0600) != 0) {
    say(LOG_WARNING, "%s is not a pipe of this user's: not reading it", DEVFIFO_PATH);
    command_pipe_.reset();
    return false;
  }
  return true;
}

bool Daemon::start(const sigset_t &signals) {
  signals_ = signals;
  // The capture logs of the readers and the command pipe live here; the host makes the directory.
  if (::mkdir(ATCMD_LOG_DIR, 0755) != 0 && errno != EEXIST)
    say(LOG_WARNING, "cannot make %s: %s", ATCMD_LOG_DIR, std::strerror(errno));
  // The NMEA reader's link lives here; the host makes the directory, as it does /tmp/Cellular.
  if (::mkdir("/tmp/GNSS", 0755) != 0 && errno != EEXIST)
    say(LOG_WARNING, "cannot make %s: %s", "/tmp/GNSS", std::strerror(errno));
  open_command_pipe();
  if (!ctl_.open()) {
    std::perror("wwanhostd: pipe");
    return false;
  }
  if (pthread_create(&signal_thread_, nullptr, signal_thread, this) != 0) {
    std::perror("wwanhostd: signal thread");
    return false;
  }
  signal_thread_started_ = true;
  return true;
}

bool Daemon::call(const char *what, std::function<void()> work) {
  if (ctl_.run_call(std::move(work))) return true;
  say(LOG_WARNING, "the %s under way is still running at the stop; stopping without waiting for it", what);
  return false;
}

// The worker's call is still inside the plug-in and uses the modem (its device record, its record,
// the plug-in's code and data), the cellular library, the store and stdio. So the modem is stopped
// without being freed or unloaded, and the process ends with _exit right after (see
// left_work_behind): no static destructor runs under the worker. What the call was doing is dropped
// with the process: a store write it had not committed is not applied (the store keeps its last
// committed state), a command it had started runs to its end on its own.
void Daemon::leave_work_behind(std::unique_ptr<Modem> m) {
  left_behind_ = true;
  m->stop_with_call_under_way();
  (void)m.release();  // deliberately never freed: the worker still uses it
}

void Daemon::modem_task() {
  looked_ = true;
  if (modem_ != nullptr) {
    if (!modem_->present()) {
      say(LOG_WARNING, "modem %s is gone", modem_->name().c_str());
      modem_.reset();
    } else if (modem_->silent()) {
      say(LOG_WARNING, "modem %s stopped answering; starting it again", modem_->name().c_str());
      modem_.reset();
    }
  }
  if (modem_ == nullptr) {
    auto found = wwanhost::find_modems(kUsbDevices);
    if (found.empty()) {
      if (missing_ != "none") say(LOG_INFO, "no supported modem in %s; looking again", kUsbDevices);
      missing_ = "none";
      return;
    }
    missing_.clear();
    // One modem is brought up; the others are named, not left out in silence.
    if (found.size() > 1 && !said_others_) {
      std::string others;
      for (size_t i = 1; i < found.size(); ++i) others += (others.empty() ? "" : ", ") + found[i].name;
      say(LOG_WARNING, "%zu supported modems: serving %s, not %s (modemstatus --list)", found.size(),
          found.front().name.c_str(), others.c_str());
      said_others_ = true;
    }
    auto m = std::make_unique<Modem>(found.front(), opts_, ctl_);
    // The result is the worker's to write: a worker left behind at a stop may still write it after this
    // function has returned, so it lives on the heap with the worker's share of it.
    auto up = std::make_shared<bool>(false);
    Modem *raw = m.get();
    if (!call("bring-up", [raw, up] { *up = raw->bring_up(); })) {
      leave_work_behind(std::move(m));
      return;
    }
    if (!*up) {
      if (!ctl_.stopping())
        say(LOG_WARNING, "modem %s did not come up; trying again", found.front().name.c_str());
      return;  // the destructor undoes what was done
    }
    modem_ = std::move(m);
  }
  Modem *raw = modem_.get();
  if (!call("poll", [raw] { raw->poll(); })) {
    leave_work_behind(std::move(modem_));
    return;
  }
  polled_ = true;
}

// The device-handler commands of the cellular library, when the library has them.
void Daemon::device_handler_task() {
  using handler_fn = int (*)(usb_device *);
  static auto handler = reinterpret_cast<handler_fn>(dlsym(RTLD_DEFAULT, "check_fifo_device_handler_cmd"));
  if (handler == nullptr || modem_ == nullptr || !command_pipe_.ok()) return;
  handler(modem_->device());
}

int Daemon::run() {
  while (!ctl_.stopping() && !left_behind_) {
    auto now = Clock::now();
    for (Task &t : tasks_) {
      if (ctl_.stopping() || left_behind_) break;
      if (now < t.due) continue;
      t.work();
      t.due = Clock::now() + t.every;
    }
    if (opts_.once && looked_) break;
    auto next = Clock::time_point::max();
    for (const Task &t : tasks_) next = std::min(next, t.due);
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
    struct pollfd p {
      ctl_.wake_fd(), POLLIN, 0
    };
    if (!ctl_.stopping() && wait > 0) ::poll(&p, 1, static_cast<int>(std::min<long long>(wait, 60000)));
  }
  modem_.reset();
  say(LOG_INFO, "stopped");
  if (opts_.once && !polled_) {
    say(LOG_ERR, "%s", missing_ == "none" ? "no supported modem" : "the modem was not polled");
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  Options opts;
  std::string why;
  if (!wwanhost::parse_options(argc, argv, opts, why)) {
    std::fprintf(stderr, "wwanhostd: %s; see wwanhostd --help\n", why.c_str());
    return wwanhost::kExitUsage;
  }
  if (opts.help) {
    std::fputs(wwanhost::usage_text(), stdout);
    return 0;
  }
  if (opts.version) {
    std::fputs(wwanhost::version_text(), stdout);
    return 0;
  }
  // Checked before anything is made or run: nothing of the router's may touch a workstation.
  if (!opts.on_router &&
      !support::allowed_to_change_this_machine("wwanhostd", "load drivers and change /var/config and /proc/irq",
                                               "or, on a router without the marker, with --on-router"))
    return wwanhost::kExitNotRouter;
  // Every thread started from here on inherits the blocked signals; only the signal thread takes them.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_IGN);

  openlog("wwanhostd", LOG_PID, LOG_USER);
  OutputToSyslog output;
  if (!opts.verbose) {
    g_only_trouble = opts.once;
    if (!output.start()) std::fprintf(stderr, "wwanhostd: cannot send the library's output to syslog\n");
  }
  Daemon daemon{opts};
  if (!daemon.start(set)) {
    output.finish();
    return wwanhost::kExitFailed;
  }
  say(LOG_INFO, "started (poll every %d s, plug-ins in %s)", opts.poll_seconds,
      wwanhost::plugin_dir(opts).c_str());
  int status = daemon.run();
  output.finish();
  // A worker left behind still uses the daemon: it must not be destroyed.
  if (daemon.left_work_behind()) _exit(status);
  return status;
}
