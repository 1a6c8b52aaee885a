/*
 * Turns the bytes received on a modem port into timed output, from scenario rules first and a
 * small set of built-in AT commands second. PortEngine::feed() collects a line and command() looks
 * for a rule through Modem::match(); answer() then plays the rule's steps, or builtin() replies
 * from the modem state. A prompt step switches feed() to collecting text until Ctrl-Z or Escape,
 * after which the same rule continues. All ports of one modem share its SIM and radio state and
 * the use counts of its rules, while echo and partly received input belong to each port. The Modem
 * must outlive its ports, which keep references and rule pointers into it.
 */
#include "responder.h"

#include "support/secrets.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>

namespace modemsim {
namespace {

constexpr size_t kMaxLine = 4096;  // longer command lines are cut, as a modem's buffer would

// ASCII only and independent of the locale; other bytes pass unchanged.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string to_upper(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), upper);
  return out;
}

bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

bool istarts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && iequal(s.substr(0, prefix.size()), prefix);
}

// Splits AT arguments at commas outside double quotes; quotes are removed.
std::vector<std::string> split_args(std::string_view args) {
  // Starts with one empty argument, so callers may read the first element even for empty input.
  // `"1,2",3` gives 1,2 and 3; a trailing comma gives an empty last argument.
  std::vector<std::string> out(1);
  bool quoted = false;
  for (char c : args) {
    if (c == '"')
      quoted = !quoted;
    else if (c == ',' && !quoted)
      out.emplace_back();
    else
      out.back() += c;
  }
  return out;
}

}  // namespace

std::string framed_lines(std::string_view text, unsigned count) {
  std::string out;
  for (unsigned i = 1; i <= count; ++i) {
    std::string line(text);
    // The loop ends because the digits put in can never form another "{n}". A count of 0 yields no
    // bytes.
    for (size_t at; (at = line.find("{n}")) != std::string::npos;) line.replace(at, 3, std::to_string(i));
    out += framed(line);
  }
  return out;
}

// Decides the framing in answer(). The fixed codes must match exactly and in upper case; the
// others are compared by prefix because text follows them, as in "CONNECT 9600".
bool is_result_code(std::string_view line) {
  static constexpr std::string_view kCodes[] = {"OK",          "ERROR", "NO CARRIER",
                                                "NO DIALTONE", "BUSY",  "NO ANSWER"};
  for (std::string_view c : kCodes)
    if (line == c) return true;
  return line.starts_with("+CME ERROR:") || line.starts_with("+CMS ERROR:") || line.starts_with("CONNECT");
}

std::string nmea_sentence(std::string_view text) {
  std::string out(text);
  // A text that already has a '*' keeps its checksum, right or wrong. Otherwise "$AB" becomes
  // "$AB*03", since 0x41 ^ 0x42 = 0x03.
  if (out.find('*') == std::string::npos) {
    unsigned char sum = 0;
    for (size_t i = (out.empty() || out[0] != '$') ? 0 : 1; i < out.size(); ++i)
      sum = static_cast<unsigned char>(sum ^ static_cast<unsigned char>(out[i]));
    char hex[4];
    std::snprintf(hex, sizeof hex, "*%02X", sum);
    out += hex;
  }
  out += "\r\n";
  return out;
}

// NMEA lines are repeated as they are, without the "{n}" numbering that framed_lines() gives other
// text.
std::string timed_bytes(const Timed& t) {
  if (!t.nmea) return framed_lines(t.text, t.count);
  std::string out;
  for (unsigned i = 0; i < t.count; ++i) out += nmea_sentence(t.text);
  return out;
}

std::string framed(std::string_view line) {
  std::string out = "\r\n";
  out += line;
  out += "\r\n";
  return out;
}

std::string mask_secrets(std::string_view cmd) { return support::mask_secrets(cmd); }

// A port without a role is reached only by "all" or by its node name.
bool scope_covers(std::string_view scope, std::string_view node, PortRole role) {
  if (scope == "all") return true;
  if (scope == node) return true;
  return role != PortRole::none && scope == role_name(role);
}

// The single scenario values are set first and the `initial` settings applied after them, so the
// latter win. Only a reference to the profile is kept, so it must outlive the modem.
Modem::Modem(const Profile& profile, Scenario scenario) : profile_(profile), scenario_(std::move(scenario)) {
  if (scenario_.sim) state_.sim = *scenario_.sim;
  if (scenario_.pin) state_.pin = *scenario_.pin;
  if (scenario_.puk) state_.puk = *scenario_.puk;
  if (scenario_.cfun) state_.cfun = *scenario_.cfun;
  for (const Setting& s : scenario_.initial) apply(s);
  initial_echo_ = profile_.echoes && scenario_.echo.value_or(true);
  // Runs parallel to scenario_.rules by index, so the rules must not be added to, removed or
  // reordered afterwards.
  for (const Rule& r : scenario_.rules) uses_left_.push_back(r.times);
}

// Scenario order decides. A rule with one use placed before an unlimited one for the same command
// answers the first time, and the second rule from then on. The pointer returned stays valid as
// long as the modem, which lets a port hold it while a text is being received.
const Rule* Modem::match(std::string_view cmd, std::string_view node, PortRole role) {
  for (size_t i = 0; i < scenario_.rules.size(); ++i) {
    const Rule& r = scenario_.rules[i];
    if (uses_left_[i] == 0 || !scope_covers(r.scope, node, role)) continue;
    bool hit = r.prefix ? istarts_with(cmd, r.pattern) : iequal(cmd, r.pattern);
    if (!hit) continue;
    // Negative counts mean unlimited and are left alone. The use is taken on the match, even when
    // the rule then stays silent.
    if (uses_left_[i] > 0) --uses_left_[i];
    return &r;
  }
  return nullptr;
}

PortEngine::PortEngine(Modem& modem, std::string node, PortRole role)
    : modem_(modem), node_(std::move(node)), role_(role), echo_(modem.initial_echo()) {}

// Input may be split anywhere, since the unfinished line or text is kept between calls. One call
// may also carry a command and the text for its prompt: command() sets text_rule_, and the bytes
// that follow are then taken as text.
void PortEngine::feed(std::string_view bytes, std::vector<Emission>& out,
                      std::vector<std::string>& commands) {
  // Gathers the text echo of this call, so that it goes out as one piece and not as one emission
  // per character.
  std::string text_echo;
  for (char c : bytes) {
    if (text_rule_) {
      if (c == '\x1a' || c == '\x1b') {
        // Sent before text_done(), so the echo comes ahead of the answer.
        if (!text_echo.empty() && echoing()) out.push_back({Duration{0}, std::move(text_echo)});
        text_echo.clear();
        text_done(c == '\x1a', out, commands);
      } else if (c != '\0') {
        // The stored text stops growing at the limit, while the echo still covers every character.
        if (text_.size() < kMaxLine) text_ += c;
        text_echo += c;
      }
      continue;
    }
    // AT ports end a command at "\r" only; other ports (NMEA requests such as "$GPS_STOP" written with
    // echo) also at a line feed.
    if (c == '\r' || (c == '\n' && !builtins_apply() && !line_.empty())) {
      std::string cmd = std::move(line_);
      // A moved-from string has no guaranteed content, and the next command must start empty.
      line_.clear();
      command(std::move(cmd), out, commands);
    } else if (c == '\n' || c == '\0') {
      // The library writes the NUL that ends its command literal; line feeds after "\r" are stray too.
    } else if (line_.size() < kMaxLine) {
      line_ += c;
    }
  }
  if (!text_echo.empty() && echoing()) out.push_back({Duration{0}, std::move(text_echo)});
}

void PortEngine::command(std::string cmd, std::vector<Emission>& out, std::vector<std::string>& commands) {
  // Blanks before the command are not part of it.
  size_t start = cmd.find_first_not_of(" \t");
  // An empty or blank line is neither logged, echoed nor answered.
  if (start == std::string::npos) return;
  cmd.erase(0, start);
  // Only the log gets the masked form; matching and echo need the command as received.
  std::string logged = mask_secrets(cmd);
  commands.push_back(role_ == PortRole::at ? logged : node_ + ": " + logged);

  const Rule* rule = modem_.match(cmd, node_, role_);
  // A silent rule still changes state, but sends nothing, not even the echo.
  if (rule && rule->silent) {
    for (const Setting& s : rule->settings) apply(s);
    return;
  }
  if (!rule && !builtins_apply()) return;  // diagnostics and GNSS ports keep quiet

  // A modem echoes characters as they arrive, so the echo state before the command decides.
  if (echoing()) out.push_back({Duration{0}, cmd + "\r"});
  if (!rule) {
    out.push_back({Duration{0}, builtin(cmd)});
    return;
  }
  // Settings take effect at once, even when the rule delays its answer.
  for (const Setting& s : rule->settings) apply(s);
  answer(*rule, 0, Duration{0}, out);
}

// Builds the whole output of the steps from `first_step` up to the end or the next prompt, then
// cuts it into timed parts. command() starts at step 0; text_done() resumes after the prompt.
void PortEngine::answer(const Rule& rule, size_t first_step, Duration start, std::vector<Emission>& out) {
  std::string body;
  bool prompt = false;
  bool in_text = false;  // inside a block of information lines
  for (size_t i = first_step; i < rule.steps.size() && !prompt; ++i) {
    const Step& s = rule.steps[i];
    // Any other kind of step ends the block. Replies "+A: 1", "+A: 2" and "OK" give "\r\n+A:
    // 1\r\n+A: 2\r\n\r\nOK\r\n".
    if (s.kind != Step::Kind::reply) in_text = false;
    switch (s.kind) {
      case Step::Kind::reply:
        // Information lines of one answer follow each other with a single line break; a result code
        // is framed on its own, as modems print them.
        if (is_result_code(s.text)) {
          body += framed(s.text);
          in_text = false;
        } else if (in_text) {
          body += s.text + "\r\n";
        } else {
          body += framed(s.text);
          in_text = true;
        }
        break;
      case Step::Kind::raw:
        body += s.text;
        break;
      case Step::Kind::flood:
        body += framed_lines(s.text, s.count);
        break;
      case Step::Kind::prompt:
        body += "\r\n> ";
        prompt = true;
        // Remembers where to go on; from here feed() treats input as text. The loop condition then
        // stops, leaving the later steps for text_done().
        text_rule_ = &rule;
        text_step_ = i + 1;
        text_.clear();
        break;
    }
  }
  // The rule's delay counts once, before the first part of the answer; what follows the text is
  // not delayed again.
  Duration at = start + (first_step == 0 ? rule.delay : Duration{0});
  // Never more parts than bytes, and at least one even if the rule asks for 0.
  unsigned parts = std::max(1u, std::min<unsigned>(rule.split_parts, static_cast<unsigned>(body.size())));
  if (body.empty()) parts = 0;
  // Rounded up, so fewer parts than asked may come out: 5 bytes in 4 parts gives a size of 2 and
  // pieces of 2, 2 and 1. The fourth would start at 6, past the end, and is dropped.
  size_t size = parts ? (body.size() + parts - 1) / parts : 0;
  for (unsigned k = 0; k < parts; ++k) {
    size_t from = k * size;
    if (from >= body.size()) break;
    if (k > 0) at += rule.split_gap;
    out.push_back({at, body.substr(from, size)});
  }
  // Unsolicited lines wait until the text has been sent; a text cancelled with Escape never brings
  // them.
  if (prompt) return;
  // Counted from the last part of the answer, not from the command.
  for (const Urc& u : rule.urcs) out.push_back({at + u.after, framed_lines(u.text, u.count)});
}

void PortEngine::text_done(bool send, std::vector<Emission>& out, std::vector<std::string>& commands) {
  const Rule* rule = text_rule_;
  // Cleared before answer() runs, because a further prompt in the same rule sets it again.
  text_rule_ = nullptr;
  commands.push_back((role_ == PortRole::at ? std::string{} : node_ + ": ") + text_ + (send ? "^Z" : "^["));
  text_.clear();
  if (send)
    answer(*rule, text_step_, Duration{0}, out);
  else
    out.push_back({Duration{0}, framed("OK")});
}

void PortEngine::apply(const Setting& s) {
  if (s.key == "echo")
    echo_ = s.value == "on";
  else
    modem_.apply(s);
}

// Unknown keys are ignored. Changes made here are seen by every port of the modem.
void Modem::apply(const Setting& s) {
  ModemState& st = state_;
  // from_chars leaves the value alone when there is no number or it does not fit, so a bad setting
  // keeps the current one. Trailing characters are ignored: "5x" gives 5.
  auto number = [&](int fallback) {
    int v = fallback;
    std::from_chars(s.value.data(), s.value.data() + s.value.size(), v);
    return v;
  };
  if (s.key == "sim") {
    // Any value other than the three named ones means no SIM.
    st.sim = s.value == "ready" ? SimState::ready
             : s.value == "pin" ? SimState::pin
             : s.value == "puk" ? SimState::puk
                                : SimState::absent;
    // Locking the SIM anew also restores the full number of tries for that code.
    if (st.sim == SimState::pin) st.pin_tries = 3;
    if (st.sim == SimState::puk) st.puk_tries = 10;
  } else if (s.key == "pin") {
    st.pin = s.value;
  } else if (s.key == "puk") {
    st.puk = s.value;
  } else if (s.key == "cfun") {
    st.cfun = number(st.cfun);
  } else if (s.key == "operator") {
    // An empty name stands for no network, which makes served() false.
    st.operator_name = s.value == "none" ? std::string{} : s.value;
  } else if (s.key == "plmn") {
    st.plmn = s.value;
  } else if (s.key == "act") {
    st.act = number(st.act);
  } else if (s.key == "reg") {
    st.reg = number(st.reg);
  } else if (s.key == "csq") {
    st.csq = s.value;
  } else if (s.key == "lac") {
    st.lac = to_upper(s.value);
  } else if (s.key == "ci") {
    st.ci = to_upper(s.value);
  } else if (s.key == "reboot") {
    st.reboot = parse_duration(s.value).value_or(st.reboot);
  } else if (s.key == "reset") {
    // Asks for a reset lasting the given time, or the usual reboot time if the value cannot be
    // read.
    st.reset_after = parse_duration(s.value).value_or(st.reboot);
  }
}

// Answers AT+CPIN=... according to the SIM state: one argument unlocks with the PIN, two give the
// PUK and a new PIN. Malformed input costs no try.
std::string PortEngine::cpin(std::string_view args) {
  ModemState& st = modem_.state();
  std::vector<std::string> a = split_args(args);
  switch (st.sim) {
    case SimState::absent:
      return framed("+CME ERROR: SIM not inserted");
    case SimState::ready:
      return framed("+CME ERROR: operation not allowed");
    case SimState::pin:
      if (a.size() != 1 || a[0].empty()) return framed("+CME ERROR: invalid characters in text string");
      if (a[0] == st.pin) {
        st.sim = SimState::ready;
        st.pin_tries = 3;
        return framed("OK");
      }
      // With 3 tries, the third wrong PIN brings the count to 0 and locks the SIM to its PUK. That
      // attempt still gets the same error; the new state shows on the next command.
      if (--st.pin_tries <= 0) {
        st.sim = SimState::puk;
        st.puk_tries = 10;
      }
      return framed("+CME ERROR: incorrect password");
    case SimState::puk:
      if (a.size() != 2 || a[0].empty() || a[1].empty()) return framed("+CME ERROR: SIM PUK required");
      if (a[0] == st.puk) {
        // The second argument becomes the PIN, and is what a later PIN lock will ask for.
        st.pin = a[1];
        st.sim = SimState::ready;
        st.pin_tries = 3;
        st.puk_tries = 10;
        return framed("OK");
      }
      if (st.puk_tries > 0) --st.puk_tries;
      return framed("+CME ERROR: incorrect password");
  }
  return framed("ERROR");
}

// Commands are compared in upper case, but cpin() gets the original text so that the codes keep
// their case. Every path returns a complete answer with its final result code, and anything
// unknown gets ERROR.
std::string PortEngine::builtin(std::string_view cmd) {
  std::string u = to_upper(cmd);
  ModemState& st = modem_.state();
  if (u == "AT") return framed("OK");
  if (u == "ATE0" || u == "ATE") {
    echo_ = false;
    return framed("OK");
  }
  if (u == "ATE1") {
    echo_ = true;
    return framed("OK");
  }
  if (u == "AT+CPIN?") {
    switch (st.sim) {
      case SimState::ready:
        return framed("+CPIN: READY") + framed("OK");
      case SimState::pin:
        return framed("+CPIN: SIM PIN") + framed("OK");
      case SimState::puk:
        return framed("+CPIN: SIM PUK") + framed("OK");
      case SimState::absent:
        return framed("+CME ERROR: SIM not inserted");
    }
  }
  if (u.starts_with("AT+CPIN=")) return cpin(std::string_view(cmd).substr(8));
  if (u == "AT+CFUN?") return framed("+CFUN: " + std::to_string(st.cfun)) + framed("OK");
  if (u == "AT+CFUN=?") return framed("+CFUN: (0,1,4),(0,1)") + framed("OK");
  if (u.starts_with("AT+CFUN=")) {
    std::vector<std::string> a = split_args(std::string_view(u).substr(8));
    int v = -1;
    // The whole argument must be a number: "1x" parses as 1 but leaves `p` short of the end, so it
    // is refused.
    auto [p, ec] = std::from_chars(a[0].data(), a[0].data() + a[0].size(), v);
    if (ec != std::errc{} || p != a[0].data() + a[0].size() || (v != 0 && v != 1 && v != 4))
      return framed("ERROR");
    if (a.size() > 1 && a[1] != "0" && a[1] != "1") return framed("ERROR");
    // Stored only after both arguments pass, so a refused command leaves the radio as it was.
    st.cfun = v;
    // With reset the module restarts: it answers, leaves the bus and comes back fresh.
    if (a.size() > 1 && a[1] == "1") st.reset_after = st.reboot;
    return framed("OK");
  }
  if (u.starts_with("AT+CMEE=")) return framed("OK");
  if (u.starts_with("AT+COPS")) return cops(u);
  // The three registration commands share one routine; the index picks the name and the separately
  // stored result form.
  if (u.starts_with("AT+CREG")) return creg(u, 0);
  if (u.starts_with("AT+CGREG")) return creg(u, 1);
  if (u.starts_with("AT+CEREG")) return creg(u, 2);
  if (u == "AT+CSQ") return framed("+CSQ: " + (st.served() ? st.csq : std::string("99,99"))) + framed("OK");
  if (u == "AT+CGATT?") {
    // Attached follows registration: home (1) or roaming (5) while served, otherwise not.
    const bool attached = st.served() && (st.reg == 1 || st.reg == 5);
    return framed(std::string("+CGATT: ") + (attached ? "1" : "0")) + framed("OK");
  }
  return framed("ERROR");
}

namespace {

// The short form of an operator name: its initials, as networks abbreviate themselves.
std::string short_name(const std::string& name) {
  // "Chunghwa Telecom" gives "CT"; several blanks in a row count as one break.
  std::string out;
  bool start = true;
  for (char c : name) {
    if (c == ' ')
      start = true;
    else if (start) {
      out += upper(c);
      start = false;
    }
  }
  return out;
}

// Accepts only a string that is a number from end to end. Empty text and a leading '+' fail, but
// "-1" is read, so callers check the range themselves.
bool parse_int(std::string_view s, int& out) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc{} && p == s.data() + s.size();
}

}  // namespace

std::string PortEngine::cops(std::string_view u) {
  ModemState& st = modem_.state();
  if (u == "AT+COPS?") {
    // Without service only the mode is reported. With the default state the full answer is +COPS:
    // 0,0,"Chunghwa Telecom",7, and format 2 puts "46692" in place of the name.
    if (!st.served()) return framed("+COPS: " + std::to_string(st.cops_mode)) + framed("OK");
    std::string oper = st.cops_format == 2   ? st.plmn
                       : st.cops_format == 1 ? short_name(st.operator_name)
                                             : st.operator_name;
    return framed("+COPS: " + std::to_string(st.cops_mode) + "," + std::to_string(st.cops_format) + ",\"" +
                  oper + "\"," + std::to_string(st.act)) +
           framed("OK");
  }
  if (u == "AT+COPS=?") {
    std::string list;
    if (!st.operator_name.empty())
      list = "(2,\"" + st.operator_name + "\",\"" + short_name(st.operator_name) + "\",\"" + st.plmn + "\"," +
             std::to_string(st.act) + "),";
    return framed("+COPS: " + list + ",(0-4),(0-2)") + framed("OK");
  }
  if (!u.starts_with("AT+COPS=")) return framed("ERROR");
  std::vector<std::string> a = split_args(u.substr(8));
  // A missing or empty format keeps the current one. Arguments after the format are accepted but
  // not looked at, so naming an operator does not change the one served.
  int mode = 0, format = st.cops_format;
  if (!parse_int(a[0], mode) || mode < 0 || mode > 4) return framed("ERROR");
  if (a.size() > 1 && !a[1].empty() && (!parse_int(a[1], format) || format < 0 || format > 2))
    return framed("ERROR");
  st.cops_format = format;
  // AT+COPS=3,2 thus switches later answers to the numeric form without touching the mode. Mode 2
  // ends service, and with it registration, signal and attachment.
  if (mode != 3) st.cops_mode = mode;  // 3 only sets the format
  return framed("OK");
}

// `which` indexes both the names and creg_n, so it must be 0, 1 or 2, and `u` must begin with the
// matching command.
std::string PortEngine::creg(std::string_view u, int which) {
  static constexpr const char* kNames[] = {"+CREG", "+CGREG", "+CEREG"};
  ModemState& st = modem_.state();
  const std::string name = kNames[which];
  // For "AT+CREG?" this skips 5 + 2 characters and leaves "?".
  const std::string_view rest = u.substr(name.size() + 2);  // after "AT" and the name
  if (rest == "?") {
    const int n = st.creg_n[which];
    const int stat = st.served() ? st.reg : 0;
    std::string line = name + ": " + std::to_string(n) + "," + std::to_string(stat);
    // Location is added only in form 2 and while registered, for example +CREG:
    // 2,1,"2B5C","0123ABCD",7.
    if (n == 2 && stat != 0) {
      // Circuit-switched and GPRS registration give a LAC, EPS registration a TAC (same field here).
      line += ",\"" + st.lac + "\",\"" + st.ci + "\"," + std::to_string(st.act);
    }
    return framed(line) + framed("OK");
  }
  if (rest == "=?") return framed(name + ": (0-2)") + framed("OK");
  if (!rest.starts_with("=")) return framed("ERROR");
  int n = 0;
  if (!parse_int(rest.substr(1), n) || n < 0 || n > 2) return framed("ERROR");
  st.creg_n[which] = n;
  return framed("OK");
}

// Sends nothing itself: one-time lines become emissions, while repeating ones are handed over for
// the caller to schedule. Those pointers lead into the modem's scenario and last only as long as
// the modem.
void PortEngine::start(std::vector<Emission>& out, std::vector<const Timed*>& periodic) const {
  for (const Timed& t : modem_.scenario().timed) {
    if (!scope_covers(t.scope, node_, role_)) continue;
    switch (t.when) {
      case Timed::When::start:
        out.push_back({Duration{0}, timed_bytes(t)});
        break;
      case Timed::When::at:
        out.push_back({t.time, timed_bytes(t)});
        break;
      case Timed::When::every:
        periodic.push_back(&t);
        break;
    }
  }
}

}  // namespace modemsim
