/*
 * Copies AT command text and puts a fixed mask in place of its secret arguments. Outside a command
 * it copies byte by byte, trying the table at each position; after a match it walks the arguments
 * until a separator ends them. That separator is left to the outer scan, so a second command on
 * the same line is found too.
 */
#include "support/secrets.h"

#include <array>
#include <cstddef>

namespace support {
namespace {

// Commands that carry a secret, and the index of their first secret argument.
struct SecretCommand {
  // Must be upper case: iequal_at folds the text but not this word.
  std::string_view name;
  // Counted from 0. Later arguments are masked as well, which covers both passwords of +CPWD=.
  std::size_t first_secret;
};
constexpr std::array<SecretCommand, 5> kSecretCommands{
    {{"+CPIN=", 0}, {"+CPIN2=", 0}, {"+CPWD=", 1}, {"+CLCK=", 2}, {"!ENTERCND=", 0}}};

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool iequal_at(std::string_view s, std::size_t pos, std::string_view word) {
  if (s.size() - pos < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (upper(s[pos + i]) != word[i]) return false;
  }
  return true;
}

bool line_end(char c) { return c == '\r' || c == '\n' || c == '\0'; }

}  // namespace

std::string mask_secrets(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const SecretCommand *hit = nullptr;
    for (const SecretCommand &s : kSecretCommands) {
      if (iequal_at(text, i, s.name)) hit = &s;
    }
    if (hit == nullptr) {
      out += text[i++];
      continue;
    }
    out.append(text.substr(i, hit->name.size()));
    i += hit->name.size();
    std::size_t arg = 0;
    bool quoted = false, masked = false;
    for (; i < text.size() && !line_end(text[i]); ++i) {
      const char c = text[i];
      if (c == ';' && !quoted) break;
      if (c == ',' && !quoted) {
        ++arg;
        masked = false;
        out += c;
        continue;
      }
      if (c == '"') {
        quoted = !quoted;
        out += c;
        continue;
      }
      if (arg < hit->first_secret) {
        out += c;
      } else if (!masked) {
        // Written once per argument, whatever its length: +CLCK="SC",1,"1234" becomes
        // +CLCK="SC",1,"****".
        out += kSecretMask;
        masked = true;
      }
    }
  }
  return out;
}

}  // namespace support
