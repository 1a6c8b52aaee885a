// Identity and SIM operations: who the module and the SIM are, the PIN step of the SIM check and the
// SIM side of the start-up. Answers are parsed by ident_parse.cpp; what differs per family comes from
// the family's table (kIdent).
#include "ident.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "ident_parse.h"
#include "modemkit/bandinfo.h"
#include "support/handles.h"
#include "support/secrets.h"
#include "wwanhost.h"

namespace plugin::ident {
namespace {

template <std::size_t N>
void store(char (&field)[N], std::string_view text) {
  store_text(field, N, text);
}

// A text as a log argument: bounded, and terminated in a buffer of its own.
class shown {
 public:
  explicit shown(std::string_view s) : s_(s) {}
  const char *c_str() const { return s_.c_str(); }

 private:
  std::string s_;
};

// The answer to a PIN command as the log shows it: every occurrence of the code and every secret of
// an echoed PIN command replaced by the one fixed mask (support/secrets.h). The channel masks the
// echo already; this also covers an answer that arrived some other way.
std::string masked(std::string_view answer, std::string_view pin) {
  std::string s{answer};
  if (!pin.empty()) {
    for (std::size_t at = s.find(pin); at != std::string::npos;
         at = s.find(pin, at + support::kSecretMask.size()))
      s.replace(at, pin.size(), support::kSecretMask);
  }
  return support::mask_secrets(s);
}

// Values of the SIM status published for the web interface and of the PIN step's result.
constexpr uint32_t kSimAsksPin = 0;
constexpr uint32_t kSimReady = 1;
constexpr uint32_t kSimMissing = 2;
constexpr uint32_t kSimPinFailed = 3;
constexpr uint32_t kSimPinNotConfigured = 4;
constexpr uint32_t kPinStateReady = 0;
constexpr uint32_t kPinStateRefused = 1;
constexpr uint32_t kPinStateNoSim = 8;
constexpr uint32_t kPinStateStillLocked = 10;

// sim_checking results.
constexpr int kCheckReady = 1;
constexpr int kCheckPin = 0;
constexpr int kCheckMissing = -1;

// openlog keeps a pointer to the identifier, which lives in this plug-in: once the SIM check has made it
// the process's, unloading the plug-in drops it again, so that no later syslog line reads it.
char g_syslog_ident[48];
bool g_syslog_ident_set = false;

__attribute__((destructor)) void drop_sim_check_ident() {
  if (g_syslog_ident_set) closelog();
}

}  // namespace

}  // namespace plugin::ident

using namespace plugin::ident;
namespace at = plugin::at;

extern "C" {

PLUGIN_API int get_card_model_name(const char *port, int parse, int wait) {
  plugin::log("%s %s() #%d: Start to get 3G card model name\n", plugin::kFamily.name, __func__,
              kTagModelStart);
  static constexpr char kCmd[] = "AT+CGMM\r";
  at::answer answer;
  if (at::send(port, kCmd, answer, wait) == -1) {
    plugin::log("%s() #%d: Card name AT command error\n", __func__, kTagModelError);
    return -1;
  }
  if (parse != 1) {
    plugin::log("%s() #%d: Card name empty\n", __func__, kTagModelEmpty);
    return 0;
  }
  bool marker = false;
  auto model = model_name(answer.text(), marker);
  if (!marker) {
    plugin::log("no response of get_card_model_name\n");
    cellular_info.model_query_state = 3;
    return -1;
  }
  if (!model) return 0;
  if (kIdent.logs_card_info) plugin::log("Card Info=%s\n", shown(*model).c_str());
  store(cellular_info.model_name, *model);
  return 0;
}

PLUGIN_API int get_card_version(const char *port, int parse, int wait) {
  if (kIdent.card_version == card_version_style::none) return 0;
  at::answer answer;
  int sent = kIdent.card_version == card_version_style::cgmr_variant
                 ? at::send(port, "AT+CGMR\r", answer, wait)
                 : at::send(port, "AT!HWID?\r", answer, wait);
  if (sent == -1) return -1;
  plugin::log("%d:::Module get_card_version version=%s\n", kTagVersionAnswer, shown(answer.text()).c_str());
  if (parse != 1) {
    plugin::log("%s() #%d: Module Hw Version AT command error\n", __func__, kTagVersionError);
    return 0;
  }
  if (kIdent.card_version == card_version_style::cgmr_variant) {
    auto revision = cgmr_revision(answer.text());
    if (!revision) {
      plugin::log("%d:::Get Module Hw Version empty\n", kTagVersionEmpty);
      return 0;
    }
    plugin::log("%d:::mod_version=%s\n", kTagVersionText, shown(*revision).c_str());
    if (auto variant = kIdent.variant_of != nullptr ? kIdent.variant_of(*revision) : std::nullopt) {
      plugin::log("%d:::Module mod_hw_version version=%s\n", kTagHwVersion, shown(*variant).c_str());
      store(cellular_info.hw_version, *variant);
    }
    return 0;
  }
  if (auto hw = word_after(answer.text(), "Revision: ")) {
    store(cellular_info.hw_version, *hw);
    plugin::log("%d:::mod_hw_version=%s\n", kTagHwVersion, cellular_info.hw_version);
  } else {
    plugin::log("%d:::Get Module Hw Version empty\n", kTagVersionEmpty);
  }
  return 0;
}

PLUGIN_API int get_fw_version(const char *port, int parse, int wait) {
  at::answer answer;
  if (kIdent.fw_version == fw_version_style::gmr) {
    if (at::send(port, "AT+GMR\r", answer, wait) == -1) return -1;
    auto version = gmr_version(answer.text());
    if (!version) return -1;
    store(cellular_info.fw_version, *version);
    plugin::log("%d:::mod_version=%s\n", kTagFwVersion, cellular_info.fw_version);
    return 0;
  }
  if (at::send(port, "AT+CGMR\r", answer, wait) == -1) return -1;
  if (kIdent.logs_fw_answer)
    plugin::log("%d:::Module get_card_version version=%s\n", kTagFwAnswer, shown(answer.text()).c_str());
  if (parse != 1) {
    plugin::log("%s() #%d: Module Fw Version AT command error\n", __func__, kTagFwError);
    return 0;
  }
  auto version = cgmr_revision(answer.text());
  if (!version) {
    plugin::log("%d:::Get Module Fw Version empty\n", kTagFwEmpty);
    return 0;
  }
  store(cellular_info.fw_version, *version);
  if (kIdent.logs_fw_tagged) plugin::log("%d:::mod_fw_version=%s\n", kTagFwVersion, cellular_info.fw_version);
  if (kIdent.logs_fw_plain) plugin::log("mod_fw_version=%s\n", cellular_info.fw_version);
  return 0;
}

PLUGIN_API int get_manufacturer(const char *port, int parse, int wait) {
  if (parse != 1) {
    plugin::log("%s() #%d: CGMI AT command error\n", __func__, kTagCgmiError);
    return -1;
  }
  at::answer answer;
  const bool ati = kIdent.manufacturer == manufacturer_style::ati;
  int sent = ati ? at::send(port, "ATI\r", answer, wait) : at::send(port, "AT+CGMI\r", answer, wait);
  if (sent == -1) {
    // The message names the IMSI command; it has always read so and log readers look for it.
    plugin::log("%d send_AT_command AT+CIMI failed!", kTagSendFailed);
    return -1;
  }
  if (!ati) {
    auto name = cgmi_name(answer.text());
    if (!name) return -1;
    plugin::log("get_manufacturer manufacturer = [%s]\n", shown(*name).c_str());
    store(cellular_info.manufacturer, *name);
    return 0;
  }
  auto name = ati_manufacturer(answer.text());
  if (!name) return 0;
  if (kIdent.logs_manufacturer) plugin::log("get_manufacturer manufacturer = [%s]\n", shown(*name).c_str());
  store(cellular_info.manufacturer, *name);
  return 0;
}

PLUGIN_API int get_imei(const char *port, int parse, int wait) {
  at::answer answer;
  if (at::send(port, "AT+CGSN\r", answer, wait) == -1 || parse != 1) return 0;
  std::string_view text = answer.text();
  if (text.find("ERROR") != std::string_view::npos) {
    plugin::log("%d AT+CGSN ERROR!", kTagCgsnError);
    return -1;
  }
  auto value = imei(text);
  if (!value) return -1;
  if (kIdent.logs_imei && text.find("+CGSN:") == std::string_view::npos)
    plugin::log("get_imei result = %s\n", shown(*value).c_str());
  store(cellular_info.imei, *value);
  return 0;
}

PLUGIN_API int get_imsi(const char *port, int parse, int wait) {
  char path[64];
  std::snprintf(path, sizeof path, "/var/config/imsi_%d", index_3G);
  at::answer answer;
  if (at::send(port, "AT+CIMI\r", answer, wait) == -1) {
    plugin::log("%d send_AT_command AT+CIMI failed!", kTagSendFailed);
    return -1;
  }
  std::string_view value;
  if (parse == 1) {
    bool marker = false;
    auto found = imsi(answer.text(), marker);
    if (!marker) {
      sleep(1);
      return -1;
    }
    if (!found) return -1;
    value = *found;
  }
  store(cellular_info.imsi, value);
  plugin::log("get imsi==%s\n", cellular_info.imsi);
  if (support::File f{std::fopen(path, "w")}) std::fputs(cellular_info.imsi, f.get());
  return 0;
}

PLUGIN_API int get_pin_puk_code_remaining_time(const char *port, int parse, int wait) {
  (void)parse;
  at::answer answer;
  if (kIdent.retries == retries_style::qpinc) {
    if (at::send(port, "AT+QPINC?\r", answer, wait) == -1) {
      plugin::log("%d send_AT_command AT+CIMI failed!", kTagSendFailed);
      return -1;
    }
    PinPuk left{0, 0};
    if (auto counts = qpinc(answer.text())) {
      left = *counts;
    } else {
      plugin::log("%d:::SIM not insert or response error\n", kTagSimNotInserted);
    }
    cellular_info.pin_retries = left.pin;
    cellular_info.puk_retries = left.puk;
    return 0;
  }
  // VERIFY and UNBLOCK of PIN 1 without data: the SIM answers with the attempts left in the status
  // word. Each command goes out as 27 bytes (its text, the NUL and two more zero bytes).
  static constexpr char kVerify[27] = "AT+CSIM=10,\"0020000100\"\r";
  static constexpr char kUnblock[27] = "AT+CSIM=10,\"002C000100\"\r";
  if (at::send(port, kVerify, answer, wait) == -1) {
    plugin::log("%d send_AT_command AT+CIMI failed!", kTagSendFailed);
    return -1;
  }
  const unsigned pin = csim_attempts(answer.text());
  at::answer second;
  at::send(port, kUnblock, second, wait);
  const unsigned puk = csim_attempts(second.text());
  cellular_info.pin_retries = pin;
  cellular_info.puk_retries = puk;
  return 0;
}

PLUGIN_API int get_iccid(const char *port, int parse, int wait) {
  (void)parse;
  at::answer answer;
  if (at::send(port, "AT+ICCID\r", answer, wait) < 0) {
    plugin::log("%d send_AT_command AT+ICCID failed!", kTagIccidFailed);
    return -1;
  }
  if (answer.text().find("ERROR") != std::string_view::npos) {
    plugin::log("%d AT+ICCID ERROR!", kTagIccidError);
    return -1;
  }
  auto value = iccid(answer.text());
  if (!value) {
    plugin::log("%d AT+ICCID ERROR!", kTagIccidError);
    return -1;
  }
  store(cellular_info.iccid, *value);
  return 0;
}

PLUGIN_API int get_modem_info(usb_device *device) {
  const at::port at_port = at::port_of(device);
  const char *port = at_port.path;
  constexpr int kParse = 1;
  constexpr int kWait = 3;
  if (kIdent.unlock != nullptr) kIdent.unlock(port, kWait);
  get_card_model_name(port, kParse, kWait);
  if (kIdent.firmware_before_card_version) {
    get_fw_version(port, kParse, kWait);
    get_card_version(port, kParse, kWait);
  } else {
    get_card_version(port, kParse, kWait);
    get_fw_version(port, kParse, kWait);
  }
  get_manufacturer(port, kParse, kWait);
  initial_urc(device, 0);
  get_imei(port, kParse, kWait);
  get_imsi(port, kParse, kWait);
  get_pin_puk_code_remaining_time(port, kParse, kWait);
  get_iccid(port, kParse, kWait);
  return 0;
}

PLUGIN_API int init_sim_checking(usb_device *device) {
  std::snprintf(g_syslog_ident, sizeof g_syslog_ident, "O3G/Init_Sim_Checking_%d", 0);
  openlog(g_syslog_ident, 0, LOG_USER);
  g_syslog_ident_set = true;
  const at::port at_port = at::port_of(device);
  const char *port = at_port.path;

  cellular_info_t &record = cellular_info;
  get_modem_init_para(MODEM_PARA_STORE, 0, &record, 8);
  int r = sim_checking(&record, device);

  const char *pin = nullptr;
  char sim = '-';
  if (record.sim_lock.dualsim_card_status == 1) {
    pin = record.sim_lock.pin_code_simA;
    sim = 'A';
  } else if (record.sim_lock.dualsim_card_status == 2) {
    pin = record.sim_lock.pin_code_simB;
    sim = 'B';
  }
  const std::string_view code =
      pin == nullptr ? std::string_view{}
                     : std::string_view{pin, strnlen(pin, sizeof record.sim_lock.pin_code_simA)};

  int status = 0;
  if (r == kCheckReady) {
    plugin::print("CSID_S_3G_MULTIWAN_SIM_STATUS:simcardStatus[%d](ok!) \n", 1);
    record.sim_status = kSimReady;
    record.sim_lock.pin_state = kPinStateReady;
    status = 1;
  } else if (r == kCheckMissing) {
    plugin::log_at(LOG_INFO, "SIM not inserted or not detected! Please check if SIM card is inserted");
    record.sim_status = kSimMissing;
    record.sim_lock.pin_state = kPinStateNoSim;
    status = 2;
  } else if (r == kCheckPin && code.empty()) {
    record.sim_status = kSimPinNotConfigured;
    record.sim_lock.pin_state = kPinStateRefused;
    plugin::log("Need pin code,but do not provide");
    status = 4;
  } else if (r == kCheckPin && !valid_pin(code)) {
    // A code that is not 4 to 8 digits is not a PIN the SIM can take; sending it would only risk an
    // attempt (and its characters would not be masked in the AT logs).
    plugin::log("The PIN configured for SIM %c is not 4 to 8 digits, it is not entered", sim);
    record.sim_status = kSimPinFailed;
    record.sim_lock.pin_state = kPinStateRefused;
    status = 3;
  } else if (r == kCheckPin) {
    record.sim_status = kSimAsksPin;
    plugin::log("Entering the PIN configured for SIM %c", sim);
    char cmd[32];
    int n = std::snprintf(cmd, sizeof cmd, "AT+CPIN=\"%.*s\"\r", static_cast<int>(code.size()), code.data());
    at::answer answer;
    at::send_raw(port, cmd, n, answer, 3);
    std::memset(cmd, 0, sizeof cmd);
    plugin::log("PIN answer: %s", masked(answer.text(), code).c_str());
    if (answer.text().find("incorrect password") != std::string_view::npos) {
      plugin::log_at(LOG_INFO, "%s %d ---- Check PIN Failed,please input the right PIN code.",
                     plugin::kFamily.name, kTagPinFailed);
      record.sim_status = kSimPinFailed;
      record.sim_lock.pin_state = kPinStateRefused;
      // A refused PIN is not entered again: every attempt counts against the SIM.
      return r;
    }
    sleep(2);
    r = sim_checking(&record, device);
    if (r != kCheckReady) {
      plugin::log("enter pin code, but not correct, clear pin code \n ");
      record.sim_lock.pin_state = kPinStateStillLocked;
      plugin::print(
          "CSID_S_3G_MULTIWAN_SIM_STATUS:simcardStatus[%d](enter pin code, but not correct, clear pin code) "
          "\n",
          3);
      status = 3;
    } else {
      // The code was taken: the PIN step's result is "ready", not what an earlier check left.
      record.sim_lock.pin_state = kPinStateReady;
      status = 1;
    }
    record.sim_status = static_cast<uint32_t>(status);
  }
  plugin::log("%s sim_checking for simcardStatus[%d]!!\n", "init_sim_checking", status);
  get_modem_init_para(MODEM_PARA_STORE, 1, &record, 8);
  record.sim_check_done = 1;
  get_modem_init_para(MODEM_PARA_STORE, 1, &record, 22);
  return r;
}

PLUGIN_API int init_sim_switch(usb_device *device) {
  if (kIdent.sim_switch_waits_for_at) {
    const at::port at_port = at::port_of(device);
    const char *port = at_port.path;
    // The module may still be starting: give its AT port up to six chances to answer.
    for (int i = 0; i < 6; ++i) {
      at::answer answer;
      at::send(port, "AT\r", answer, 2);
      if (answer.text().find("OK") != std::string_view::npos) break;
      sleep(2);
    }
    PLUGIN_EXEC("echo 2 > /proc/irq/249/smp_affinity");
  }
  PLUGIN_EXEC("rm -rf /var/config");
  PLUGIN_EXEC("mkdir /var/config");
  InitialDualsimModule(device);
  generic_modem_init(device, 2, 3);
  return 1;
}

}  // extern "C"
