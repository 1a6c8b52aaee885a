// ModemSim: one simulated USB modem in the current router box, for tests. It runs the `modemsim`
// program with a profile (a USB identity such as "2C7C:0125") and an optional scenario file, waits
// until the modem's sysfs tree and /dev/ttyUSBn ports are in place, and ends it when destroyed (which
// also removes the tree and the ports, like an unplug).
//
//   routerbox::ModemSim sim{"2C7C:0125", MODEMKIT_TEST_DATA "/echo.scn"};
//   ... drive /dev/ttyUSB2 ...
//   EXPECT_EQ(sim.commands(), (std::vector<std::string>{"ATE1", "AT+CGMM"}));
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace routerbox {

struct ModemSimOptions {
  std::string device = "1-1";  // sysfs name; a second modem needs another, e.g. "1-2"
  unsigned tty_base = 0;       // number of its first ttyUSB node
  unsigned net_index = 0;      // usbnetN / cdc-wdmN
  unsigned devnum = 2;
  std::string log;             // command log; "" = /var/log/modemsim.log ("1-1") or modemsim-<device>.log
  std::string ready;           // ready file; "" = /var/run/modemsim-<device>.ready
  std::chrono::milliseconds ready_timeout{5000};
};

class ModemSim {
 public:
  // Throws std::runtime_error with the reason when the simulator cannot be started or is not ready in
  // time (a test then fails with that message).
  explicit ModemSim(std::string profile, std::string scenario = {}, ModemSimOptions opts = {});
  ~ModemSim();
  ModemSim(const ModemSim&) = delete;
  ModemSim& operator=(const ModemSim&) = delete;

  // Every command the modem received so far, in order, one entry per command without its "\r".
  // Commands on ports other than the AT port carry their node name: "ttyUSB3: AT+QGPS=1". Secrets
  // (PIN codes, passwords) appear as "****".
  std::vector<std::string> commands() const;
  void clear_commands();
  // Waits until `cmd` is among the commands (exact entry); false after `timeout`.
  bool wait_for_command(std::string_view cmd, std::chrono::milliseconds timeout) const;

  // Device path of the port with this role ("at", "aux", "gnss", "dm"), "" when the profile has none.
  std::string port(std::string_view role) const;
  std::string at_port() const { return port("at"); }
  std::vector<std::string> ttys() const;  // every serial node, e.g. "ttyUSB0", in interface order
  const std::string& net() const { return net_; }    // "usbnet0", "" without a network interface
  const std::string& ctrl() const { return ctrl_; }  // "cdc-wdm0"
  const std::string& device() const { return opts_.device; }
  const std::string& log_path() const { return opts_.log; }
  pid_t pid() const { return pid_; }

  // Ends the simulator now (the modem disappears); the destructor then does nothing more.
  void stop();

 private:
  struct Tty {
    std::string node;
    std::string role;
  };
  std::string profile_;
  ModemSimOptions opts_;
  pid_t pid_ = -1;
  std::vector<Tty> ttys_;
  std::string net_;
  std::string ctrl_;
};

// The path of the modemsim program this build uses.
std::string modemsim_program();

}  // namespace routerbox
