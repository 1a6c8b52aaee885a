/*
 * Reads the modem's scenario language: line-based text becomes command rules, timed output and
 * start settings in a Scenario. Each line is trimmed and split by next_word, its first word picks
 * the directive, and the value parsers check the rest; an error ends the load with a
 * ScenarioError. Settings are written to the shared Scenario at once, so later lines win, while
 * rules and timed lines are gathered per file and merged when the outermost file is done. An
 * included file gets a parser of its own, whose lists are spliced in where the include stands.
 */
#include "scenario.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace modemsim {

// Returns a view into the caller's text and copies nothing. Line ends go as well, so files with CR
// LF parse like those with LF.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Takes the first word off `rest` and leaves the remainder trimmed. At the end of the line it
// returns an empty word, which callers use to detect a missing argument.
std::string_view next_word(std::string_view& rest) {
  rest = trim(rest);
  size_t end = rest.find_first_of(" \t");
  std::string_view word = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view{} : trim(rest.substr(end));
  return word;
}

namespace {

// The outermost file has depth 0 and a file at depth 8 may include nothing more, which also ends a
// file that includes itself.
constexpr int kMaxIncludeDepth = 8;

// The whole string has to be the number: blanks, a leading '+' or trailing characters make it
// fail, as does a minus sign for unsigned types.
template <typename T>
std::optional<T> parse_number(std::string_view s) {
  T v{};
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || p != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<SimState> parse_sim(std::string_view s) {
  if (s == "ready") return SimState::ready;
  if (s == "pin") return SimState::pin;
  if (s == "puk") return SimState::puk;
  if (s == "absent") return SimState::absent;
  return std::nullopt;
}

// Parses one file. It is built by aggregate initialisation, so the order of the first six members
// must match the brace lists that create it. `out` is shared with the parsers of included files,
// while the two lists are their own.
struct Parser {
  std::string_view name;
  Scenario& out;
  const IncludeResolver& resolve;
  int depth;
  std::vector<Rule> rules;  // this file's rules, in file order
  std::vector<Timed> timed;
  int lineno = 0;
  // The port that following rules and timed lines apply to, until the next `port` line.
  std::string scope = "at";
  bool cleared = false;

  [[noreturn]] void fail(std::string_view what) const {
    std::ostringstream m;
    m << name << ":" << lineno << ": " << what;
    throw ScenarioError(m.str());
  }

  Duration duration(std::string_view s) const {
    auto d = parse_duration(s);
    if (!d) fail("bad duration '" + std::string(s) + "'");
    return *d;
  }

  std::string text(std::string_view s) const {
    auto t = unescape(s);
    if (!t) fail("bad escape in '" + std::string(s) + "'");
    return *t;
  }

  // Zero is refused along with garbage, so repeat counts, split parts and use limits are at least
  // 1 and also fit an int.
  unsigned count(std::string_view s) const {
    auto n = parse_number<unsigned>(s);
    if (!n || *n == 0 || *n > 1000000) fail("bad count '" + std::string(s) + "'");
    return *n;
  }

  void set_pattern(Rule& r, std::string_view pattern) const {
    if (pattern.empty()) fail("missing command pattern");
    // A trailing star asks for a prefix match and is not part of the pattern: AT+COPS* is stored
    // as AT+COPS with `prefix` set. A star elsewhere is kept as an ordinary character.
    if (pattern.back() == '*') {
      r.prefix = true;
      pattern.remove_suffix(1);
    }
    r.pattern = std::string(pattern);
    // The scope is copied into the rule, so a later `port` line does not touch rules already read.
    r.scope = scope;
  }

  Setting setting(const std::string& kv) const { return setting(std::string_view(kv)); }
  Setting setting(std::string_view kv) const {
    std::string why;
    std::optional<Setting> s = parse_setting(kv, &why);
    if (!s) fail(why);
    return *s;
  }

  // Reads the lines of an `answer` block up to its `end`.
  void block(std::istream& in, Rule& r) {
    std::string raw_line;
    while (std::getline(in, raw_line)) {
      ++lineno;
      std::string_view line = trim(raw_line);
      if (line.empty() || line.front() == '#') continue;
      std::string_view rest = line;
      std::string_view word = next_word(rest);
      if (word == "end") return;
      if (word == "reply") {
        // The line was trimmed before its escapes are resolved, so a blank at the end of the text
        // has to be written as \x20. Steps keep the order in which they are written.
        r.steps.push_back({Step::Kind::reply, text(rest), 0});
      } else if (word == "raw") {
        r.steps.push_back({Step::Kind::raw, text(rest), 0});
      } else if (word == "flood") {
        unsigned n = count(next_word(rest));
        r.steps.push_back({Step::Kind::flood, text(rest), n});
      } else if (word == "prompt") {
        r.steps.push_back({Step::Kind::prompt, {}, 0});
      } else if (word == "delay") {
        r.delay = duration(rest);
      } else if (word == "split") {
        // "split 4 20ms" means four parts with a gap of 20 ms; without a second word the gap is
        // zero.
        r.split_parts = count(next_word(rest));
        r.split_gap = rest.empty() ? Duration{0} : duration(rest);
      } else if (word == "silent") {
        r.silent = true;
      } else if (word == "times") {
        r.times = static_cast<int>(count(rest));
      } else if (word == "set") {
        r.settings.push_back(setting(rest));
      } else if (word == "urc") {
        Duration after = duration(next_word(rest));
        r.urcs.push_back({after, text(rest), 1});
      } else if (word == "urcflood") {
        Duration after = duration(next_word(rest));
        unsigned n = count(next_word(rest));
        r.urcs.push_back({after, text(rest), n});
      } else {
        fail("unknown word '" + std::string(word) + "' in answer block");
      }
    }
    // Reached only when the input ends inside the block, so the error carries the number of the
    // last line.
    fail("answer block without end");
  }

  void timed_line(std::string_view rest, bool flood, bool nmea = false) {
    Timed t;
    t.scope = scope;
    t.nmea = nmea;
    // Words are taken in a fixed order: when, its duration unless `start`, the count for a flood,
    // then the text. "flood every 5s 3 ABC" gives a period of 5000 ms, count 3 and text ABC.
    std::string_view when = next_word(rest);
    if (when == "start") {
      t.when = Timed::When::start;
    } else if (when == "at") {
      t.when = Timed::When::at;
      t.time = duration(next_word(rest));
    } else if (when == "every") {
      t.when = Timed::When::every;
      t.time = duration(next_word(rest));
      // Checked after rounding to whole milliseconds, so "every 0.4" is refused just like zero.
      if (t.time.count() <= 0) fail("period must be positive");
    } else {
      fail("expected start, at DURATION or every DURATION");
    }
    if (flood) t.count = count(next_word(rest));
    t.text = text(rest);
    timed.push_back(std::move(t));
  }

  // Reads the file's lines into `rules`, `timed` and the settings of `out`.
  void parse(std::istream& in) {
    std::string raw_line;
    while (std::getline(in, raw_line)) {
      ++lineno;
      std::string_view line = trim(raw_line);
      if (line.empty() || line.front() == '#') continue;
      std::string_view rest = line;
      std::string_view word = next_word(rest);
      if (word == "answer") {
        Rule r;
        set_pattern(r, rest);
        // Reads on from the same stream, so the outer loop continues after the block's `end` and
        // the line count stays right.
        block(in, r);
        rules.push_back(std::move(r));
      } else if (word == "noanswer") {
        Rule r;
        set_pattern(r, rest);
        r.silent = true;
        rules.push_back(std::move(r));
      } else if (word == "echo") {
        if (rest != "on" && rest != "off") fail("echo is on or off");
        out.echo = rest == "on";
      } else if (word == "sim") {
        auto s = parse_sim(rest);
        if (!s) fail("sim is ready, pin, puk or absent");
        out.sim = *s;
      } else if (word == "state") {
        // state key=value: the same keys as `set`, applied at start.
        Setting s = setting(rest);
        // parse_setting accepts `reset` for the other callers, but it is an action and not a start
        // value, and apply() has no place for it.
        if (s.key == "reset") fail("a reset belongs in an answer block or on the control channel");
        apply(s);
      } else if (word == "pin") {
        if (rest.empty()) fail("pin needs a code");
        out.pin = std::string(rest);
      } else if (word == "puk") {
        if (rest.empty()) fail("puk needs a code");
        out.puk = std::string(rest);
      } else if (word == "cfun") {
        auto n = parse_number<int>(rest);
        if (!n) fail("cfun is a number");
        out.cfun = *n;
      } else if (word == "operator") {
        // operator "Long Name" [PLMN [ACT]]  or  operator none
        std::string_view r = rest;
        std::string op_name;
        if (r == "none") {
          op_name = "none";
          r = {};
        } else if (!r.empty() && r.front() == '"') {
          size_t close = r.find('"', 1);
          if (close == std::string_view::npos) fail("operator op_name needs its closing quote");
          op_name = std::string(r.substr(1, close - 1));
          r = trim(r.substr(close + 1));
        } else {
          fail("operator \"NAME\" [PLMN [ACT]] or operator none");
        }
        // Goes through setting() so that this short form obeys the same checks as `state`. The
        // line operator "Test Net" 00101 7 adds three start settings: operator, plmn and act, in
        // that order.
        apply(setting("operator=" + op_name));
        if (std::string_view plmn = next_word(r); !plmn.empty()) apply(setting("plmn=" + std::string(plmn)));
        if (std::string_view act = next_word(r); !act.empty()) apply(setting("act=" + std::string(act)));
        // Both optional words have been taken off by now, so anything left is surplus.
        if (!r.empty()) fail("unexpected text after the operator");
      } else if (word == "qmi") {
        // The QMI node's answers of this network, so that both sides of the modem report one cell.
        if (rest.empty() || rest == "default") fail("qmi names a QMI scenario file");
        // The resolver gets the name of the current file along with the path as written. An empty
        // result means it found nothing; without a resolver the path is used as it stands.
        std::string path = resolve ? resolve(rest, name) : std::string(rest);
        if (path.empty()) fail("cannot resolve qmi file '" + std::string(rest) + "'");
        out.qmi = std::move(path);
      } else if (word == "port") {
        if (rest.empty()) fail("port needs a name");
        scope = std::string(rest);
      } else if (word == "urc") {
        timed_line(rest, false);
      } else if (word == "flood") {
        timed_line(rest, true);
      } else if (word == "nmea") {
        timed_line(rest, false, true);
      } else if (word == "clear") {
        // Empties the shared scenario, including what earlier loads put there, and this file's own
        // lists. The current port scope stays as it is.
        out = Scenario{};
        rules.clear();
        timed.clear();
        cleared = true;
      } else if (word == "include") {
        if (depth >= kMaxIncludeDepth) fail("includes nested too deep");
        std::string path = resolve ? resolve(rest, name) : std::string(rest);
        if (path.empty()) fail("cannot resolve include '" + std::string(rest) + "'");
        std::ifstream f(path);
        // Named as the user wrote it: where it was looked for is the resolver's business.
        if (!f) fail("cannot open included file '" + std::string(rest) + "'");
        // The included lines stand where the include stands: its rules sit between the rules
        // written before and after it, its settings are overridden by later lines.
        Parser child{path, out, resolve, depth + 1, {}, {}};
        // The included file starts with the scope in force here. A `port` line inside it does not
        // carry back, because the child has its own copy.
        child.scope = scope;
        child.parse(f);
        // The child's `clear` has already emptied the shared scenario but cannot reach the lists
        // gathered here, so they are dropped now. Passing the flag on makes it work through
        // several levels of includes.
        if (child.cleared) {
          rules.clear();
          timed.clear();
          cleared = true;
        }
        // Must come after the clearing above, which would otherwise throw away the child's own
        // rules too.
        rules.insert(rules.end(), child.rules.begin(), child.rules.end());
        timed.insert(timed.end(), child.timed.begin(), child.timed.end());
      } else {
        fail("unknown word '" + std::string(word) + "'");
      }
    }
  }

  // Puts this file's rules ahead of those loaded before it.
  void run(std::istream& in) {
    // Only the outermost parser comes through here; included files use parse() alone, so their
    // rules are merged once, as part of the file that includes them.
    parse(in);
    // Rules are tried in order and the first that applies wins, so a newer file overrides an older
    // one: A and B loaded over an existing C give A, B, C. Timed lines do not compete and are
    // appended.
    out.rules.insert(out.rules.begin(), rules.begin(), rules.end());
    out.timed.insert(out.timed.end(), timed.begin(), timed.end());
  }

  // Expects a setting that passed parse_setting, which is why the values are not checked again.
  // Network settings and `reboot` queue up in file order; the others overwrite a field of their
  // own.
  void apply(const Setting& s) {
    if (s.key == "operator" || s.key == "plmn" || s.key == "act" || s.key == "reg" || s.key == "csq" ||
        s.key == "lac" || s.key == "ci" || s.key == "reboot")
      out.initial.push_back(s);
    else if (s.key == "echo")
      out.echo = s.value == "on";
    else if (s.key == "sim")
      out.sim = parse_sim(s.value);
    else if (s.key == "pin")
      out.pin = s.value;
    else if (s.key == "puk")
      out.puk = s.value;
    else if (s.key == "cfun")
      out.cfun = parse_number<int>(s.value);
  }
};

}  // namespace

// Checks one key=value pair and returns it in normal form. The value stays text even for numbers
// and durations, and `why` is written only on failure and may be null.
std::optional<Setting> parse_setting(std::string_view kv, std::string* why) {
  auto bad = [&](const std::string& text) -> std::optional<Setting> {
    if (why) *why = text;
    return std::nullopt;
  };
  size_t eq = kv.find('=');
  if (eq == std::string_view::npos) return bad("set needs key=value");
  // Splits at the first '=', so a value may contain further ones. Blanks around key and value are
  // dropped: "csq = 24,99" is the same as "csq=24,99".
  Setting s{std::string(trim(kv.substr(0, eq))), std::string(trim(kv.substr(eq + 1)))};
  // SIM states in words: pin=wanted, pin=accepted, puk=wanted (codes are digits, so no clash).
  if (s.key == "pin" && (s.value == "wanted" || s.value == "accepted"))
    s = {"sim", s.value == "wanted" ? "pin" : "ready"};
  else if (s.key == "puk" && s.value == "wanted")
    s = {"sim", "puk"};
  // Checks run on the rewritten key, so pin=wanted is checked as a SIM state here and not as a
  // code.
  if (s.key == "echo") {
    if (s.value != "on" && s.value != "off") return bad("echo is on or off");
  } else if (s.key == "sim") {
    if (!parse_sim(s.value)) return bad("sim is ready, pin, puk or absent");
  } else if (s.key == "cfun") {
    if (!parse_number<int>(s.value)) return bad("cfun is a number");
  } else if (s.key == "pin" || s.key == "puk") {
    if (s.value.empty()) return bad(s.key + " needs a code");
  } else if (s.key == "operator") {
    if (s.value.empty()) return bad("operator needs a name or none");
  } else if (s.key == "plmn") {
    // A network code is a three-digit country code followed by a network code of two or three
    // digits.
    if (s.value.size() < 5 || s.value.size() > 6 ||
        s.value.find_first_not_of("0123456789") != std::string::npos)
      return bad("plmn is 5 or 6 digits");
  } else if (s.key == "act" || s.key == "reg") {
    auto n = parse_number<int>(s.value);
    if (!n || *n < 0 || *n > 13) return bad(s.key + " is a number from 0 to 13");
  } else if (s.key == "csq") {
    int rssi = 0, ber = 0;
    char extra = 0;
    // The extra %c catches trailing characters: "24,99" converts two fields, "24,99x" three and
    // "24" only one, and just the first is accepted.
    if (std::sscanf(s.value.c_str(), "%d,%d%c", &rssi, &ber, &extra) != 2) return bad("csq is RSSI,BER");
  } else if (s.key == "reset" || s.key == "reboot") {
    if (!parse_duration(s.value)) return bad(s.key + " is a duration");
  } else if (s.key == "lac" || s.key == "ci") {
    if (s.value.empty() || s.value.size() > 8 ||
        s.value.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
      return bad(s.key + " is up to 8 hex digits");
  } else {
    return bad("unknown setting '" + s.key + "'");
  }
  return s;
}

std::optional<Duration> parse_duration(std::string_view s) {
  s = trim(s);
  // Splits where the number ends: "1.5s" gives 1.5 and "s", hence 1500 ms, and a bare "250" is
  // milliseconds. A blank between number and unit becomes part of the unit and is refused.
  size_t unit_at = s.find_first_not_of("0123456789.");
  std::string_view num = s.substr(0, unit_at);
  std::string_view unit = unit_at == std::string_view::npos ? std::string_view{} : s.substr(unit_at);
  if (num.empty()) return std::nullopt;
  double factor;
  if (unit.empty() || unit == "ms")
    factor = 1;
  else if (unit == "s")
    factor = 1000;
  else if (unit == "m" || unit == "min")
    factor = 60000;
  else
    return std::nullopt;
  // std::from_chars for double is available in gcc 12.
  double v = 0;
  auto [p, ec] = std::from_chars(num.data(), num.data() + num.size(), v);
  // Stopping early catches numbers such as "1.2.3". The upper limit is 24 hours: 1440m is just
  // accepted, 1441m is not, and the cast below stays in range.
  if (ec != std::errc{} || p != num.data() + num.size() || v < 0 || v * factor > 86400000.0)
    return std::nullopt;
  // Adding a half rounds to the nearest millisecond: 2.6 becomes 3, while 0.4 becomes 0.
  return Duration{static_cast<long>(v * factor + 0.5)};
}

// Unknown escapes and a backslash at the very end are errors rather than literal text, so a typing
// mistake shows up when the scenario is loaded.
std::optional<std::string> unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i >= s.size()) return std::nullopt;
    switch (s[i]) {
      case 'r':
        out += '\r';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case '\\':
        out += '\\';
        break;
      case '"':
        out += '"';
        break;
      case 'e':
        out += '\x1b';
        break;
      // The Ctrl-Z character, which ends an SMS text after a prompt.
      case 'z':
        out += '\x1a';
        break;
      // Stands for a single NUL byte and takes no further digits: \012 is a NUL followed by the
      // characters 12.
      case '0':
        out += '\0';
        break;
      case 'x': {
        // Exactly two hex digits must follow: \x41 gives 'A', while \x4 at the end of the text is
        // refused before anything past the end is read.
        if (i + 2 >= s.size()) return std::nullopt;
        unsigned v = 0;
        auto [p, ec] = std::from_chars(s.data() + i + 1, s.data() + i + 3, v, 16);
        if (ec != std::errc{} || p != s.data() + i + 3) return std::nullopt;
        out += static_cast<char>(v);
        // Steps over the two digits; the loop's own increment then moves past the last of them.
        i += 2;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return out;
}

void load_scenario_text(std::string_view text, std::string_view name, Scenario& base,
                        const IncludeResolver& resolve) {
  std::istringstream in{std::string(text)};
  // The name appears in error messages and is also handed to the resolver as the place an include
  // is written in.
  Parser p{name, base, resolve, 0, {}, {}};
  p.run(in);
}

void load_scenario(const std::string& path, Scenario& base, const IncludeResolver& resolve) {
  std::ifstream in(path);
  // Thrown here rather than through fail(), as there is no line to name yet.
  if (!in) throw ScenarioError("cannot open scenario " + path);
  Parser p{path, base, resolve, 0, {}, {}};
  p.run(in);
}

}  // namespace modemsim
