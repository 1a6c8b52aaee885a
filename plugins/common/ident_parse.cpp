// Parsers of identity and SIM answers; see ident_parse.h. Bounded by the views they get.
#include "ident_parse.h"

#include <charconv>
#include <cstring>

namespace plugin::ident {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// NUL is not a blank here, which is why word_after tests for it separately.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view skip_blanks(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && blank(s[i])) ++i;
  return s.substr(i);
}

// Decimal (or hexadecimal) number at the start of `s`; the rest of `s` after it.
template <typename T>
std::optional<T> number(std::string_view& s, int base = 10) {
  // from_chars skips no leading blanks and accepts no 0x prefix. Without digits, or with a value
  // too large for T, the result is nullopt and s stays where it was.
  T v{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  if (ec != std::errc{}) return std::nullopt;
  s.remove_prefix(static_cast<std::size_t>(end - s.data()));
  return v;
}

bool eat(std::string_view& s, std::string_view lit) {
  if (s.substr(0, lit.size()) != lit) return false;
  s.remove_prefix(lit.size());
  return true;
}

}  // namespace

// Needs a line feed at or after from and a carriage return behind it: "AT+CGMM\r\r\nABC\r\n" gives
// "ABC". An empty line gives an empty view, not nullopt. The view points into the answer's buffer
// and is valid only as long as that is.
std::optional<std::string_view> line_after(std::string_view answer, std::size_t from) {
  if (from > answer.size()) return std::nullopt;
  std::size_t lf = answer.find('\n', from);
  if (lf == npos) return std::nullopt;
  std::size_t cr = answer.find('\r', lf + 1);
  if (cr == npos) return std::nullopt;
  return answer.substr(lf + 1, cr - lf - 1);
}

// marker_found tells two failures apart: get_card_model_name returns -1 without the marker, but 0
// when the marker is there and the line is missing, empty or 100 characters or longer.
std::optional<std::string_view> model_name(std::string_view answer, bool& marker_found) {
  std::size_t at = answer.find("+CGMM");
  marker_found = at != npos;
  if (!marker_found) return std::nullopt;
  auto text = line_after(answer, at);
  if (!text || text->empty() || text->size() >= 100) return std::nullopt;
  return text;
}

std::optional<std::string_view> gmr_version(std::string_view answer) {
  std::size_t first = answer.find('\n');
  if (first == npos) return std::nullopt;
  std::size_t second = answer.find('\n', first + 1);
  if (second == npos) return std::nullopt;
  return answer.substr(first + 1, second - first - 1);
}

std::optional<std::string_view> cgmr_revision(std::string_view answer) {
  std::size_t at = answer.find("CGMR");
  // The 7 covers "CGMR" and the three characters behind it, "\r\r\n" after an echoed command. The
  // length test keeps substr from throwing on a short answer.
  if (at == npos || at + 7 > answer.size()) return std::nullopt;
  std::string_view rest = answer.substr(at + 7);
  return rest.substr(0, rest.find('\n'));
}

std::optional<std::string_view> word_after(std::string_view answer, std::string_view label) {
  std::size_t at = answer.find(label);
  if (at == npos) return std::nullopt;
  std::string_view rest = skip_blanks(answer.substr(at + label.size()));
  std::size_t n = 0;
  while (n < rest.size() && !blank(rest[n]) && rest[n] != '\0') ++n;
  if (n == 0) return std::nullopt;
  return rest.substr(0, n);
}

std::optional<std::string_view> cgmi_name(std::string_view answer) { return line_after(answer, 0); }

std::optional<std::string_view> ati_manufacturer(std::string_view answer) {
  std::size_t at = answer.find("Manufacturer:");
  // The 14 is the 13 characters of the label plus one separator.
  if (at == npos || at + 14 > answer.size()) return std::nullopt;
  std::string_view rest = answer.substr(at + 14);
  std::size_t end = rest.find("\r\n");
  if (end == npos) return std::nullopt;
  return rest.substr(0, end);
}

std::optional<std::string_view> imei(std::string_view answer) {
  if (std::size_t at = answer.find("+CGSN:"); at != npos) {
    // Blanks after the colon are optional, as modules differ in them.
    std::string_view rest = skip_blanks(answer.substr(at + 6));
    // Without a carriage return find gives npos, and the whole rest is taken.
    rest = rest.substr(0, rest.find('\r'));
    if (rest.empty()) return std::nullopt;
    return rest;
  }
  return line_after(answer, 0);
}

std::optional<std::string_view> imsi(std::string_view answer, bool& marker_found) {
  std::size_t at = answer.find("CIMI");
  marker_found = at != npos;
  if (!marker_found) return std::nullopt;
  auto text = line_after(answer, at);
  // Only the line after the marker is searched for ERROR, so an error text is not stored as an
  // IMSI.
  if (!text || text->find("ERROR") != npos) return std::nullopt;
  return text;
}

// Example: +CSIM: 4,"63C3" followed by OK passes the length 4, reads 0x63C3 up to the closing
// quote and returns 3. An unreadable answer also gives 0, so callers cannot tell it from no
// attempts left.
unsigned csim_attempts(std::string_view answer) {
  if (answer.find("OK") == npos) return 0;
  std::size_t at = answer.find("+CSIM:");
  if (at == npos) return 0;
  std::string_view rest = skip_blanks(answer.substr(at + 6));
  if (!number<int>(rest)) return 0;
  if (!eat(rest, ",\"")) return 0;
  auto sw = number<unsigned>(rest, 16);
  if (!sw) return 0;
  // Only "63Cx" counts attempts; another status word (6983: blocked, 6A88: no such PIN) leaves none,
  // whatever its low digit happens to be.
  if ((*sw & 0xFFF0u) != 0x63C0u) return 0;
  return *sw & 0xFu;
}

// nullopt means the label is absent; once it is found, a count that cannot be read stays 0.
// +QPINC: "SC",3,10 gives pin 3 and puk 10.
std::optional<PinPuk> qpinc(std::string_view answer) {
  static constexpr std::string_view kSc = "+QPINC: \"SC\"";
  std::size_t at = answer.find(kSc);
  if (at == npos) return std::nullopt;
  std::string_view rest = answer.substr(at + kSc.size());
  PinPuk out{0, 0};
  if (!eat(rest, ",")) return out;
  rest = skip_blanks(rest);
  auto pin = number<unsigned>(rest);
  if (!pin) return out;
  out.pin = *pin;
  if (!eat(rest, ",")) return out;
  rest = skip_blanks(rest);
  if (auto puk = number<unsigned>(rest)) out.puk = *puk;
  return out;
}

std::optional<std::string_view> iccid(std::string_view answer) {
  auto word = word_after(answer, "ICCID:");
  // Longer words are cut to 31 characters, not rejected.
  if (word && word->size() > 31) return word->substr(0, 31);
  return word;
}

// init_sim_checking puts the code between quotes in AT+CPIN, so digits only also keeps a quote or
// carriage return out of the command.
bool valid_pin(std::string_view pin) {
  if (pin.size() < 4 || pin.size() > 8) return false;
  for (char c : pin)
    if (c < '0' || c > '9') return false;
  return true;
}

void store_text(char* field, std::size_t size, std::string_view text) {
  if (size == 0) return;
  // Text that does not fit is cut to leave room for the terminator: a 16-byte field keeps 15
  // characters.
  std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

}  // namespace plugin::ident
