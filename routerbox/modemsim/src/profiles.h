// Built-in modem profiles: the USB identity of each simulated module and the interfaces it exposes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace modemsim {

// What a serial interface is used for; the AT responder answers on `at` and `aux` ports.
enum class PortRole { none, at, aux, gnss, dm };

// Kernel driver that binds an interface (the directory under /sys/bus/usb/drivers).
enum class Driver { option, qmi_wwan };

struct InterfaceRow {
  unsigned number;  // bInterfaceNumber
  Driver driver;
  PortRole role;  // serial interfaces only
};

struct Profile {
  std::string_view id;    // "2c7c:0125", lower case
  std::string_view name;  // module name, for logs and the default scenario's answers
  uint16_t vendor;
  uint16_t product;
  uint16_t bcd_device;
  unsigned device_class;  // bDeviceClass
  unsigned speed;         // Mbit/s as sysfs shows it
  std::string_view manufacturer;
  std::string_view product_string;
  std::string_view net_prefix;               // "usbnet" or "wwan"
  bool echoes;                               // false: the module never echoes commands (vendor 0x19D2)
  std::span<const InterfaceRow> interfaces;  // in interface-number order
};

// All built-in profiles.
std::span<const Profile> profiles();

// Finds a profile by "vvvv:pppp" (any case) or by module name ("EC25"); nullptr when unknown.
const Profile* find_profile(std::string_view key);

// The default scenario file name of a profile, e.g. "2c7c-0125.scn".
std::string default_scenario_name(const Profile& p);

std::string_view role_name(PortRole r);
std::string_view driver_name(Driver d);

}  // namespace modemsim
