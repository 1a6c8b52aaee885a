/*
 * Turns WAN settings read from the store into one JSON document, printed piece by piece to a
 * stream the caller opens and closes. A switch read once sets the device count, then a loop prints
 * sixteen entries of the same shape, each with a PPP and an IP object that the WAN type turns on
 * or off. Stored names pass through the escaper, which relies on the UTF-8 check to decide which
 * bytes may be copied. Write errors are not checked piece by piece but once at the end.
 */
#include "jason.h"

#include <cstring>

#include "kvstore.h"
#include "signals.h"

namespace acsdoc {

namespace {

constexpr unsigned kLocalWanEnable = 0x00010083;
constexpr unsigned kChangeIndexBase = 0x800150FF;  // + n, n = 1..16
constexpr unsigned kLocalWanType = 0x00010003;
constexpr unsigned kIfName = 0x8001000B;
constexpr int kIfNameSize = 32;
constexpr int kEntries = 16;
constexpr int kOneConnection = 99;

void put(FILE* f, std::string_view piece) { std::fwrite(piece.data(), 1, piece.size(), f); }

int read_int(int h, unsigned key) {
  int v = 0;
  read_csman_int(h, key, &v);  // a key that cannot be read stays 0: written as disabled
  return v;
}

// At most 31 characters come back, since the last byte is forced to NUL. The buffer is zeroed
// first, so a read that stores nothing gives an empty name.
std::string read_if_name(int h) {
  char buf[kIfNameSize];
  std::memset(buf, 0, sizeof buf);
  read_csman(h, kIfName, buf, kIfNameSize, CSM_KIND_STR);
  buf[kIfNameSize - 1] = '\0';
  return buf;
}

// Length of the valid UTF-8 sequence at the start of s, or 0.
std::size_t utf8_length(std::string_view s) {
  // Reads without a bounds check, so s must not be empty; cont checks the index before it reads,
  // which makes a cut sequence give 0.
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const auto cont = [&](std::size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
  const unsigned c = b(0);
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && b(1) < 0xA0) return 0;   // overlong
    if (c == 0xED && b(1) >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && b(1) < 0x90) return 0;   // overlong
    if (c == 0xF4 && b(1) >= 0x90) return 0;  // beyond U+10FFFF
    return 4;
  }
  // Stray continuation bytes (0x80 to 0xBF), 0xC0, 0xC1 and 0xF5 upwards cannot start a sequence.
  return 0;
}

}  // namespace

std::string json_escape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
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
        if (c < 0x20 || c == 0x7f) {
          char u[8];
          std::snprintf(u, sizeof u, "\\u%04x", c);
          out += u;
        } else if (c < 0x80) {
          out += static_cast<char>(c);
        } else if (const std::size_t n = utf8_length(text.substr(i)); n != 0) {
          out.append(text.substr(i, n));
          // The whole sequence is consumed here; continue skips the ++i below, which would drop
          // the next byte.
          i += n;
          continue;
        } else {
          // Only one byte is consumed, so the scan resumes at the next: ED A0 80 gives three
          // replacements.
          out += "\\ufffd";
        }
    }
    ++i;
  }
  return out;
}

bool write_jason(FILE* conf_fp, int csman_fd) {
  FILE* f = conf_fp;
  put(f, "{\n");
  const int localwan_enable = read_int(csman_fd, kLocalWanEnable);
  put(f,
      localwan_enable != 0 ? "\t\"WANDeviceNumberOfEntries\": 1,\n" : "\t\"WANDeviceNumberOfEntries\": 0,\n");
  put(f, "\t\"wan\": {\n");
  for (int n = 1; n <= kEntries; ++n) {
    // May end the program, so nothing that needs releasing may be held here in a local.
    take_pending_stop();
    std::fprintf(f, "\t\"%d\": {\n", n);
    // Entry 1 reads key 0x80015100 and entry 16 reads 0x8001510F.
    const int change_index = read_int(csman_fd, kChangeIndexBase + static_cast<unsigned>(n));
    put(f, change_index == kOneConnection ? "\t\t\"WANConnectionNumberOfEntries\": 1,\n"
                                          : "\t\t\"WANConnectionNumberOfEntries\": 0,\n");
    put(f, "\t\t\"WANConnectionDevice\": {\n");
    std::fprintf(f, "\t\t\t\"%d\": {\n", n);

    const int local_wantype = read_int(csman_fd, kLocalWanType);
    // Masking out 0x20 accepts 0x40 and 0x60; 0x80 must match exactly, so 0xA0 is refused.
    if ((local_wantype & ~0x20) == 0x40 || local_wantype == 0x80) {
      put(f, "\t\t\t\t\"pppConnectionNumberOfEntries\": 1,\n");
      put(f, "\t\t\t\t\"ppp\": {\n");
      std::fprintf(f, "\t\t\t\t\t\"%d\": {\n", n);
      put(f, "\t\t\t\t\t\t\"Enable\": true,\n");
      std::fprintf(f, "\t\t\t\t\t\t\"InterfaceName\": \"%s\"\n", json_escape(read_if_name(csman_fd)).c_str());
    } else {
      put(f, "\t\t\t\t\"pppConnectionNumberOfEntries\": 0,\n");
      put(f, "\t\t\t\t\"ppp\": {\n");
      std::fprintf(f, "\t\t\t\t\t\"%d\": {\n", n);
      put(f, "\t\t\t\t\t\t\"Enable\": false,\n");
      put(f, "\t\t\t\t\t\t\"InterfaceName\": \"\"\n");
    }
    put(f, "\t\t\t\t\t}\n");
    put(f, "\t\t\t\t},\n");

    put(f, "\t\t\t\t\"ipConnectionNumberOfEntries\": 1,\n");
    put(f, "\t\t\t\t\"ip\": {\n");
    std::fprintf(f, "\t\t\t\t\t\"%d\": {\n", n);
    // Type 0 depends on the switch, 0x20 does not. Neither passes the PPP test, so the two objects
    // are never both enabled.
    const bool ip_enabled = (local_wantype == 0 && localwan_enable != 0) || local_wantype == 0x20;
    if (ip_enabled) {
      put(f, "\t\t\t\t\t\t\"Enable\": true,\n");
      std::fprintf(f, "\t\t\t\t\t\t\"InterfaceName\": \"%s\"\n", json_escape(read_if_name(csman_fd)).c_str());
    } else {
      put(f, "\t\t\t\t\t\t\"Enable\": false,\n");
      put(f, "\t\t\t\t\t\t\"InterfaceName\": \"\"\n");
    }
    put(f, "\t\t\t\t\t}\n");
    put(f, "\t\t\t\t}\n");
    put(f, "\t\t\t}\n");
    put(f, "\t\t}\n");
    // The last entry is closed after the loop, without the comma that JSON forbids there.
    if (n < kEntries) put(f, "\t},\n");
  }
  put(f, "\t}\n");
  put(f, "\t}\n");
  put(f, "}\n");
  // The error indicator is sticky, so this one test covers the earlier writes.
  return std::ferror(f) == 0;
}

}  // namespace acsdoc
