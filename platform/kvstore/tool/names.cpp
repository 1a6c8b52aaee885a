/*
 * Translates between keys and names for command operands, dump filters and annotated lines. Names
 * come from a table that is there only when KVSTORE_CELLULAR_NAMES is defined; without it lookups
 * find nothing, so keys must be hexadecimal, name prefixes match no key and lines pass through
 * unannotated. parse_filter settles whether a prefix is hexadecimal or a name, and matches relies
 * on that choice.
 */
#include "names.h"

#include <cctype>

#include "textform.h"

// The cellular layer above lends the tool its key names when it is part of the build (it sets
// KVSTORE_CELLULAR_NAMES and links the table); the store layer built alone knows no names.
#ifdef KVSTORE_CELLULAR_NAMES
#include "modemkit/keynames.h"
#endif

namespace kvs::names {
namespace {

const char *name_of(uint32_t key) {
#ifdef KVSTORE_CELLULAR_NAMES
  return modemkit::key_name(key);
#else
  (void)key;
  return nullptr;
#endif
}

std::optional<uint32_t> key_named(std::string_view name) {
#ifdef KVSTORE_CELLULAR_NAMES
  return modemkit::key_by_name(name);
#else
  (void)name;
  return std::nullopt;
#endif
}

constexpr std::string_view kMark = "  # ";

// Accepts the start of a key as well as a whole one: 0x and then zero to eight hex digits, so
// 0x801E passes.
bool hex_form(std::string_view s) {
  if (s.size() < 2 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X') || s.size() > 10) return false;
  for (char c : s.substr(2))
    if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return false;
  return true;
}

// Names are record fields: a letter or '_' first, then letters, digits, '_', '.', '[' and ']'.
bool name_chars(std::string_view s) {
  if (s.empty() || (std::isalpha(static_cast<unsigned char>(s[0])) == 0 && s[0] != '_')) return false;
  for (char c : s)
    if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '_' && c != '.' && c != '[' && c != ']')
      return false;
  return true;
}

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

}  // namespace

std::optional<uint32_t> parse_key_or_name(std::string_view s) {
  if (auto key = text::parse_key(s)) return key;
  return key_named(s);
}

std::optional<Filter> parse_filter(std::string_view s, std::string &why) {
  if (hex_form(s)) return Filter{std::string(s), false};
  if (name_chars(s)) return Filter{std::string(s), true};
  why = "bad prefix '" + std::string(s) + "' (the start of a key, 0x801E, or of a name, sim_)";
  return std::nullopt;
}

bool matches(const Filter &f, uint32_t key) {
  if (f.prefix.empty()) return true;
  // Hex digits compare without regard to case, so 0x801e selects 0x801E5F00; the name comparison
  // below is case-sensitive.
  if (!f.by_name) return starts_with_nocase(text::format_key(key), f.prefix);
  const char *name = name_of(key);
  return name != nullptr && std::string_view(name).substr(0, f.prefix.size()) == f.prefix;
}

std::string annotate(std::string line, uint32_t key) {
  if (const char *name = name_of(key)) {
    line += kMark;
    line += name;
  }
  return line;
}

std::string_view strip_annotation(std::string_view line) {
  // The last mark is taken, because a str value may contain the same characters.
  const std::size_t at = line.rfind(kMark);
  if (at == std::string_view::npos) return line;
  const std::string_view name = line.substr(at + kMark.size());
  std::size_t key_end = 0;
  while (key_end < line.size() && line[key_end] != ' ' && line[key_end] != '\t') ++key_end;
  const auto key = text::parse_key(line.substr(0, key_end));
  const char *known = key ? name_of(*key) : nullptr;
  // The tail is cut only when it is exactly the name of this line's own key. A quoted value ending
  // in the mark and b leaves a tail of b and a quote, which is no such name, so the line stays
  // whole.
  if (known == nullptr || name != known) return line;
  return line.substr(0, at);
}

}  // namespace kvs::names
