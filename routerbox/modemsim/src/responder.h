// The AT side of a simulated modem: turns the bytes a port receives into the bytes it sends back, with
// their timing. No descriptors here, so the behaviour can be tested on its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "profiles.h"
#include "scenario.h"

namespace modemsim {

// Bytes to write on a port `after` the moment the input that caused them was fed.
struct Emission {
  Duration after{0};
  std::string bytes;
};

// SIM and radio state shared by all ports of one modem.
struct ModemState {
  SimState sim = SimState::ready;
  std::string pin = "1234";
  std::string puk = "12345678";
  int pin_tries = 3;
  int puk_tries = 10;
  int cfun = 1;
  // The network: served by this operator when the SIM is ready and the radio on.
  std::string operator_name = "Chunghwa Telecom";  // "" = no network
  std::string plmn = "46692";
  int act = 7;  // access technology of +COPS and +CREG (7 = LTE)
  int reg = 1;  // registration state while served (1 home, 5 roaming)
  std::string csq = "24,99";
  std::string lac = "2B5C";
  std::string ci = "0123ABCD";
  int cops_mode = 0;
  int cops_format = 0;                  // 0 long name, 1 short name, 2 numeric
  int creg_n[3] = {0, 0, 0};            // +CREG, +CGREG, +CEREG result forms
  Duration reboot{1000};                // how long a reset (AT+CFUN=1,1) keeps the modem off the bus
  std::optional<Duration> reset_after;  // a reset asked for: off the bus for this long, then back

  bool served() const {
    return sim == SimState::ready && cfun == 1 && !operator_name.empty() && cops_mode != 2;
  }
};

class Modem {
 public:
  Modem(const Profile& profile, Scenario scenario);

  const Profile& profile() const { return profile_; }
  const Scenario& scenario() const { return scenario_; }
  ModemState& state() { return state_; }
  // A change of the SIM, radio or network state (scenario `set`, control channel).
  void apply(const Setting& s);
  bool initial_echo() const { return initial_echo_; }

  // First rule that applies to this command on this port and still has uses left (one use is taken).
  const Rule* match(std::string_view cmd, std::string_view node, PortRole role);

 private:
  const Profile& profile_;
  Scenario scenario_;
  ModemState state_;
  bool initial_echo_;
  std::vector<int> uses_left_;
};

// True when a rule scope ("at", "all", "ttyUSB3" ...) covers the port.
bool scope_covers(std::string_view scope, std::string_view node, PortRole role);

// A command as it may be logged: PIN codes, passwords and access codes replaced by "****".
std::string mask_secrets(std::string_view cmd);

// Standard framing of one information or result line.
std::string framed(std::string_view line);
// `count` framed lines of `text`, "{n}" in it replaced by the line number (1, 2, ...).
std::string framed_lines(std::string_view text, unsigned count);
// OK, ERROR, +CME ERROR: ..., +CMS ERROR: ..., CONNECT ... and the other final result codes.
bool is_result_code(std::string_view line);
// An NMEA sentence as a receiver sends it: with "*hh" (exclusive-or of the characters after '$', two
// upper-case hex digits) when the text has none, and "\r\n".
std::string nmea_sentence(std::string_view text);
// What one occurrence of a timed line sends.
std::string timed_bytes(const Timed& t);

class PortEngine {
 public:
  PortEngine(Modem& modem, std::string node, PortRole role);

  // Feeds received bytes. Appends what to send (times relative to now) and the commands completed
  // (masked, ready for the command log).
  void feed(std::string_view bytes, std::vector<Emission>& out, std::vector<std::string>& commands);

  // Unsolicited output of the scenario for this port at start-up ("start" and "at" lines); periodic
  // lines are returned through `periodic`.
  void start(std::vector<Emission>& out, std::vector<const Timed*>& periodic) const;

  // A state change from outside (the control channel): SIM, codes and radio state are the modem's,
  // echo is this port's.
  void apply(const Setting& s);

  const std::string& node() const { return node_; }
  PortRole role() const { return role_; }
  // Whether received characters are echoed now (never on modules that do not echo).
  bool echoing() const { return echo_ && modem_.profile().echoes; }

 private:
  void command(std::string cmd, std::vector<Emission>& out, std::vector<std::string>& commands);
  void text_done(bool send, std::vector<Emission>& out, std::vector<std::string>& commands);
  std::string builtin(std::string_view cmd);
  std::string cpin(std::string_view args);
  std::string cops(std::string_view u);
  std::string creg(std::string_view u, int which);
  void answer(const Rule& rule, size_t first_step, Duration start, std::vector<Emission>& out);
  bool builtins_apply() const { return role_ == PortRole::at || role_ == PortRole::aux; }

  Modem& modem_;
  std::string node_;
  PortRole role_;
  bool echo_;
  std::string line_;                 // command being received
  const Rule* text_rule_ = nullptr;  // set while an SMS text is being received after a prompt
  size_t text_step_ = 0;
  std::string text_;
};

}  // namespace modemsim
