// modemstatus: the cellular modem's state as the host published it in the configuration store, read
// key by key by name (model_name, operator_name, ...), in the manner of `mmcli -m 0`: hardware, SIMs,
// network and connection, serving cell and the signal of the technology; --json for scripts, --list
// for the modems of a machine with more than one.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cellrouter/keys.h"
#include "hostcore.h"
#include "kvstore.h"
#include "location.h"
#include "modemkit/keynames.h"
#include "support/files.h"
#include "support/json.h"
#include "support/signal_text.h"

#ifndef CELLROUTER_VERSION
// Fallback for a build that passes no version. It has to stay a string literal, because main
// pastes it between two other literals for --version.
#define CELLROUTER_VERSION "unknown"
#endif

namespace {

// These statuses are part of what scripts rely on and are spelled out at the end of kUsage, so a
// change here needs the same change there. kExitNoModem is also what main returns when the output
// could not be written.
constexpr int kExitNoModem = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNoStore = 3;

constexpr const char kUsage[] =
    "modemstatus: shows the cellular modem's status as the host daemon published it (reads only)\n"
    "usage: modemstatus [--json] [--modem N]\n"
    "       modemstatus --list\n"
    "       modemstatus --help | --version\n"
    "Shows the cellular modem as the host daemon published it in the configuration store ($" KVSTORE_PATH_ENV
    ",\n"
    "default " KVSTORE_DEFAULT_PATH
    "): model, firmware, IMEI, temperature, SIM state (both SIMs of a dual-SIM\n"
    "router), operator, registration, technology, band, connection and the WAN interface's address, the\n"
    "serving cell (MCC/MNC, TAC or LAC, cell, EARFCN, PCI, carrier aggregation; nasprobe's report\n"
    "/tmp/qmi_response adds what the store lacks) and the signal of the technology (LTE: RSSI, RSRP,\n"
    "RSRQ, SINR; WCDMA: RSSI, RSCP, Ec/Io). \"--\" (null in JSON) is a value not published (yet) or unknown.\n"
    "  --json     one JSON object: {\"modem\": {\"hardware\": {...}, \"sim\": {...}, \"network\": {...},\n"
    "             \"signal\": {\"rssi_dbm\": -65, \"quality_percent\": 77, ...}, \"cell\": {...},\n"
    "             \"connection\": {...}}}\n"
    "  --list     the supported USB modems of this machine, numbered, and which one the host serves\n"
    "  --modem N  the status of modem N of --list (the host publishes the modem it serves)\n"
    "Exit status: 0 shown, 1 no modem published yet (no model) or modem N not served, 2 bad usage,\n"
    "3 store unavailable (not there, cannot be opened, $" KVSTORE_PATH_ENV " empty).\n"
    "It only reads the store (it never makes one), so it runs anywhere.\n";

// The SIM state the host publishes (sim_status).
const char *sim_state(unsigned v) {
  // A number outside the list becomes the text "unknown", which differs from a key that was not
  // published: that leaves the field empty and shows as "--" or null.
  switch (v) {
    case 0:
      return "PIN required";
    case 1:
      return "ready";
    case 2:
      return "no SIM";
    case 3:
      return "PIN refused";
    case 4:
      return "PIN required, none configured";
    default:
      return "unknown";
  }
}

// The packet-domain registration (ps_reg_stat), as +CGREG/+CEREG report it.
const char *registration(unsigned v) {
  // 4 has no case of its own and ends in "unknown". Only 1 and 5 count as registered when
  // read_status decides whether there is a serving cell to show.
  switch (v) {
    case 0:
      return "not registered";
    case 1:
      return "home";
    case 2:
      return "searching";
    case 3:
      return "denied";
    case 5:
      return "roaming";
    default:
      return "unknown";
  }
}

// Typed reads over a store handle it only borrows: main opens and closes it, so a Reader must not
// be used after close_csman. Each getter turns a failed read into an empty optional, which keeps a
// missing key apart from a stored 0.
class Reader {
 public:
  explicit Reader(int h) : h_(h) {}
  std::optional<std::string> text(const char *name) const {
    const auto key = modemkit::key_by_name(name);
    return key ? text_at(*key) : std::nullopt;
  }
  std::optional<std::string> text_at(uint32_t key) const {
    // An empty string counts as not published, just like a failed read, so callers need only one
    // test for "nothing there".
    char buf[256] = {};
    if (read_csman_str_l(h_, key, buf, sizeof buf) < 0 || buf[0] == '\0') return std::nullopt;
    return std::string(buf);
  }
  std::optional<unsigned> number(const char *name) const {
    const auto key = modemkit::key_by_name(name);
    return key ? number_at(*key) : std::nullopt;
  }
  std::optional<unsigned> number_at(uint32_t key) const {
    unsigned v = 0;
    if (read_csman_uint(h_, key, &v) < 0) return std::nullopt;
    return v;
  }
  // Signed counterpart of number_at, used by signal_dbm for the SIM state and the per-SIM signal
  // keys.
  std::optional<int> int_at(uint32_t key) const {
    int v = 0;
    if (read_csman_int(h_, key, &v) < 0) return std::nullopt;
    return v;
  }

  // RSRP or RSCP in dBm of the SIM in use: the SIM's own integer key (a magnitude) when it holds one,
  // otherwise the modem's text ("-115.00"), which is what the host publishes and describes the SIM the
  // modem serves (the first whose state key, CSID_SIM_STATE + s, is non-zero; SIM 1 when none is).
  std::optional<int> signal_dbm(unsigned sim_key_base, const char *text_name) const {
    // Index 0 stands for SIM 1 and remains the choice when neither state key is non-zero. The loop
    // stops at the first non-zero one, so SIM 1 also wins when both are.
    int sim = 0;
    for (unsigned s = 0; s < 2; ++s)
      if (auto st = int_at(CSID_SIM_STATE + s); st && *st != 0) {
        sim = static_cast<int>(s);
        break;
      }
    // The two SIMs' keys lie next to each other, so SIM 2 is read at base + 1. A stored 101 is
    // returned as -101; a missing key, 0 or a negative number falls through to the text.
    if (auto v = int_at(sim_key_base + static_cast<unsigned>(sim)); v && *v > 0) return -*v;
    int magnitude = 0;
    // The parser hands back a magnitude, so the sign is put on here. A magnitude of 0 comes out as
    // 0, which read_status then discards.
    if (auto t = text(text_name); t && support::parse_signal_text(*t, &magnitude)) return -magnitude;
    return std::nullopt;
  }

 private:
  int h_;
};

// Snapshot of all that gets displayed, filled by read_status and then only read by the two
// printers. An empty optional means "no value" and is printed as "--" in text and null in JSON; no
// field uses a special number for that.
struct Status {
  std::optional<std::string> manufacturer, model, firmware, imei, sim, op, reg, tech, band;
  std::optional<int> rssi_dbm, quality;
  // Added after the first fields, so that scripts reading the JSON keep what they read.
  std::optional<int> temperature;
  bool dual_sim = false;
  std::optional<std::string> sim1, sim2;  // a dual-SIM router's slots: "up" or "down"
  // Never both true, since wcdma is only set when lte is not. Both stay false for any other
  // technology or none; the text output then has no signal rows between RSSI and quality.
  bool lte = false, wcdma = false;        // the technology the signal rows follow
  std::optional<int> rsrp_dbm, rsrq_db, sinr_db, rscp_dbm, ecio_db;
  std::optional<std::string> plmn, ca;
  // earfcn holds the channel number for either technology; print_text labels it UARFCN on WCDMA.
  std::optional<unsigned> tac, lac, cell_id, earfcn, pci;
  std::optional<std::string> connection, wan_ifname, wan_address;
};

// The magnitude a value is published as (RSSI 85 for -85 dBm), with 0 for "nothing to report".
std::optional<int> negative(const std::optional<unsigned> &v, unsigned below = 200) {
  // The bound itself is excluded: with the default, 199 gives -199 and 200 gives nothing; with
  // 100, as for RSRQ and Ec/Io, 10 gives -10 and 100 gives nothing. It also keeps the cast to int
  // in range.
  if (!v || *v == 0 || *v >= below) return std::nullopt;
  return -static_cast<int>(*v);
}

// For fields where 0 means "not filled in". Making it empty lets the later "if (!s.x)" steps in
// read_status take the value from the report instead.
std::optional<unsigned> nonzero(const std::optional<unsigned> &v) {
  return v && *v != 0 ? v : std::nullopt;
}

// A value a modem gives for "I do not know" is no value.
std::optional<std::string> known(std::optional<std::string> v) {
  if (!v) return v;
  std::string low;
  // Lower-cased in a copy for the comparison only; a real name is returned with its own spelling.
  // The cast to unsigned char is needed because tolower is undefined for negative char values,
  // which non-ASCII names can contain.
  for (char c : *v) low += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (low == "unknown" || low == "none" || low == "n/a" || low == "-") return std::nullopt;
  return v;
}

// The "name=value" lines of nasprobe's report, with the section heading ("LTE Info") before each name.
std::map<std::string, std::string> report_values(const std::string &text) {
  std::map<std::string, std::string> out;
  // Stays in force until the next heading. Lines before the first heading get no prefix, so they
  // are looked up by bare name, such as "PcellPCI".
  std::string section;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    // The last line may lack a newline; pos then moves past the end of the text and the loop
    // stops.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
      // Only a line without "=" that ends in exactly " Info" with something before it is a
      // heading. After "LTE Info", the line "TAC(DIGIT)=27681" is stored under "LTE
      // Info/TAC(DIGIT)".
      if (line.size() > 5 && line.compare(line.size() - 5, 5, " Info") == 0) section = line + "/";
      continue;
    }
    // Split at the first "=", so a value may contain more of them. When a name repeats within a
    // section, the last line wins.
    out[section + line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}

std::optional<unsigned> report_number(const std::map<std::string, std::string> &r, const std::string &name) {
  const auto it = r.find(name);
  // Empty has to be ruled out before the conversion: strtoul would return 0 for it with end at the
  // terminator, which looks like a valid number.
  if (it == r.end() || it->second.empty()) return std::nullopt;
  char *end = nullptr;
  const unsigned long v = std::strtoul(it->second.c_str(), &end, 10);
  // The number must reach the end of the value, so "12a" is nothing rather than 12. The upper
  // limit matters where unsigned long is 64 bits wide, as the cast below would otherwise cut the
  // value.
  if (*end != '\0' || v > 0xFFFFFFFFul) return std::nullopt;
  return static_cast<unsigned>(v);
}

// The IPv4 address and prefix length of interface `ifname` ("10.64.1.2/30"), or nothing.
std::optional<std::string> address_of(const std::string &ifname) {
  ifaddrs *all = nullptr;
  if (::getifaddrs(&all) != 0) return std::nullopt;
  std::optional<std::string> out;
  // The loop ends at the first IPv4 address of the interface; further ones are not reported.
  for (ifaddrs *a = all; a != nullptr && !out; a = a->ifa_next) {
    // getifaddrs lists interfaces without an address too, with a null ifa_addr, so the null test
    // has to come before the family is read.
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET || ifname != a->ifa_name) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto *in = reinterpret_cast<const sockaddr_in *>(a->ifa_addr);
    if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr) continue;
    int bits = 0;
    if (a->ifa_netmask != nullptr)
      bits = __builtin_popcount(reinterpret_cast<const sockaddr_in *>(a->ifa_netmask)->sin_addr.s_addr);
    out = std::string(text) + "/" + std::to_string(bits);
  }
  ::freeifaddrs(all);
  return out;
}

constexpr const char *kNasReport = "/tmp/qmi_response";

// Everything shown is read here, once, from the store (and the report and the interface).
Status read_status(const Reader &r, const std::string &report_text) {
  Status s;
  s.manufacturer = r.text("manufacturer");
  s.model = r.text("model_name");
  s.firmware = r.text("fw_version");
  s.imei = r.text("imei");
  if (auto v = r.number("sim_status")) s.sim = sim_state(*v);
  s.op = known(r.text("operator_name"));
  if (auto v = r.number("ps_reg_stat")) s.reg = registration(*v);
  s.tech = known(r.text("service_name"));
  s.band = known(r.text("band_name"));
  // The host publishes the RSSI as its magnitude in dBm, 0 when there is no signal to report.
  s.rssi_dbm = negative(r.number("rssi_dbm"));
  // Must come after the RSSI is set: a percentage is shown only beside an RSSI, so a stored 0
  // percent with no signal does not appear as a measurement. Above 100 it is dropped.
  if (auto v = r.number("signal_percent"); v && *v <= 100 && s.rssi_dbm) s.quality = static_cast<int>(*v);
  // The key is typed unsigned but holds the module's signed reading (two's complement below 0 °C).
  if (auto v = r.number("temperature"); v && s.model) s.temperature = static_cast<int32_t>(*v);

  s.dual_sim = r.number("dualsim_enable").value_or(0) == 1;
  if (s.dual_sim) {
    // These are the state keys signal_dbm uses to pick the SIM. A key that cannot be read leaves
    // the slot empty, not "down".
    if (auto v = r.number_at(CSID_SIM_STATE)) s.sim1 = *v != 0 ? "up" : "down";
    if (auto v = r.number_at(CSID_SIM_STATE + 1)) s.sim2 = *v != 0 ? "up" : "down";
  }

  const std::string tech = s.tech.value_or("");
  // Substring match, so longer service names count too. NR is handled with the LTE fields, and a
  // name containing both LTE and a 3G term is treated as LTE.
  s.lte = tech.find("LTE") != std::string::npos || tech.find("NR") != std::string::npos;
  s.wcdma = !s.lte && (tech.find("WCDMA") != std::string::npos || tech.find("HSPA") != std::string::npos ||
                       tech.find("UMTS") != std::string::npos || tech.find("HSDPA") != std::string::npos ||
                       tech.find("HSUPA") != std::string::npos);
  if (s.lte) {
    s.rsrp_dbm = r.signal_dbm(CSID_RSRP, "rsrp");
    // The tighter bound of 100 fits a ratio in dB: a published 10 becomes -10 dB.
    s.rsrq_db = negative(r.number("rsrq"), 100);
    // SINR has no sign of its own to lose; 0 dB is a value.
    if (auto v = r.number("sinr"); v && *v < 100) s.sinr_db = static_cast<int>(*v);
  } else if (s.wcdma) {
    s.rscp_dbm = r.signal_dbm(CSID_RSCP, "rscp");
    s.ecio_db = negative(r.number("ecio"), 100);
  }
  // A real RSRP or RSCP is below 0 dBm. This catches the 0 that signal_dbm can return from the
  // text value.
  if (s.rsrp_dbm && *s.rsrp_dbm >= 0) s.rsrp_dbm.reset();
  if (s.rscp_dbm && *s.rscp_dbm >= 0) s.rscp_dbm.reset();

  // The serving cell: the store's, then what nasprobe's last report adds; none while not registered
  // (what a modem last knew of a cell is not a serving cell).
  const auto ps = r.number("ps_reg_stat");
  // Home or roaming. A registration key that is missing counts as not registered.
  const bool registered = ps && (*ps == 1 || *ps == 5);
  if (!registered) {
    // Connection and WAN interface do not depend on a serving cell, so they are filled in before
    // this early return. The same three lines close the function for the registered case; change
    // both together.
    if (auto v = r.number("ps_attached")) s.connection = *v == 1 ? "attached" : "detached";
    s.wan_ifname = r.text_at(CSID_MAIN_WAN_IFNAME);
    if (s.wan_ifname) s.wan_address = address_of(*s.wan_ifname);
    return s;
  }
  // Only the MCC is checked for 0. An MNC of 0 is a valid network code, so it passes as long as
  // the key is there.
  const auto mcc = nonzero(r.number("mcc")), mnc = r.number("mnc");
  if (mcc && mnc) {
    char plmn[16];
    // Zero-padded, because the numbers lost their leading zeros in the store: 208 and 1 give
    // "208-01". A three-digit MNC is printed in full.
    std::snprintf(plmn, sizeof plmn, "%03u-%02u", *mcc, *mnc);
    s.plmn = plmn;
  }
  if (s.lte) s.tac = nonzero(r.number("tac"));
  if (s.wcdma) s.lac = nonzero(r.number("lac"));
  s.cell_id = nonzero(r.number("cell_id"));
  s.earfcn = nonzero(r.number("channel"));
  const auto rep = report_values(report_text);
  if (s.lte) {
    // No store key is read for the PCI, so it comes from the report alone. It is not passed
    // through nonzero because 0 is a valid PCI.
    if (!s.pci) s.pci = report_number(rep, "LTE Info/ServingCellID(DIGIT)");
    if (!s.pci) s.pci = report_number(rep, "PcellPCI");
    // The store takes precedence; the report fills only what is still empty. Where two report
    // names serve one field, the first that yields a value wins.
    if (!s.tac) s.tac = nonzero(report_number(rep, "LTE Info/TAC(DIGIT)"));
    if (!s.cell_id) s.cell_id = nonzero(report_number(rep, "LTE Info/GlobalCellID(DIGIT)"));
    if (!s.earfcn) s.earfcn = nonzero(report_number(rep, "LTE Info/ARFCN"));
    if (!s.earfcn) s.earfcn = nonzero(report_number(rep, "PcellFreq"));
  }
  // Kept as an optional because absent and 0 mean different things below: a stored 0 lets CA read
  // "off", a missing key leaves it empty.
  const auto scc = r.number("scc_active");
  if (scc.value_or(0) != 0) {
    // With bands "Band 7" and "Band 20" and a stored secondary RSRP of 96 this gives "on: Band 7 +
    // Band 20 (secondary RSRP -96 dBm)". A missing band shows as "--" and a missing RSRP drops the
    // bracket.
    std::string ca = "on: " + s.band.value_or("--") + " + " + known(r.text("scc_band")).value_or("--");
    if (auto v = negative(r.number("scc_rsrp"))) ca += " (secondary RSRP " + std::to_string(*v) + " dBm)";
    s.ca = ca;
  } else if (report_number(rep, "ScellState").value_or(0) == 2) {
    const auto p = report_number(rep, "PcellBand"), q = report_number(rep, "ScellBand");
    // Both numbers are needed: 7 and 20 give "on: B7 + B20". If either is missing, CA stays empty
    // rather than claiming "off".
    if (p && q) s.ca = "on: B" + std::to_string(*p) + " + B" + std::to_string(*q);
  } else if (s.lte && scc) {
    s.ca = "off";
  }

  // The packet-domain attachment, and the address the WAN interface got.
  if (auto v = r.number("ps_attached")) s.connection = *v == 1 ? "attached" : "detached";
  s.wan_ifname = r.text_at(CSID_MAIN_WAN_IFNAME);
  if (s.wan_ifname) s.wan_address = address_of(*s.wan_ifname);
  return s;
}

// For a terminal: control bytes a modem answer left in a value (a trailing "\r") shown escaped, so the
// line is not overwritten.
std::string shown(const std::optional<std::string> &v) {
  if (!v) return "--";
  std::string out;
  // Read as unsigned char so that bytes from 0x80 up do not turn negative and fall under the
  // control-byte test; they pass unchanged, which keeps UTF-8 names whole.
  for (unsigned char c : *v) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c == 0x7f) {
      // Two hex digits per byte, so an escape byte appears as \x1b: four characters and the
      // terminator, well within the buffer.
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string with_unit(const std::optional<int> &v, const char *unit) {
  return v ? std::to_string(*v) + unit : "--";
}
std::string plain(const std::optional<unsigned> &v) { return v ? std::to_string(*v) : "--"; }

void print_text(const Status &s) {
  const char *rule = "  -------------------------------\n";
  // An empty group name continues the block above it, with the padding keeping the columns
  // aligned. The value always ends the line, and the box test matches on "label: value" followed
  // by the newline.
  auto row = [](const char *group, const char *label, const std::string &value) {
    std::printf("  %-8s | %14s: %s\n", group, label, value.c_str());
  };
  std::fputs(rule, stdout);
  row("Hardware", "manufacturer", shown(s.manufacturer));
  row("", "model", shown(s.model));
  row("", "firmware", shown(s.firmware));
  row("", "IMEI", shown(s.imei));
  row("", "temperature", s.temperature ? std::to_string(*s.temperature) + " C" : "--");
  std::fputs(rule, stdout);
  row("SIM", "state", shown(s.sim));
  if (s.dual_sim) {
    row("", "SIM 1", shown(s.sim1));
    row("", "SIM 2", shown(s.sim2));
  }
  std::fputs(rule, stdout);
  row("Network", "operator", shown(s.op));
  row("", "registration", shown(s.reg));
  row("", "technology", shown(s.tech));
  row("", "band", shown(s.band));
  row("", "connection", shown(s.connection));
  // Without an interface name there is a single "--"; with a name but no IPv4 address the row
  // reads as the name followed by ", --".
  row("", "WAN interface", s.wan_ifname ? shown(s.wan_ifname) + ", " + shown(s.wan_address) : "--");
  std::fputs(rule, stdout);
  row("Cell", "MCC-MNC", shown(s.plmn));
  // LAC is shown for WCDMA only; everything else, including an unknown technology, gets the TAC
  // label with "--" if there is no value.
  if (s.wcdma)
    row("", "LAC", plain(s.lac));
  else
    row("", "TAC", plain(s.tac));
  row("", "cell ID", plain(s.cell_id));
  if (s.wcdma) {
    row("", "UARFCN", plain(s.earfcn));
  } else {
    row("", "EARFCN", plain(s.earfcn));
    row("", "PCI", plain(s.pci));
    row("", "CA", shown(s.ca));
  }
  std::fputs(rule, stdout);
  row("Signal", "RSSI", with_unit(s.rssi_dbm, " dBm"));
  if (s.lte) {
    row("", "RSRP", with_unit(s.rsrp_dbm, " dBm"));
    row("", "RSRQ", with_unit(s.rsrq_db, " dB"));
    row("", "SINR", with_unit(s.sinr_db, " dB"));
  } else if (s.wcdma) {
    row("", "RSCP", with_unit(s.rscp_dbm, " dBm"));
    row("", "Ec/Io", with_unit(s.ecio_db, " dB"));
  }
  row("", "quality", s.quality ? std::to_string(*s.quality) + "%" : "--");
}

// The overloads let print_json treat all fields alike. Only strings are quoted and escaped; an
// empty optional is a bare null, so scripts can tell it from a text.
std::string json(const std::optional<std::string> &v) {
  return v ? "\"" + support::json_escape(*v) + "\"" : "null";
}
std::string json(const std::optional<int> &v) { return v ? std::to_string(*v) : "null"; }

std::string json(const std::optional<unsigned> &v) { return v ? std::to_string(*v) : "null"; }

// All keys are printed whatever the technology, null where one does not apply, so the shape of the
// object does not vary. The arguments must follow the order of the %s exactly: swapping two would
// still compile and put values under the wrong names.
void print_json(const Status &s) {
  // The first fields of each object in their first order; what came later follows them.
  std::printf(
      "{\"modem\": {\"hardware\": {\"manufacturer\": %s, \"model\": %s, \"firmware\": %s, \"imei\": %s, "
      "\"temperature_celsius\": %s}, "
      "\"sim\": {\"state\": %s, \"dual_sim\": %s, \"sim1\": %s, \"sim2\": %s}, "
      "\"network\": {\"operator\": %s, \"registration\": %s, \"technology\": %s, \"band\": %s, "
      "\"connection\": %s, \"wan_interface\": %s, \"wan_address\": %s}, "
      "\"signal\": {\"rssi_dbm\": %s, \"quality_percent\": %s, \"rsrp_dbm\": %s, \"rsrq_db\": %s, "
      "\"sinr_db\": %s, \"rscp_dbm\": %s, \"ecio_db\": %s}, "
      "\"cell\": {\"mcc_mnc\": %s, \"tac\": %s, \"lac\": %s, \"cell_id\": %s, \"earfcn\": %s, \"pci\": %s, "
      "\"ca\": %s}}}\n",
      json(s.manufacturer).c_str(), json(s.model).c_str(), json(s.firmware).c_str(), json(s.imei).c_str(),
      json(s.temperature).c_str(), json(s.sim).c_str(), s.dual_sim ? "true" : "false", json(s.sim1).c_str(),
      json(s.sim2).c_str(), json(s.op).c_str(), json(s.reg).c_str(), json(s.tech).c_str(),
      json(s.band).c_str(), json(s.connection).c_str(), json(s.wan_ifname).c_str(), json(s.wan_address).c_str(),
      json(s.rssi_dbm).c_str(), json(s.quality).c_str(), json(s.rsrp_dbm).c_str(), json(s.rsrq_db).c_str(),
      json(s.sinr_db).c_str(), json(s.rscp_dbm).c_str(), json(s.ecio_db).c_str(), json(s.plmn).c_str(),
      json(s.tac).c_str(), json(s.lac).c_str(), json(s.cell_id).c_str(), json(s.earfcn).c_str(),
      json(s.pci).c_str(), json(s.ca).c_str());
}

// The supported USB modems of this machine, in the order the host looks at them; it serves the first.
std::vector<wwanhost::Candidate> modems() { return wwanhost::find_modems("/sys/bus/usb/devices"); }

// Upper-cased because sysfs gives the IDs in lower-case hex, so the result reads like "2C7C:0125".
std::string usb_id(const std::string &name) {
  auto attr = [&](const char *a) {
    std::string v;
    support::read_first_line(("/sys/bus/usb/devices/" + name + "/" + a).c_str(), v, 16);
    for (char &c : v) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return v;
  };
  return attr("idVendor") + ":" + attr("idProduct");
}

// Uses sysfs only, so it works without a store. Finding no modem is a valid answer and returns 0.
// The index printed is the number --modem takes.
int list_modems() {
  const auto all = modems();
  if (all.empty()) {
    std::printf("no supported USB modem in /sys/bus/usb/devices\n");
    return 0;
  }
  for (size_t i = 0; i < all.size(); ++i)
    std::printf("%zu  %-8s %-10s %-13s %s\n", i, all[i].name.c_str(), usb_id(all[i].name).c_str(),
                all[i].plugin.c_str(),
                i == 0 ? "served by the host: its status is in the store"
                       : "not served: the host brings up the first supported modem only");
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  bool as_json = false, list = false;
  // -1 means the option was not given. 0 then takes the same path, since modem 0 is the one the
  // store describes.
  long modem = -1;
  // Options are taken from left to right: --help and --version end the program at once, so a bad
  // option after them is not noticed, while one before them is an error.
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--version") {
      std::fputs("modemstatus (cellrouter) " CELLROUTER_VERSION "\n", stdout);
      return 0;
    }
    if (a == "--json") {
      as_json = true;
      continue;
    }
    if (a == "--list") {
      list = true;
      continue;
    }
    if (a == "--modem") {
      const auto n = i + 1 < argc ? wwanhost::parse_int(argv[i + 1], 0, 127) : std::nullopt;
      if (!n) {
        std::fprintf(stderr, "modemstatus: --modem takes a modem number of --list (0 to 127)%s%s; see modemstatus --help\n",
                     i + 1 < argc ? ", not " : "", i + 1 < argc ? argv[i + 1] : "");
        return kExitUsage;
      }
      modem = *n;
      // Steps over the number, which would otherwise be taken for an unknown option in the next
      // round.
      ++i;
      continue;
    }
    std::fprintf(stderr, "modemstatus: unknown option '%s'; see modemstatus --help\n", argv[i]);
    return kExitUsage;
  }
  // Comes before the store is looked for, so --list needs none; --json and --modem have no effect
  // beside it.
  if (list) return list_modems();
  // An empty list is no error here: unless a modem above 0 was asked for, the status is still
  // shown from the store. The list is needed again for the closing note on further modems.
  const auto present = modems();
  if (modem > 0) {
    if (static_cast<size_t>(modem) >= present.size()) {
      std::fprintf(stderr, "modemstatus: no modem %ld: %zu supported modem%s (modemstatus --list)\n", modem,
                   present.size(), present.size() == 1 ? "" : "s");
      return kExitNoModem;
    }
    // The range check above guarantees at least two entries here, so present[0] in the message
    // exists.
    const auto &m = present[static_cast<size_t>(modem)];
    std::fprintf(stderr,
                 "modemstatus: modem %ld (%s, %s, %s) is not served: the host brings up modem 0 (%s) only, "
                 "so the store holds no status of modem %ld\n",
                 modem, m.name.c_str(), usb_id(m.name).c_str(), m.plugin.c_str(), present[0].name.c_str(), modem);
    return kExitNoModem;
  }
  std::string dir, why;
  if (!kvs::location::store_dir(true, dir, why)) {
    std::fprintf(stderr, "modemstatus: %s\n", why.c_str());
    return kExitNoStore;
  }
  const int h = open_csman(dir.c_str(), 0);
  if (h < 0) return kExitNoStore;
  std::string report;
  // The result is not checked because the report only supplements the store; without it, the
  // fields it would have filled show as not published.
  support::read_small_file(kNasReport, report, 16384);
  // Status holds copies of everything, so the store can be closed before anything is printed.
  const Status s = read_status(Reader(h), report);
  close_csman(h);
  // The model name is the sign that a modem was published at all. Without it nothing goes to
  // stdout, so a script gets exit status 1 and no JSON object full of nulls.
  if (!s.model) {
    std::fprintf(stderr, "modemstatus: no modem published in %s yet (model_name is not set)\n", dir.c_str());
    return kExitNoModem;
  }
  if (as_json)
    print_json(s);
  else
    print_text(s);
  // Nothing of a second modem is silently left out.
  if (!as_json && present.size() > 1)
    std::printf("  (modem 0 of %zu: modemstatus --list)\n", present.size());
  // stdout is buffered, so a write error such as a full disk may only surface at this flush; it
  // must not end in status 0.
  return std::fflush(stdout) == 0 ? 0 : kExitNoModem;
}
