// Signal values the cellular side publishes as text: a minus sign, the magnitude in dBm (leading zeros
// allowed, as the modules answer: "-084.00") and an optional fraction ("-115.00", "-93").
#pragma once

#include <string_view>

namespace support {

// The whole-dB magnitude of such a text, the fraction dropped (as the integer signal keys hold it:
// "-103.80" is 103). False, and *magnitude untouched, for anything else: an empty text, "N/A", a
// value without its minus sign, a magnitude of 0 or above 999, trailing words. Trailing blanks and
// line ends are allowed (a modem answer can leave a "\r").
inline bool parse_signal_text(std::string_view s, int* magnitude) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\n' || s.back() == '\t'))
    s.remove_suffix(1);
  if (s.size() < 2 || s[0] != '-') return false;
  size_t i = 1;
  int v = 0, digits = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++digits) {
    v = v * 10 + (s[i] - '0');
    if (v > 999) return false;
  }
  if (digits == 0) return false;
  if (i < s.size()) {
    if (s[i] != '.' || i + 1 == s.size()) return false;
    for (++i; i < s.size(); ++i)
      if (s[i] < '0' || s[i] > '9') return false;
  }
  if (v == 0) return false;
  *magnitude = v;
  return true;
}

}  // namespace support
