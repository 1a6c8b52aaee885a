// Scenario files: what a simulated modem answers, how fast, and which unsolicited lines it sends.
// The format is described in routerbox/scenarios/README.md.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace modemsim {

using Duration = std::chrono::milliseconds;

enum class SimState { ready, pin, puk, absent };

// A scenario that cannot be read; what() names the file and line.
struct ScenarioError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One piece of an answer, in the order written.
struct Step {
  enum class Kind { reply, raw, flood, prompt };
  Kind kind = Kind::reply;
  std::string text;    // escapes already resolved
  unsigned count = 0;  // flood: number of lines
};

// A state change made by a command after it was answered.
struct Setting {
  std::string key;  // echo, sim, pin, puk, cfun
  std::string value;
};

struct Urc {
  Duration after{0};
  std::string text;
  unsigned count = 1;  // more than 1: a flood of that many lines
};

struct Rule {
  std::string pattern;       // command text as written, without the trailing '*' of a prefix pattern
  bool prefix = false;       // pattern ended in '*': matches every command that begins with it
  std::string scope = "at";  // at, aux, gnss, dm, all, or a node name such as ttyUSB3
  bool silent = false;       // neither echo nor answer
  Duration delay{0};         // before the answer (the echo is immediate)
  unsigned split_parts = 1;  // answer bytes written in this many pieces ...
  Duration split_gap{0};     // ... this far apart
  int times = -1;            // uses left; -1 = unlimited
  std::vector<Step> steps;   // a prompt step splits the answer: the rest follows the text's Ctrl-Z
  std::vector<Setting> settings;
  std::vector<Urc> urcs;  // after the answer
};

// Unsolicited output not tied to a command.
struct Timed {
  enum class When { start, at, every };
  When when = When::start;
  Duration time{0};  // at: after start; every: period
  std::string scope = "at";
  std::string text;
  unsigned count = 1;  // flood
  bool nmea = false;   // an NMEA sentence: no framing, "*hh" added when missing, ends in "\r\n"
};

struct Scenario {
  std::optional<bool> echo;
  std::optional<SimState> sim;
  std::optional<std::string> pin;
  std::optional<std::string> puk;
  std::optional<int> cfun;
  std::vector<Setting> initial;  // network state at start (operator, plmn, act, reg, csq, lac, ci), in order
  std::vector<Rule> rules;       // first match wins
  std::vector<Timed> timed;
  // The QMI answers of the same network (`qmi FILE`, relative to the file that names it), read on top
  // of the QMI defaults; "" = the defaults alone. The last one named wins.
  std::string qmi;
};

// Resolves the argument of `include` ("default" or a path relative to the including file) to a path.
using IncludeResolver = std::function<std::string(std::string_view arg, std::string_view including_file)>;

// Reads a scenario file on top of `base`: the file's rules take precedence over the rules already in
// `base`, its settings replace those of `base`, and `clear` drops everything loaded before it.
void load_scenario(const std::string& path, Scenario& base, const IncludeResolver& resolve);
// The same for text held in memory (`name` appears in error messages).
void load_scenario_text(std::string_view text, std::string_view name, Scenario& base,
                        const IncludeResolver& resolve);

// "key=value" of `set` and `state`, checked; nullopt (and the reason in `why`) when it is not valid.
std::optional<Setting> parse_setting(std::string_view kv, std::string* why = nullptr);

// "50ms", "2s", "1.5s", "1m", a bare number is milliseconds; nullopt when malformed.
std::optional<Duration> parse_duration(std::string_view s);
// The text without blanks (and line ends) around it.
std::string_view trim(std::string_view s);
// Splits off the first blank-separated word; `rest` keeps everything after it, leading blanks removed.
std::string_view next_word(std::string_view& rest);

// Resolves \r \n \t \\ \" \e \z (Ctrl-Z) and \xHH; nullopt on a bad escape.
std::optional<std::string> unescape(std::string_view s);

}  // namespace modemsim
