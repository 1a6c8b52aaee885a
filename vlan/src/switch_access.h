// Access to the MT7531 switch behind the CPU port "eth0": one small interface, two back ends chosen once.
//
// The router's Ethernet driver takes three device-private requests on "eth0" through an IPv4 datagram
// socket: 0x89F0 reads or writes a 32-bit switch register, 0x89F3 / 0x89F4 read / write a register over
// the management bus (PHY address 0x1F reaches the switch's own registers). Where no such switch exists
// (a workstation, the router box), the environment variable kSwitchSimEnv names a directory and a
// simulated MT7531 answers instead: it keeps register contents between runs (reads see earlier writes),
// carries out VLAN table and PHY indirect-access commands the way the chip does (their busy bits clear),
// and appends one line per access to its access log.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vlan {

inline constexpr const char* kSwitchSimEnv = "MT7531_SIM";
// Files in the simulator's directory.
inline constexpr const char* kSwitchSimState = "state";     // "reg 0xADDR 0xVALUE" / "phy A R 0xVALUE"
inline constexpr const char* kSwitchSimLog = "access.log";  // one line per access, see below

// The simulator's access log, one line per request, in the order they were made:
//   "r 0x0090 0x00001001"          register read (0x89F0, command 0): register, value returned
//   "w 0x0094 0x40000001"          register write (0x89F0, command 1): register, value written
//   "mr 0x1f 0x701c 0x00000000"    management-bus read (0x89F3): PHY address, register, value returned
//   "mw 0x1f 0x701c 0x82050000"    management-bus write (0x89F4): PHY address, register, value written
// Registers are four hex digits (at least), values eight, PHY addresses two, all lower case.

class SwitchAccess {
 public:
  virtual ~SwitchAccess() = default;
  // Each is false when the request failed; a failed read leaves *value untouched.
  virtual bool reg_read(std::uint32_t reg, std::uint32_t* value) = 0;
  virtual bool reg_write(std::uint32_t reg, std::uint32_t value) = 0;
  virtual bool mii_read(std::uint32_t phy, std::uint32_t reg, std::uint32_t* value) = 0;
  virtual bool mii_write(std::uint32_t phy, std::uint32_t reg, std::uint32_t value) = 0;
};

// The back end the environment selects: the simulator when kSwitchSimEnv is set and not empty, else the
// driver's requests on "eth0". Null (with the reason in *why) when it cannot be opened: the datagram
// socket cannot be made, or the simulator's directory cannot be used.
std::unique_ptr<SwitchAccess> open_switch(std::string* why);

// The simulator in directory dir, whatever the environment says (tests and the benchmark).
std::unique_ptr<SwitchAccess> open_switch_sim(const std::string& dir, std::string* why);

}  // namespace vlan
