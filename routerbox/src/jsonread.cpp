// The JSON reader (routerbox/jsonread.h): a recursive-descent parser of RFC 8259.
#include "routerbox/jsonread.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace routerbox {

// Parses a JSON text into a tree of JsonValue and looks members up in it. parse_json() runs a
// Parser over the text: document() reads one value, and value() picks a reader by the first
// character, with object() and array() calling back into value() for what they contain. All
// readers share the position at_, and each leaves it just after what it has read. The first
// failure records its reason and offset, and false then passes up through every caller. get() and
// str() work on the finished tree and answer a missing member with null or an empty string.
const JsonValue* JsonValue::get(std::string_view name) const {
  if (type != Type::Object) return nullptr;
  const JsonValue* found = nullptr;
  // Goes on after a match, so of duplicate members the last one wins: {"a":1,"a":2} gives 2.
  for (const JsonMember& m : fields)
    if (m.name == name) found = &m.value;
  return found;
}

// Empty also when the member is there but is not a string; a caller that must tell these apart
// uses get().
std::string JsonValue::str(std::string_view name) const {
  const JsonValue* v = get(name);
  return v != nullptr && v->type == Type::String ? v->text : std::string();
}

namespace {

// Bounds the recursion of value(), so that a text of many opening brackets cannot exhaust the
// stack. The outermost value has depth 0 and a value at depth 65 is refused.
constexpr int kMaxDepth = 64;

class Parser {
 public:
  // Keeps only a view, so the text must outlive the parser.
  explicit Parser(std::string_view t) : t_(t) {}

  bool document(JsonValue& out) {
    space();
    if (!value(out, 0)) return false;
    space();
    // Only blanks may follow the value: "1 2" fails with the position at offset 2.
    return at_ == t_.size() || fail("text after the value");
  }
  const std::string& why() const { return why_; }

 private:
  // Keeps the first reason, and returns false so that a reader can fail in one statement. The
  // offset is where reading stopped, which may be just after the offending character.
  bool fail(const char* what) {
    if (why_.empty()) why_ = std::string(what) + " at offset " + std::to_string(at_);
    return false;
  }
  void space() {
    // Exactly the four characters JSON allows as blanks; isspace() would take more.
    while (at_ < t_.size() && (t_[at_] == ' ' || t_[at_] == '\t' || t_[at_] == '\n' || t_[at_] == '\r'))
      ++at_;
  }
  bool literal(std::string_view word) {
    // substr() stops at the end of the text, so a cut-off "tru" compares unequal and nothing is
    // read past the end.
    if (t_.substr(at_, word.size()) != word) return fail("unknown word");
    at_ += word.size();
    return true;
  }

  // Expects blanks to be skipped already. On failure out may be partly filled; parse_json() clears
  // it.
  bool value(JsonValue& out, int depth) {
    if (depth > kMaxDepth) return fail("nesting too deep");
    if (at_ >= t_.size()) return fail("value missing");
    const char c = t_[at_];
    switch (c) {
      case '{':
        return object(out, depth);
      case '[':
        return array(out, depth);
      case '"':
        out.type = JsonValue::Type::String;
        return string(out.text);
      case 't':
        out.type = JsonValue::Type::Bool;
        out.boolean = true;
        return literal("true");
      case 'f':
        out.type = JsonValue::Type::Bool;
        out.boolean = false;
        return literal("false");
      case 'n':
        out.type = JsonValue::Type::Null;
        return literal("null");
      default:
        // Everything else is tried as a number, so a stray character ends as "not a value".
        return number(out);
    }
  }

  bool object(JsonValue& out, int depth) {
    out.type = JsonValue::Type::Object;
    ++at_;
    space();
    // The empty object is handled only here, before the loop. After a comma a name is required, so
    // {"a":1,} fails with "member name missing".
    if (at_ < t_.size() && t_[at_] == '}') {
      ++at_;
      return true;
    }
    for (;;) {
      space();
      if (at_ >= t_.size() || t_[at_] != '"') return fail("member name missing");
      std::string name;
      if (!string(name)) return false;
      space();
      if (at_ >= t_.size() || t_[at_] != ':') return fail("':' missing");
      ++at_;
      space();
      JsonValue v;
      if (!value(v, depth + 1)) return false;
      // Members are stored in the order of the text, duplicates included; get() decides between
      // them.
      out.fields.push_back({std::move(name), std::move(v)});
      space();
      if (at_ < t_.size() && t_[at_] == ',') {
        ++at_;
        continue;
      }
      if (at_ < t_.size() && t_[at_] == '}') {
        ++at_;
        return true;
      }
      return fail("',' or '}' missing");
    }
  }

  bool array(JsonValue& out, int depth) {
    out.type = JsonValue::Type::Array;
    ++at_;
    space();
    // As in object(), the empty case stands outside the loop, so in [1,] the bracket after the
    // comma is read as a value and refused.
    if (at_ < t_.size() && t_[at_] == ']') {
      ++at_;
      return true;
    }
    for (;;) {
      space();
      JsonValue v;
      if (!value(v, depth + 1)) return false;
      out.items.push_back(std::move(v));
      space();
      if (at_ < t_.size() && t_[at_] == ',') {
        ++at_;
        continue;
      }
      if (at_ < t_.size() && t_[at_] == ']') {
        ++at_;
        return true;
      }
      return fail("',' or ']' missing");
    }
  }

  bool hex4(uint32_t& v) {
    if (at_ + 4 > t_.size()) return fail("short \\u escape");
    v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = t_[at_++];
      v <<= 4;
      if (c >= '0' && c <= '9')
        v |= static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        v |= static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        v |= static_cast<uint32_t>(c - 'A' + 10);
      else
        return fail("bad \\u escape");
    }
    return true;
  }

  // Appends cp as one to four bytes. 0xE9 takes two: 0xC0 | 3 is 0xC3, and 0x80 | 0x29 is 0xA9.
  // The caller has already joined or refused surrogates.
  static void utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  // Serves member names and string values alike, and expects at_ on the opening quote.
  bool string(std::string& out) {
    ++at_;  // the opening quote
    out.clear();
    while (at_ < t_.size()) {
      // Unsigned, because where char is signed the bytes of UTF-8 text would be negative and fail
      // the control character test below.
      const unsigned char c = static_cast<unsigned char>(t_[at_++]);
      if (c == '"') return true;
      if (c < 0x20) return fail("control character in a string");
      if (c != '\\') {
        out.push_back(static_cast<char>(c));
        continue;
      }
      // A backslash at the very end leaves the loop and is reported as a string that is not
      // closed.
      if (at_ >= t_.size()) break;
      const char e = t_[at_++];
      switch (e) {
        case '"':
          out.push_back('"');
          break;
        case '\\':
          out.push_back('\\');
          break;
        case '/':
          out.push_back('/');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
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
        case 'u': {
          uint32_t cp = 0;
          if (!hex4(cp)) return false;
          if (cp >= 0xD800 && cp < 0xDC00) {  // a high surrogate: its low half follows
            uint32_t lo = 0;
            if (t_.substr(at_, 2) != "\\u") return fail("lone surrogate");
            at_ += 2;
            if (!hex4(lo)) return false;
            if (lo < 0xDC00 || lo > 0xDFFF) return fail("lone surrogate");
            // Each half carries ten bits. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200, which is
            // 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return fail("lone surrogate");
          }
          utf8(out, cp);
          break;
        }
        default:
          return fail("bad escape");
      }
    }
    return fail("string not closed");
  }

  // Checks the JSON grammar by hand before converting, because strtod() alone would also take
  // forms such as "inf" and hexadecimal.
  bool number(JsonValue& out) {
    const size_t start = at_;
    if (at_ < t_.size() && t_[at_] == '-') ++at_;
    auto digits = [&] {
      const size_t d = at_;
      while (at_ < t_.size() && t_[at_] >= '0' && t_[at_] <= '9') ++at_;
      return at_ - d;
    };
    const size_t int_start = at_;
    const size_t n = digits();
    if (n == 0) return fail("not a value");
    // Looks at the first digit after any minus sign: "0" and "-0.5" pass, "01" and "-01" do not.
    if (n > 1 && t_[int_start] == '0') return fail("leading zero");
    if (at_ < t_.size() && t_[at_] == '.') {
      ++at_;
      if (digits() == 0) return fail("digits missing after '.'");
    }
    if (at_ < t_.size() && (t_[at_] == 'e' || t_[at_] == 'E')) {
      ++at_;
      if (at_ < t_.size() && (t_[at_] == '+' || t_[at_] == '-')) ++at_;
      if (digits() == 0) return fail("digits missing in the exponent");
    }
    // strtod() needs a terminated string, which a view into the text does not give.
    const std::string text(t_.substr(start, at_ - start));
    out.type = JsonValue::Type::Number;
    out.number = std::strtod(text.c_str(), nullptr);
    return true;
  }

  std::string_view t_;
  // Never passes t_.size(); the substr() calls depend on it, as they throw for a start beyond the
  // end.
  size_t at_ = 0;
  std::string why_;
};

}  // namespace

// out is cleared before parsing and again on failure, so a caller never sees old content or half a
// tree. why may be null and is written only on failure.
bool parse_json(std::string_view text, JsonValue& out, std::string* why) {
  out = JsonValue{};
  Parser p(text);
  if (p.document(out)) return true;
  if (why != nullptr) *why = p.why();
  out = JsonValue{};
  return false;
}

}  // namespace routerbox
