// Loads a modem plug-in the way the host does (dlopen by file name, its own symbol scope) and binds
// its exported names, for tests.
//
//   plugin_test::Plugin p{"modem_ec2x"};
//   auto *init = p.fn<int(usb_device *)>("module_init");
//   auto *ops = p.obj<cell_ops_t>("cell_ops");
#pragma once

#include <dlfcn.h>

#include <stdexcept>
#include <string>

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

}  // namespace plugin_test
