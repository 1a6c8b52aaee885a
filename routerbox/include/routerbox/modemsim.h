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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace routerbox {

// Everything left open is chosen by the simulator so that each further modem in a box gets its own
// names: the first is "1-1" with ttyUSB0... and usbnet0, the next "1-2" after the ttyUSB nodes in use
// and usbnet1.
struct ModemSimOptions {
  std::string device;                 // sysfs name, e.g. "1-1"
  std::optional<unsigned> tty_base;   // number of its first ttyUSB node
  std::optional<unsigned> net_index;  // usbnetN / cdc-wdmN
  std::optional<unsigned> devnum;
  std::string log;    // command log; "" = /var/log/modemsim.log for "1-1", modemsim-<device>.log after it
  std::string ready;  // ready file; "" = one of its own under /var/run
  std::string qmi_scenario;  // QMI answers read on top of qmi-default.qmi ("" = the defaults alone)
  std::string qmi_node;      // name of the QMI control node in /dev; "" = cdc-wdmN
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
  std::vector<std::string> ttys() const;             // every serial node, e.g. "ttyUSB0", in interface order
  const std::string& net() const { return net_; }    // "usbnet0", "" without a network interface
  const std::string& ctrl() const { return ctrl_; }  // "cdc-wdm0"
  // Path of the QMI control node ("/dev/cdc-wdm0"), "" when the modem has none (or FUSE is missing).
  const std::string& qmi() const { return qmi_; }
  const std::string& device() const { return device_; }
  const std::string& log_path() const { return log_; }
  pid_t pid() const { return pid_; }

  // Makes the modem act now, through its control channel; returns once the simulator has done it and
  // throws std::runtime_error when it rejects the line. Lines: "urc PORT TEXT" (a framed unsolicited
  // line), "raw PORT TEXT" (bytes, escapes as in scenarios), "nmea PORT TEXT", "flood PORT N TEXT",
  // "set KEY=VALUE" (as in scenarios: sim=absent, pin=wanted, echo=off, cfun=0 ...), "qmi wds-status
  // STATUS [RECONFIG]" (a WDS packet-service indication on the QMI node). PORT is at, aux, gnss, dm,
  // all or a node name.
  void control(std::string_view line);
  void urc(std::string_view text, std::string_view port = "at") {
    control("urc " + std::string(port) + " " + std::string(text));
  }
  void set(std::string_view key_value) { control("set " + std::string(key_value)); }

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
  std::string qmi_;
  std::string device_;
  std::string log_;
  std::string control_;
  unsigned long sent_ = 0;  // control lines sent
};

// The path of the modemsim program this build uses.
std::string modemsim_program();

}  // namespace routerbox
