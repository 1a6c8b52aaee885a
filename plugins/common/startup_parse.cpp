#include "startup_parse.h"

#include <charconv>

namespace plugin {

namespace {

// Reads a line left to right; each step consumes only what it matched.
struct cursor {
  std::string_view rest;

  void skip_blanks() {
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  }
  bool literal(std::string_view text) {
    if (rest.substr(0, text.size()) != text) return false;
    rest.remove_prefix(text.size());
    return true;
  }
  // A decimal int with optional blanks and sign before it, as scanf's %d reads it; out of range fails.
  bool number(int &out) {
    skip_blanks();
    std::string_view s = rest;
    bool plus = false;
    if (!s.empty() && s.front() == '+') {
      plus = true;
      s.remove_prefix(1);
    }
    int v = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || ptr == s.data() || (plus && v < 0)) return false;
    out = v;
    rest = s.substr(static_cast<std::size_t>(ptr - s.data()));
    return true;
  }
};

}  // namespace

mbn_flags parse_mbn_list(std::string_view answer) {
  static constexpr std::string_view kTag = "+QMBNCFG:";
  mbn_flags flags;
  std::size_t at = answer.find(kTag);
  while (at != std::string_view::npos) {
    const std::size_t end = answer.find_first_of("\r\n", at);
    if (end == std::string_view::npos) break;  // a line the modem has not finished ends the list
    const std::string_view line = answer.substr(at, end - at);
    if (line.find("VoLTE") != std::string_view::npos || line.find("Generic") != std::string_view::npos) {
      // '+QMBNCFG: "List",<index>,<selected>,<activated>': a field that does not parse leaves itself and
      // the fields after it at 0.
      cursor cur{line.substr(kTag.size())};
      cur.skip_blanks();
      int index = 0;
      if (cur.literal("\"List\",") && cur.number(index) && cur.literal(",") && cur.number(flags.selected) &&
          cur.literal(",")) {
        cur.number(flags.activated);
      }
      return flags;
    }
    at = answer.find(kTag, end);
  }
  return flags;
}

std::vector<int> parse_cgdcont_contexts(std::string_view answer) {
  static constexpr std::string_view kTag = "+CGDCONT:";
  std::vector<int> contexts;
  for (std::size_t at = answer.find(kTag); at != std::string_view::npos; at = answer.find(kTag, at)) {
    at += kTag.size();
    cursor cur{answer.substr(at)};
    int cid = 0;
    if (cur.number(cid)) contexts.push_back(cid);
  }
  return contexts;
}

}  // namespace plugin
