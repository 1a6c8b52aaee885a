// SIM state check, radio restart, thermal unlock, SMS storage check and the USSD flag.
#include <strings.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "bandinfo_internal.h"
#include "modemkit/bandinfo.h"
#include "support/log.h"

namespace {

struct Identity {
  uint16_t vendor;
  uint16_t product;
};

bool is(const usb_device* d, const Identity& id) {
  return d && d->idVendor == id.vendor && d->idProduct == id.product;
}

template <std::size_t N>
bool any_of(const usb_device* d, const Identity (&ids)[N]) {
  for (const Identity& id : ids)
    if (is(d, id)) return true;
  return false;
}

// Sierra Wireless modules answer a SIM that is present but still settling with this error.
constexpr Identity kSimWrongIsReady[] = {{0x1199, 0x9071}, {0x1199, 0x9091}, {0x1199, 0x68C0}};
// Modules whose SIM interface needs longer after start-up: their first errors get longer pauses.
constexpr Identity kSlowSim[] = {{0x05C6, 0x9003}, {0x2C7C, 0x0125}};
// Modules without USSD service.
constexpr Identity kNoUssd[] = {{0x19D2, 0x1432}, {0x1199, 0x9071}, {0x1199, 0x9091},
                                {0x2C7C, 0x0800}, {0x2C7C, 0x0801}, {0x05C6, 0x90DB}};

struct ThermalRule {
  Identity id;
  const char* command;
  const char* message;
};

constexpr const char kSierraThermal[] = "AT!PCTEMPLIMITS=105,80,70,-30,-45\r";
constexpr const char kQuectelThermal[] = "AT+QCFG=\"thermal/limit_rates\",0\r";
constexpr const char kZteThermal[] = "AT+ZTEMPCTRL=H\r";
constexpr const char kSierraThermalMsg[] = "Temperatue restrict is unlock with sierra wireless module MC7455";
constexpr const char kQuectelThermalMsg[] = "Temperatue restrict is unlock with quectel module";
constexpr const char kZteThermalMsg[] = "Temperatue restrict is unlock with zte module";

constexpr ThermalRule kThermalRules[] = {
    {{0x1199, 0x9071}, kSierraThermal, kSierraThermalMsg},
    {{0x2C7C, 0x0121}, kQuectelThermal, kQuectelThermalMsg},
    {{0x2C7C, 0x0125}, kQuectelThermal, kQuectelThermalMsg},
    {{0x2C7C, 0x0306}, kQuectelThermal, kQuectelThermalMsg},
    {{0x2C7C, 0x0296}, kQuectelThermal, kQuectelThermalMsg},
    {{0x2C7C, 0x0512}, kQuectelThermal, kQuectelThermalMsg},
    {{0x05C6, 0x9003}, kQuectelThermal, kQuectelThermalMsg},
    {{0x19D2, 0x1432}, kZteThermal, kZteThermalMsg},
};

// Output buffer of the library's own AT exchanges: the channel never writes more than this.
constexpr int kAnswerSize = 32768;

// How often the SIM check tries to open an AT port that cannot be opened (one second apart) before it
// gives up with -1. A modem that re-enumerates after a reset has its serial ports back well within this.
constexpr int kPortOpenAttempts = 10;
// "+CME ERROR:" answers are retried while the count is at most this; the next one ends the check.
constexpr int kMaxSimErrorRetries = 9;
// The slow-SIM modules pause two seconds after each of their first three errors.
constexpr int kSlowPauseErrors = 3;

bool contains(std::string_view hay, std::string_view needle) {
  return hay.find(needle) != std::string_view::npos;
}

// The C library's atoi over a bounded view: blanks, an optional sign, digits; 0 without digits.
int leading_int(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  long long v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    v = v * 10 + (s[i] - '0');
    if (v > INT32_MAX) v = INT32_MAX + 1LL;  // saturate; the answer's counts are small
  }
  if (neg) v = -v;
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  return static_cast<int>(v);
}

bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Next blank-separated word of `s` from `pos`, cut to size-1 characters (the rest of a longer word is
// skipped, not taken as the next word).
void next_word(std::string_view s, std::size_t& pos, char* out, std::size_t size) {
  while (pos < s.size() && is_blank(s[pos])) ++pos;
  std::size_t n = 0;
  while (pos < s.size() && !is_blank(s[pos])) {
    if (n + 1 < size) out[n++] = s[pos];
    ++pos;
  }
  out[n] = '\0';
}

// What one AT+CPIN? answer says. kRetry: a "+CME ERROR:" answer, to be looked at again.
constexpr int kRetry = 2;

int classify_cpin(std::string_view answer) {
  if (contains(answer, "+CPIN:READY") || (contains(answer, "+CPIN:") && contains(answer, "READY"))) return 1;
  if (contains(answer, "+CPIN: SIM PIN")) return 0;
  if (std::size_t at = answer.find("CPIN:"); at != std::string_view::npos) {
    char first[32];
    char second[32];
    std::size_t pos = at + 5;
    next_word(answer, pos, first, sizeof first);
    next_word(answer, pos, second, sizeof second);
    support::log("SIM authentication: %s %s", first, second);
    if (strcasecmp(first, "SIM") == 0) {
      if (std::strcmp(second, "PIN") == 0) return 0;
      if (std::strcmp(second, "PUK") == 0) return -3;
    }
    return std::strstr(first, "READY") ? 1 : -99;
  }
  if (!contains(answer, "+CME ERROR:")) return -99;
  return kRetry;
}

}  // namespace

extern "C" {

MODEMKIT_API int sim_checking(cellular_info_t* record, usb_device* device) {
  (void)record;
  char port[32];
  modemkit::bandinfo::device_at_port(device, port, sizeof port);
  std::vector<char> answer(kAnswerSize + 1, '\0');
  static constexpr char kCpin[] = "AT+CPIN?\r";
  int errors = 0;
  for (;;) {
    int closed = 0;
    for (;;) {
      answer[0] = '\0';
      if (ATcmd(port, kCpin, sizeof kCpin, answer.data(), kAnswerSize, 3, 0) != -1) break;
      if (++closed >= kPortOpenAttempts) {
        support::log("AT port [%s] could not be opened %d times, SIM check gives up", port, closed);
        return -1;
      }
      sleep(1);
    }
    answer[kAnswerSize] = '\0';
    const std::string_view text{answer.data()};
    const int verdict = classify_cpin(text);
    if (verdict != kRetry) return verdict;

    if (any_of(device, kSimWrongIsReady) && contains(text, "+CME ERROR: SIM wrong")) return 1;
    if (any_of(device, kSlowSim) && errors < kSlowPauseErrors) {
      sleep(2);
    } else {
      if (errors > kMaxSimErrorRetries) return -1;
      sleep(1);
    }
    ++errors;
    support::log("AT+CPIN? response ERROR... retry[%d]", errors);
  }
}

MODEMKIT_API int generic_modem_init(usb_device* device, int wait, int settle) {
  char port[64];
  if (get_at_port(device, port, sizeof port) != 1) {
    support::print("Get AT Port Error\n");
    return -3;
  }
  std::vector<char> answer(kAnswerSize + 1, '\0');
  static constexpr char kRadioOff[] = "AT+CFUN=0\r";
  static constexpr char kRadioOn[] = "AT+CFUN=1\r";
  for (int attempt = 0; attempt < 3; ++attempt) {
    answer[0] = '\0';
    ATcmd(port, kRadioOff, sizeof kRadioOff, answer.data(), kAnswerSize, wait, 0);
    if (!std::strstr(answer.data(), "OK")) continue;
    if (wait > 0) sleep(static_cast<unsigned>(wait));
    answer[0] = '\0';
    ATcmd(port, kRadioOn, sizeof kRadioOn, answer.data(), kAnswerSize, wait, 0);
    if (!std::strstr(answer.data(), "OK")) continue;
    if (settle > 0) sleep(static_cast<unsigned>(settle));
    break;
  }
  return 1;
}

MODEMKIT_API void set_temperatue_restrict_with_module(usb_device* device) {
  char port[32];
  modemkit::bandinfo::device_at_port(device, port, sizeof port);
  for (const ThermalRule& rule : kThermalRules) {
    if (!is(device, rule.id)) continue;
    std::vector<char> answer(kAnswerSize + 1, '\0');
    ATcmd(port, rule.command, static_cast<int>(std::strlen(rule.command) + 1), answer.data(), kAnswerSize, 2,
          0);
    support::log("%s", rule.message);
    return;
  }
}

MODEMKIT_API int get_sms_capacity(const char* response) {
  if (!response) return 0;
  const std::string_view text{response};
  std::size_t num;  // where the used count starts
  if (std::size_t p = text.find("+CPMS:"); p != std::string_view::npos) {
    num = p + 7;
  } else if (std::size_t c = text.find(':'); c != std::string_view::npos) {
    num = c + 2;
  } else {
    return 0;
  }
  const std::string_view from_used = num < text.size() ? text.substr(num) : std::string_view{};
  const int used = leading_int(from_used);
  support::log("%s():::SMS received: [%d] \n", "get_sms_capacity", used);
  const std::size_t search = num + 1;
  if (search >= text.size()) return 0;
  const std::size_t comma = text.find(',', search);
  if (comma == std::string_view::npos) return 0;
  const int capacity = leading_int(text.substr(comma + 1));
  support::log("%s():::SMS capacity: [%d] \n", "get_sms_capacity", capacity);
  return 1;
}

MODEMKIT_API void write_CSID_to_remove_USSD_page(cellular_info_t* record, usb_device* device) {
  if (record && any_of(device, kNoUssd)) record->ussd_unsupported = 1;
}

}  // extern "C"
