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

// The state a "+CPIN:" line names, without the quotes some modules put around it ("SIM PIN" and
// SIM PIN read alike): the text after the colon up to the line end, blanks and quotes at either end
// left off. Empty without "+CPIN:".
std::string_view cpin_state(std::string_view answer) {
  const std::size_t at = answer.find("+CPIN:");
  if (at == std::string_view::npos) return {};
  std::string_view s = answer.substr(at + 6);
  s = s.substr(0, s.find_first_of("\r\n"));
  auto edge = [](char c) { return c == '"' || is_blank(c); };
  while (!s.empty() && edge(s.front())) s.remove_prefix(1);
  while (!s.empty() && edge(s.back())) s.remove_suffix(1);
  return s;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

int classify_cpin(std::string_view answer) {
  if (contains(answer, "+CPIN:READY") || (contains(answer, "+CPIN:") && contains(answer, "READY"))) return 1;
  const std::string_view state = cpin_state(answer);
  // PIN2 and PUK2 guard only some functions of the SIM (fixed dialling, call charges); the SIM is ready
  // for service, and the PIN the router keeps (PIN 1) must not be entered against them.
  if (equal_ignoring_case(state, "SIM PIN2") || equal_ignoring_case(state, "SIM PUK2")) {
    support::log("SIM authentication: %.*s only guards other functions, the SIM is ready",
                 static_cast<int>(state.size()), state.data());
    return 1;
  }
  if (contains(answer, "+CPIN: SIM PIN") || state == "SIM PIN") return 0;
  if (std::size_t at = answer.find("CPIN:"); at != std::string_view::npos) {
    char first[32];
    char second[32];
    std::size_t pos = at + 5;
    next_word(answer, pos, first, sizeof first);
    next_word(answer, pos, second, sizeof second);
    // A quoted state ("SIM PUK") reads like a bare one.
    char* one = first[0] == '"' ? first + 1 : first;
    if (std::size_t n = std::strlen(second); n > 0 && second[n - 1] == '"') second[n - 1] = '\0';
    if (std::size_t n = std::strlen(one); n > 0 && one[n - 1] == '"') one[n - 1] = '\0';
    support::log("SIM authentication: %s %s", one, second);
    if (strcasecmp(one, "SIM") == 0) {
      if (std::strcmp(second, "PIN") == 0) return 0;
      if (std::strcmp(second, "PUK") == 0) return -3;
    }
    // PH-NET PIN, PH-SIM PIN and the like: the module is locked to a network, operator or SIM and wants
    // that lock's own key, not the SIM's PIN; the SIM stays locked until someone enters the key.
    if (strncasecmp(one, "PH-", 3) == 0)
      support::log(
          "SIM locked by the module's personalisation (%s %s): it needs that lock's unlock key, "
          "the SIM PIN is not entered",
          one, second);
    return std::strstr(one, "READY") ? 1 : -99;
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
