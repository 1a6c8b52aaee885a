// modemstatus: the cellular modem's state as the host published it in the configuration store, read
// key by key by name (model_name, operator_name, ...), in the manner of `mmcli -m 0`; --json for
// scripts.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "kvstore.h"
#include "location.h"
#include "modemkit/keynames.h"
#include "support/json.h"
#include "support/signal_text.h"

#ifndef CELLROUTER_VERSION
#define CELLROUTER_VERSION "unknown"
#endif

namespace {

constexpr int kExitNoModem = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNoStore = 3;

constexpr const char kUsage[] =
    "modemstatus: shows the cellular modem's status as the host daemon published it (reads only)\n"
    "usage: modemstatus [--json]\n"
    "       modemstatus --help | --version\n"
    "Shows the cellular modem as the host daemon published it in the configuration store ($" KVSTORE_PATH_ENV
    ",\n"
    "default " KVSTORE_DEFAULT_PATH
    "): model, firmware, IMEI, SIM state, operator, registration,\n"
    "technology, band and signal. \"--\" (null in JSON) is a value not published (yet).\n"
    "  --json   one JSON object: {\"modem\": {\"hardware\": {...}, \"sim\": {...}, \"network\": {...},\n"
    "           \"signal\": {\"rssi_dbm\": -65, \"quality_percent\": 77}}}\n"
    "Exit status: 0 shown, 1 no modem published yet (no model), 2 bad usage,\n"
    "3 store unavailable (not there, cannot be opened, $" KVSTORE_PATH_ENV " empty).\n"
    "It only reads the store (it never makes one), so it runs anywhere.\n";

// The SIM state the host publishes (sim_status).
const char *sim_state(unsigned v) {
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

class Reader {
 public:
  explicit Reader(int h) : h_(h) {}
  std::optional<std::string> text(const char *name) const {
    const auto key = modemkit::key_by_name(name);
    char buf[256] = {};
    if (!key || read_csman_str_l(h_, *key, buf, sizeof buf) < 0 || buf[0] == '\0') return std::nullopt;
    return std::string(buf);
  }
  std::optional<unsigned> number(const char *name) const {
    const auto key = modemkit::key_by_name(name);
    unsigned v = 0;
    if (!key || read_csman_uint(h_, *key, &v) < 0) return std::nullopt;
    return v;
  }
  std::optional<int> number_at(unsigned key) const {
    int v = 0;
    if (read_csman_int(h_, key, &v) < 0) return std::nullopt;
    return v;
  }

  // RSRP or RSCP in dBm of the SIM in use: the SIM's own integer key (a magnitude) when it holds one,
  // otherwise the modem's text ("-115.00"), which is what the host publishes and describes the SIM the
  // modem serves (the first whose state key, 0x801E5020 + s, is non-zero; SIM 1 when none is).
  std::optional<int> signal_dbm(unsigned sim_key_base, const char *text_name) const {
    int sim = 0;
    for (unsigned s = 0; s < 2; ++s)
      if (auto st = number_at(0x801E5020 + s); st && *st != 0) {
        sim = static_cast<int>(s);
        break;
      }
    if (auto v = number_at(sim_key_base + static_cast<unsigned>(sim)); v && *v > 0) return -*v;
    int magnitude = 0;
    if (auto t = text(text_name); t && support::parse_signal_text(*t, &magnitude)) return -magnitude;
    return std::nullopt;
  }

 private:
  int h_;
};

struct Status {
  std::optional<std::string> manufacturer, model, firmware, imei, sim, op, reg, tech, band;
  std::optional<int> rssi_dbm, quality, rsrp_dbm, rscp_dbm, temperature;
};

Status read_status(const Reader &r) {
  Status s;
  s.manufacturer = r.text("manufacturer");
  s.model = r.text("model_name");
  s.firmware = r.text("fw_version");
  s.imei = r.text("imei");
  if (auto v = r.number("sim_status")) s.sim = sim_state(*v);
  s.op = r.text("operator_name");
  if (auto v = r.number("ps_reg_stat")) s.reg = registration(*v);
  s.tech = r.text("service_name");
  s.band = r.text("band_name");
  // The host publishes the RSSI as its magnitude in dBm, 0 when there is no signal to report.
  if (auto v = r.number("rssi_dbm"); v && *v != 0 && *v < 200) s.rssi_dbm = -static_cast<int>(*v);
  if (auto v = r.number("signal_percent"); v && *v <= 100 && s.rssi_dbm) s.quality = static_cast<int>(*v);
  s.rsrp_dbm = r.signal_dbm(0x801E8860, "rsrp");
  s.rscp_dbm = r.signal_dbm(0x801E7C20, "rscp");
  // The key is typed unsigned but holds the module's signed reading (two's complement below 0 °C).
  if (auto v = r.number("temperature"); v && s.model) s.temperature = static_cast<int32_t>(*v);
  return s;
}

// For a terminal: control bytes a modem answer left in a value (a trailing "\r") shown escaped, so the
// line is not overwritten.
std::string shown(const std::optional<std::string> &v) {
  if (!v) return "--";
  std::string out;
  for (unsigned char c : *v) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void print_text(const Status &s) {
  const char *rule = "  -------------------------------\n";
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
  std::fputs(rule, stdout);
  row("Network", "operator", shown(s.op));
  row("", "registration", shown(s.reg));
  row("", "technology", shown(s.tech));
  row("", "band", shown(s.band));
  std::fputs(rule, stdout);
  row("Signal", "RSSI", s.rssi_dbm ? std::to_string(*s.rssi_dbm) + " dBm" : "--");
  row("", "quality", s.quality ? std::to_string(*s.quality) + "%" : "--");
  row("", "RSRP", s.rsrp_dbm ? std::to_string(*s.rsrp_dbm) + " dBm" : "--");
  row("", "RSCP", s.rscp_dbm ? std::to_string(*s.rscp_dbm) + " dBm" : "--");
}

std::string json(const std::optional<std::string> &v) {
  return v ? "\"" + support::json_escape(*v) + "\"" : "null";
}
std::string json(const std::optional<int> &v) { return v ? std::to_string(*v) : "null"; }

void print_json(const Status &s) {
  std::printf(
      "{\"modem\": {\"hardware\": {\"manufacturer\": %s, \"model\": %s, \"firmware\": %s, \"imei\": %s, "
      "\"temperature_celsius\": %s}, "
      "\"sim\": {\"state\": %s}, "
      "\"network\": {\"operator\": %s, \"registration\": %s, \"technology\": %s, \"band\": %s}, "
      "\"signal\": {\"rssi_dbm\": %s, \"quality_percent\": %s, \"rsrp_dbm\": %s, \"rscp_dbm\": %s}}}\n",
      json(s.manufacturer).c_str(), json(s.model).c_str(), json(s.firmware).c_str(), json(s.imei).c_str(),
      json(s.temperature).c_str(), json(s.sim).c_str(), json(s.op).c_str(), json(s.reg).c_str(),
      json(s.tech).c_str(), json(s.band).c_str(), json(s.rssi_dbm).c_str(), json(s.quality).c_str(),
      json(s.rsrp_dbm).c_str(), json(s.rscp_dbm).c_str());
}

}  // namespace

int main(int argc, char **argv) {
  bool as_json = false;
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
    std::fprintf(stderr, "modemstatus: unknown option '%s'; see modemstatus --help\n", argv[i]);
    return kExitUsage;
  }
  std::string dir, why;
  if (!kvs::location::store_dir(true, dir, why)) {
    std::fprintf(stderr, "modemstatus: %s\n", why.c_str());
    return kExitNoStore;
  }
  const int h = open_csman(dir.c_str(), 0);
  if (h < 0) return kExitNoStore;
  const Status s = read_status(Reader(h));
  close_csman(h);
  if (!s.model) {
    std::fprintf(stderr, "modemstatus: no modem published in %s yet (model_name is not set)\n", dir.c_str());
    return kExitNoModem;
  }
  if (as_json)
    print_json(s);
  else
    print_text(s);
  return std::fflush(stdout) == 0 ? 0 : kExitNoModem;
}
