/*
 * Holds the built-in modem table and the lookups over it. Each profile row ties one USB identity
 * to its strings and flags and to a span over one of the interface arrays, which are defined first
 * so that the table can refer to them. Everything is constexpr data with static storage, so the
 * spans and pointers handed out stay valid for the whole run. The remaining functions turn profile
 * fields and enum values into text.
 */
#include "profiles.h"

#include <array>
#include <cstdio>

namespace modemsim {
namespace {

using R = PortRole;
using D = Driver;

// Interface layouts follow the rows the plug-ins expect (interface, driver, role); interfaces that a
// plug-in binds with role 0 (the diagnostics port) are serial ports with no AT responder.
constexpr std::array<InterfaceRow, 5> kEc25{{{0, D::option, R::dm},
                                             {1, D::option, R::none},
                                             {2, D::option, R::at},
                                             {3, D::option, R::gnss},
                                             {4, D::qmi_wwan, R::none}}};
constexpr std::array<InterfaceRow, 5> kEp06{{{0, D::option, R::dm},
                                             {1, D::option, R::gnss},
                                             {2, D::option, R::at},
                                             {3, D::option, R::aux},
                                             {4, D::qmi_wwan, R::none}}};
// The first field is the interface number, not the array position: the fifth row here is interface
// 8. Numbers may skip but must rise, as the header promises.
constexpr std::array<InterfaceRow, 5> kMc7455{{{0, D::option, R::dm},
                                               {1, D::option, R::aux},
                                               {2, D::option, R::gnss},
                                               {3, D::option, R::at},
                                               {8, D::qmi_wwan, R::none}}};
// The size must match the rows given; a larger one would add zeroed rows that read as interface 0,
// option, no role.
constexpr std::array<InterfaceRow, 4> kEm7565{
    {{0, D::option, R::dm}, {2, D::option, R::gnss}, {3, D::option, R::at}, {8, D::qmi_wwan, R::none}}};
// ZTE modules: diagnostics, a second AT port and the main AT port; 0396 reports positions on its AT port.
constexpr std::array<InterfaceRow, 4> kZte{
    {{0, D::option, R::dm}, {1, D::option, R::aux}, {2, D::option, R::at}, {4, D::qmi_wwan, R::none}}};
// A Cat-M module that connects over PPP: serial interfaces only.
constexpr std::array<InterfaceRow, 4> kBg95{
    {{0, D::option, R::dm}, {1, D::option, R::gnss}, {2, D::option, R::at}, {3, D::option, R::aux}}};
constexpr std::array<InterfaceRow, 5> kUc20{{{0, D::option, R::dm},
                                             {1, D::option, R::gnss},
                                             {2, D::option, R::at},
                                             {3, D::option, R::aux},
                                             {4, D::qmi_wwan, R::none}}};

// A new module needs the count raised too: too small fails to compile, too large leaves a profile
// with an empty id that an empty key would find. Two rows share kZte, so an edit to that array
// changes both.
constexpr std::array<Profile, 8> kProfiles{{
    {"2c7c:0125", "EC25", 0x2C7C, 0x0125, 0x0318, 0xef, 480, "Quectel", "EC25", "usbnet", true, kEc25},
    {"2c7c:0306", "EP06", 0x2C7C, 0x0306, 0x0310, 0xef, 480, "Quectel", "EP06-E", "usbnet", true, kEp06},
    {"1199:9071", "MC7455", 0x1199, 0x9071, 0x0006, 0x00, 480, "Sierra Wireless, Incorporated",
     "Sierra Wireless MC7455 Qualcomm Snapdragon X7 LTE-A", "usbnet", true, kMc7455},
    {"1199:9091", "EM7565", 0x1199, 0x9091, 0x0006, 0x00, 5000, "Sierra Wireless, Incorporated",
     "Sierra Wireless EM7565 Qualcomm Snapdragon X16 LTE-A", "usbnet", true, kEm7565},
    {"19d2:1432", "ME3630", 0x19D2, 0x1432, 0x0000, 0x00, 480, "ZTE,Incorporated", "ZTE LTE Technologies MSM",
     "usbnet", false, kZte},
    {"19d2:0396", "ME3630-G", 0x19D2, 0x0396, 0x0000, 0x00, 480, "ZTE,Incorporated",
     "ZTE LTE Technologies MSM", "usbnet", false, kZte},
    {"2c7c:0700", "BG95", 0x2C7C, 0x0700, 0x0000, 0xef, 480, "Quectel", "BG95-M3", "usbnet", true, kBg95},
    {"05c6:9003", "UC20", 0x05C6, 0x9003, 0x0000, 0x00, 480, "Quectel, Incorporated", "Quectel UC20",
     "usbnet", true, kUc20},
}};

// Works on ASCII letters only, whatever the locale; other bytes pass through.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequal(std::string_view a, std::string_view b) {
  // Also keeps b[i] in range below; "ec2" does not match "EC25".
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

}  // namespace

std::span<const Profile> profiles() { return kProfiles; }

// Returns the first match in table order, so ids and names must stay distinct even when case is
// ignored. "2C7C:0125" and "ec25" both give the first row.
const Profile* find_profile(std::string_view key) {
  for (const Profile& p : kProfiles)
    if (iequal(p.id, key) || iequal(p.name, key)) return &p;
  return nullptr;
}

std::string default_scenario_name(const Profile& p) {
  // Both ids are 16 bits wide, so the text takes 13 characters and its terminator; 0x05C6 and
  // 0x9003 give "05c6-9003.scn".
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04x-%04x.scn", p.vendor, p.product);
  return buf;
}

std::string_view role_name(PortRole r) {
  switch (r) {
    case PortRole::at:
      return "at";
    case PortRole::aux:
      return "aux";
    case PortRole::gnss:
      return "gnss";
    case PortRole::dm:
      return "dm";
    // Shares the return below with values outside the enum. With no default label, a compiler can
    // warn when a new role lacks its case.
    case PortRole::none:
      break;
  }
  return "none";
}

// Anything but option reads as qmi_wwan, so a third driver needs its own branch.
std::string_view driver_name(Driver d) { return d == Driver::option ? "option" : "qmi_wwan"; }

}  // namespace modemsim
