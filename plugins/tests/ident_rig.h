// A plug-in driving a simulated modem in the current box, for the identity and SIM tests: the plug-in
// loaded as the host loads it, module_init run with a device record of the profile's identity, its
// at_port set to the simulator's AT port, and the AT reader of the library running on it.
#pragma once

#include <pthread.h>
#include <syslog.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "box_logs.h"
#include "kvstore.h"
#include "modemkit/atcmd.h"
#include "modemkit/cellular_info.h"
#include "plugin_loader.h"
#include "routerbox/box.h"
#include "routerbox/modemsim.h"
#include "testsupport/files.h"
#include "testsupport/threads.h"

namespace ident_test {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using plugin_test::syslog_text;
using testsupport::read_file;
using testsupport::write_file;

// A condition the modem or the plug-in brings about, looked at every 20 ms for up to `limit`.
inline bool wait_until(const std::function<bool()> &pred, std::chrono::milliseconds limit = 3000ms) {
  return testsupport::wait_until(pred, limit, 20ms);
}

// A scenario of the test's own, laid on top of the profile's default.
inline std::string scenario(const std::string &name, const std::string &text) {
  std::string path = "/tmp/" + name + ".scn";
  write_file(path, text);
  return path;
}

// The box's store, opened for one test step.
class Store {
 public:
  Store() : h_(open_csman(nullptr, 0)) {
    if (h_ < 0) throw std::runtime_error("the box's store cannot be opened");
  }
  ~Store() { close_csman(h_); }
  Store(const Store &) = delete;
  Store &operator=(const Store &) = delete;
  void set(unsigned key, int v) { write_csman_int(h_, key, v); }
  void set(unsigned key, const char *text) { write_csman_str(h_, key, text); }
  // The integer at `key`, nullopt when the store does not hold it.
  std::optional<unsigned> uint(unsigned key) {
    unsigned v = 0;
    if (read_csman_uint(h_, key, &v) < 0) return std::nullopt;
    return v;
  }

 private:
  int h_;
};

class Rig {
 public:
  Rig(const std::string &profile, const std::string &family, uint16_t vid, uint16_t pid,
      const std::string &scen = {})
      : sim_(profile, scen), plugin_(family) {
    fs::create_directories("/tmp/Cellular");
    fs::create_directories("/var/config");
    dev_.idVendor = vid;
    dev_.idProduct = pid;
    std::snprintf(dev_.name, sizeof dev_.name, "%s", sim_.device().c_str());
    plugin_.fn<int(usb_device *)>("module_init")(&dev_);
    node_ = plugin_.obj<dev_node_t>("dev_node");
    std::snprintf(node_->at_port, sizeof node_->at_port, "%s", sim_.at_port().c_str());
    info_ = plugin_.obj<cellular_info_t>("cellular_info");
    if (pthread_create(&reader_, nullptr, &atcmd_read, &dev_) != 0) throw std::runtime_error("no reader");
    running_ = true;
    const std::string log = std::string(ATCMD_LOG_DIR) + "/" + ATCMD_LOG_NAME;
    if (!wait_until([&] { return fs::exists(log); })) throw std::runtime_error("the reader never started");
    std::this_thread::sleep_for(300ms);
    sim_.clear_commands();
  }
  ~Rig() {
    if (!running_) return;
    // An event for the reader to see the request.
    auto poke = [this] { ATcmd(node_->at_port, "AT\r", 4, nullptr, 0, 0, 2); };
    if (testsupport::stop_reader(reader_, &thread_stop, poke, 100, 1s)) return;
    std::fprintf(stderr, "the AT reader did not stop\n");
    std::abort();
  }
  Rig(const Rig &) = delete;
  Rig &operator=(const Rig &) = delete;

  template <typename F>
  F *fn(const std::string &name) const {
    return plugin_.fn<F>(name);
  }
  // An identity query of the plug-in on its AT port with the plug-ins' own parse flag and wait.
  int query(const std::string &name, int parse = 1) const {
    return fn<int(const char *, int, int)>(name)(node_->at_port, parse, 3);
  }
  usb_device *device() { return &dev_; }
  cellular_info_t &info() { return *info_; }
  routerbox::ModemSim &sim() { return sim_; }
  const plugin_test::Plugin &plugin() const { return plugin_; }

 private:
  routerbox::ModemSim sim_;
  plugin_test::Plugin plugin_;
  usb_device dev_{};
  dev_node_t *node_ = nullptr;
  cellular_info_t *info_ = nullptr;
  pthread_t reader_{};
  bool running_ = false;
};

}  // namespace ident_test
