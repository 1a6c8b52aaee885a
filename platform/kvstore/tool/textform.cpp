/*
 * Converts store entries between readable text and the payload bytes of each kind, in both
 * directions. parse_line cuts a line into fields, has parse_key and parse_kind read the first two,
 * and passes the rest to parse_value, which picks the conversion by kind. format_line builds the
 * same form back through format_key, kind_name and format_file_value. A failed parse yields
 * nullopt or false, and parse_value, unquote and parse_line also give the reason in why. No state
 * is kept between calls.
 */
#include "textform.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace kvs::text {
namespace {

// A name's position is its kind number, so the order must follow the KVSTORE_KIND values. Slot 0
// is a filler that parse_kind skips, so an empty field matches no kind.
constexpr std::array<std::string_view, 8> kKindNames = {"", "int", "uint", "u8", "u16", "str", "raw", "ip"};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_space(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && (is_space(s.front()) || s.front() == '\r' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (is_space(s.back()) || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// Takes the next run of non-blank characters off the front of s and leaves the separator after it
// in place. At the end of the text the field comes back empty.
std::string_view next_field(std::string_view &s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  std::size_t n = 0;
  while (n < s.size() && !is_space(s[n])) ++n;
  std::string_view f = s.substr(0, n);
  s.remove_prefix(n);
  return f;
}

// Unsigned number: decimal, or 0x/0X hex; nullopt when malformed or above `max`.
std::optional<uint64_t> parse_unsigned(std::string_view s, uint64_t max) {
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    // Sixteen digits fill 64 bits; a longer run could wrap v, so it is refused even when the extra
    // digits are zeros.
    if (s.size() > 16) return std::nullopt;
    for (char c : s) {
      const int d = hex_digit(c);
      if (d < 0) return std::nullopt;
      v = v * 16 + static_cast<uint64_t>(d);
      if (v > max) return std::nullopt;
    }
    return v;
  }
  // Testing after each digit keeps v small: with the largest limit used here, 0xFFFFFFFF, the next
  // step stays far below 64 bits. A leading zero does not mean octal, so 010 is 10.
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    if (v > max) return std::nullopt;
  }
  return v;
}

std::string le_bytes(uint64_t v, std::size_t n) {
  // Host order, as the library stores integers.
  std::string out(n, '\0');
  if (n == 4) {
    const auto x = static_cast<uint32_t>(v);
    std::memcpy(out.data(), &x, 4);
  } else if (n == 2) {
    const auto x = static_cast<uint16_t>(v);
    std::memcpy(out.data(), &x, 2);
  } else {
    out[0] = static_cast<char>(v);
  }
  return out;
}

std::optional<std::string> parse_ip(std::string_view s) {
  std::string out;
  for (int part = 0; part < 4; ++part) {
    std::size_t n = 0;
    unsigned v = 0;
    // Up to four digits are read so that a part such as 1234 is seen as too long rather than cut
    // to 123.
    while (n < s.size() && n < 4 && s[n] >= '0' && s[n] <= '9')
      v = v * 10 + static_cast<unsigned>(s[n++] - '0');
    if (n == 0 || n > 3 || v > 255) return std::nullopt;
    out.push_back(static_cast<char>(v));
    s.remove_prefix(n);
    if (part < 3) {
      if (s.empty() || s.front() != '.') return std::nullopt;
      s.remove_prefix(1);
    }
  }
  if (!s.empty()) return std::nullopt;
  return out;
}

std::optional<std::string> parse_hex_bytes(std::string_view s) {
  std::string out;
  while (!s.empty()) {
    if (s.size() < 2) return std::nullopt;
    const int hi = hex_digit(s[0]), lo = hex_digit(s[1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    s.remove_prefix(2);
    if (!s.empty() && s.front() == ':') {
      s.remove_prefix(1);
      // A colon must have a pair after it: 0a:1b and 0a1b both give two bytes, 0a: is refused.
      if (s.empty()) return std::nullopt;
    }
  }
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace

std::optional<uint32_t> parse_key(std::string_view s) {
  // The prefix is required, so a plain decimal number is no key. Ten characters leave room for
  // eight digits: 0x1 and 0x00000001 give the same key, 0x000000001 is refused.
  if (s.size() < 3 || s.size() > 10 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X')) return std::nullopt;
  const auto v = parse_unsigned(s, 0xFFFFFFFFu);
  if (!v) return std::nullopt;
  return static_cast<uint32_t>(*v);
}

std::string format_key(uint32_t key) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", key);
  return buf;
}

std::optional<uint8_t> parse_kind(std::string_view s) {
  for (std::size_t i = 1; i < kKindNames.size(); ++i) {
    if (s == kKindNames[i]) return static_cast<uint8_t>(i);
  }
  return std::nullopt;
}

std::string_view kind_name(uint8_t kind) {
  return valid_kind(kind) ? kKindNames[kind] : std::string_view("?");
}

std::string quote(std::string_view raw) {
  std::string out = "\"";
  for (char ch : raw) {
    // Unsigned, so that byte 0xE9 prints as \xe9; a signed char would be widened first and print
    // as ffffffe9.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c > 0x7E) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          out += buf;
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
  return out;
}

std::string shown(std::string_view raw) {
  const std::string q = quote(raw);
  return q.substr(1, q.size() - 2);
}

std::optional<std::string> unquote(std::string_view s, std::string &why) {
  // The length test keeps a single quote character from counting as both the opening and the
  // closing one.
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') {
    why = "text must be in double quotes";
    return std::nullopt;
  }
  s = s.substr(1, s.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '"') {
      why = "unescaped '\"' inside text";
      return std::nullopt;
    }
    if (c == '\0') {
      why = "text cannot hold a NUL byte";
      return std::nullopt;
    }
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (++i >= s.size()) {
      why = "text ends in a lone '\\'";
      return std::nullopt;
    }
    switch (s[i]) {
      case '\\':
        out.push_back('\\');
        break;
      case '"':
        out.push_back('"');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'x': {
        const int hi = i + 1 < s.size() ? hex_digit(s[i + 1]) : -1;
        const int lo = i + 2 < s.size() ? hex_digit(s[i + 2]) : -1;
        if (hi < 0 || lo < 0) {
          why = "\\x needs two hex digits";
          return std::nullopt;
        }
        if (hi == 0 && lo == 0) {
          why = "text cannot hold a NUL byte";
          return std::nullopt;
        }
        out.push_back(static_cast<char>(hi * 16 + lo));
        // Moves to the second digit, and the loop's own step goes past it. Exactly two digits
        // belong to the escape, so \x41b is A followed by b.
        i += 2;
        break;
      }
      default:
        why = "unknown escape '\\" + shown(s.substr(i, 1)) + "'";
        return std::nullopt;
    }
  }
  return out;
}

std::optional<std::string> parse_value(uint8_t kind, std::string_view s, bool quoted, std::string &why) {
  std::optional<std::string> out;
  switch (kind) {
    case KVSTORE_KIND_INT: {
      bool neg = !s.empty() && s.front() == '-';
      std::string_view digits = neg ? s.substr(1) : s;
      const bool hex = digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
      if (hex && neg) break;
      // The limit depends on the form: hex may fill all 32 bits as a pattern, so 0xFFFFFFFF is -1,
      // while decimal runs from -2147483648 to 2147483647.
      const auto v = parse_unsigned(digits, hex ? 0xFFFFFFFFull : (neg ? 0x80000000ull : 0x7FFFFFFFull));
      if (!v) break;
      // Two's complement by subtraction from 2^32: -1 gives 0xFFFFFFFF. For -0 the result is 2^32
      // itself, which the cast in le_bytes cuts to 0.
      out = le_bytes(neg ? (0x100000000ull - *v) : *v, 4);
      break;
    }
    case KVSTORE_KIND_UINT:
    case KVSTORE_KIND_U8:
    case KVSTORE_KIND_U16: {
      const std::size_t n = fixed_size(kind);
      const uint64_t max = n == 4 ? 0xFFFFFFFFull : n == 2 ? 0xFFFFull : 0xFFull;
      if (const auto v = parse_unsigned(s, max)) out = le_bytes(*v, n);
      break;
    }
    case KVSTORE_KIND_IP:
      out = parse_ip(s);
      break;
    case KVSTORE_KIND_RAW:
      out = parse_hex_bytes(s);
      break;
    case KVSTORE_KIND_STR:
      if (quoted) return unquote(s, why);
      if (s.find('\0') != std::string_view::npos) {
        why = "text cannot hold a NUL byte";
        return std::nullopt;
      }
      return std::string(s);
    default:
      why = "unknown kind";
      return std::nullopt;
  }
  // Cases that leave the switch with out still empty share this message; those with a more exact
  // reason have returned already.
  if (!out)
    why = "bad " + std::string(kind_name(kind)) + " value '" + shown(s) + "'";
  else if (out->size() > kMaxPayload) {
    why = "value too long";
    return std::nullopt;
  }
  return out;
}

std::string format_value(const ValueView &v) {
  if (v.kind == KVSTORE_KIND_STR) return std::string(reinterpret_cast<const char *>(v.data), v.size);
  return format_file_value(v);
}

std::string format_file_value(const ValueView &v) {
  char buf[32];
  switch (v.kind) {
    case KVSTORE_KIND_INT: {
      int32_t x;
      std::memcpy(&x, v.data, 4);
      std::snprintf(buf, sizeof buf, "%d", x);
      return buf;
    }
    case KVSTORE_KIND_UINT:
    case KVSTORE_KIND_U8:
    case KVSTORE_KIND_U16: {
      std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(*integer_of(v)));
      return buf;
    }
    case KVSTORE_KIND_IP:
      std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", v.data[0], v.data[1], v.data[2], v.data[3]);
      return buf;
    case KVSTORE_KIND_STR:
      return quote(std::string_view(reinterpret_cast<const char *>(v.data), v.size));
    case KVSTORE_KIND_RAW: {
      std::string out;
      // Pairs are written without colons, a form parse_hex_bytes also reads.
      for (std::size_t i = 0; i < v.size; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", v.data[i]);
        out += buf;
      }
      return out;
    }
    default:
      return "?";
  }
}

bool parse_line(std::string_view line, Line &out, bool &blank, std::string &why) {
  line = trim(line);
  // Tested after the trim, so an indented # also starts a comment. A # later in the line is not
  // treated as one.
  blank = line.empty() || line.front() == '#';
  if (blank) return true;
  const std::string_view key = next_field(line);
  const std::string_view kind = next_field(line);
  // The value is the whole rest of the line, so quoted text may hold blanks. An empty text,
  // written "", still counts as a value because its quotes are part of it here.
  const std::string_view value = trim(line);
  const auto k = parse_key(key);
  if (!k) {
    why = "bad key '" + shown(key) + "'";
    return false;
  }
  const auto kd = parse_kind(kind);
  if (!kd) {
    why = "bad kind '" + shown(kind) + "'";
    return false;
  }
  if (value.empty()) {
    why = "missing value";
    return false;
  }
  auto payload = parse_value(*kd, value, true, why);
  if (!payload) return false;
  // out is filled only once every field has parsed, so a bad or blank line leaves it as it was.
  out.key = *k;
  out.kind = *kd;
  out.payload = std::move(*payload);
  return true;
}

std::string format_line(uint32_t key, const ValueView &v) {
  return format_key(key) + " " + std::string(kind_name(v.kind)) + " " + format_file_value(v);
}

}  // namespace kvs::text
