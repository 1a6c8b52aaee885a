// Loads a modem plug-in the way the host does (dlopen by file name, its own symbol scope) and binds
// its exported names, for tests.
//
//   plugin_test::Plugin p{"modem_ec2x"};
//   auto *init = p.fn<int(usb_device *)>("module_init");
//   auto *ops = p.obj<cell_ops_t>("cell_ops");
#pragma once

#include <dlfcn.h>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "modemkit/atcmd.h"
#include "modemkit/driver.h"
#include "modemkit/records.h"
#include "testsupport/files.h"
#include "testsupport/threads.h"

namespace plugin_test {

#ifndef CELLROUTER_PLUGIN_DIR
#error "CELLROUTER_PLUGIN_DIR names the directory the plug-ins are built into"
#endif

inline std::string plugin_path(const std::string &name) {
  return std::string(CELLROUTER_PLUGIN_DIR) + "/" + name + ".so";
}

class Plugin {
 public:
  // Throws std::runtime_error with dlerror()'s text when the plug-in cannot be loaded. Lazy binding, as
  // a host that does not provide every function a plug-in might call can still load it.
  explicit Plugin(const std::string &name, int flags = RTLD_LAZY | RTLD_LOCAL) : name_(name) {
    handle_ = dlopen(plugin_path(name).c_str(), flags);
    if (handle_ == nullptr) throw std::runtime_error("dlopen " + name + ": " + dlerror());
  }
  ~Plugin() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  Plugin(const Plugin &) = delete;
  Plugin &operator=(const Plugin &) = delete;

  // The address of exported name `symbol`, or nullptr when the plug-in does not export it.
  void *sym(const std::string &symbol) const {
    dlerror();
    return dlsym(handle_, symbol.c_str());
  }
  // Exported name that must be there (throws otherwise).
  void *need(const std::string &symbol) const {
    void *p = sym(symbol);
    if (p == nullptr) throw std::runtime_error(name_ + " does not export " + symbol);
    return p;
  }
  template <typename F>
  F *fn(const std::string &symbol) const {
    return reinterpret_cast<F *>(need(symbol));
  }
  template <typename T>
  T *obj(const std::string &symbol) const {
    return static_cast<T *>(need(symbol));
  }
  const std::string &name() const { return name_; }

 private:
  std::string name_;
  void *handle_ = nullptr;
};

// The host's side of one plugged modem driven by a plug-in, for tests inside a router box: the device
// record filled from sysfs, the plug-in linked in with module_init and its drivers and ports loaded with
// slot 0, and the AT reader running on the ports the plug-in found (so commands get their answers as
// fast as the modem gives them). The reader is stopped again when the host ends.
//
//   routerbox::ModemSim sim{"2C7C:0125"};
//   plugin_test::Plugin p{"modem_ec2x"};
//   plugin_test::PluginHost host{p, sim.device()};
//   p.fn<int(usb_device *)>("set_gnss")(host.device());
class PluginHost {
 public:
  PluginHost(const Plugin &plugin, const std::string &sysfs_name, bool start_reader = true)
      : plugin_(plugin) {
    std::snprintf(device_.name, sizeof device_.name, "%s", sysfs_name.c_str());
    for (const char *a : {"idVendor", "idProduct", "bcdDevice", "devnum", "bConfigurationValue",
                          "bNumConfigurations", "bNumInterfaces", "bDeviceClass", "speed"})
      get_file_info(device_.name, a, &device_);
    parse_usb_location(device_.name, &device_);
    plugin.fn<int(usb_device *)>("module_init")(&device_);
    plugin.fn<int(usb_device *)>("load_device_driver")(&device_);
    if (start_reader) start();
  }
  ~PluginHost() { stop(); }
  PluginHost(const PluginHost &) = delete;
  PluginHost &operator=(const PluginHost &) = delete;

  usb_device *device() { return &device_; }
  dev_node_t *node() { return device_.dev_ops ? device_.dev_ops->dev_node : nullptr; }
  bool reading() const { return started_; }

  void start() {
    if (started_ || node() == nullptr) return;
    ::mkdir("/tmp/Cellular", 0755);
    __atomic_store_n(&thread_stop, 0u, __ATOMIC_SEQ_CST);
    started_ = pthread_create(&reader_, nullptr, atcmd_read, &device_) == 0;
    // Ready once the reader has created its capture log and made its start-up pause.
    if (started_)
      testsupport::wait_until([] { return access("/tmp/Cellular/atcmd.log", F_OK) == 0; },
                              std::chrono::seconds(1), std::chrono::milliseconds(2));
    usleep(250000);
  }

  void stop() {
    if (!started_) return;
    started_ = false;
    // The reader looks at the flag after its next port event: make the modem say something.
    auto poke = [this] {
      char out[64] = {};
      static constexpr char kAt[] = "AT\r";
      ATcmd(node()->at_port, kAt, sizeof kAt, out, sizeof out, 1, 2);
    };
    if (testsupport::stop_reader(reader_, &thread_stop, poke, 100, std::chrono::seconds(1))) return;
    std::fprintf(stderr, "the AT reader did not stop\n");
    std::abort();
  }

 private:
  const Plugin &plugin_;
  usb_device device_{};
  pthread_t reader_{};
  bool started_ = false;
};

}  // namespace plugin_test
