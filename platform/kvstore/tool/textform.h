// Text forms of keys and values, shared by `kvstore get/set` and the dump/load file format.
//
// One line per key:  KEY KIND VALUE
//   KEY    0x followed by 1 to 8 hex digits, either case (dump writes 0x%08X)
//   KIND   int | uint | u8 | u16 | str | raw | ip
//   VALUE  int: decimal, or 0x hex giving the 32-bit pattern; uint/u8/u16: decimal or 0x hex within range;
//          ip: dotted decimal a.b.c.d; raw: hex byte pairs, optionally separated by ':';
//          str: in a file, double-quoted with escapes \\ \" \n \r \t and \xHH (dump escapes every
//          byte outside printable ASCII, so any text round-trips); on the `set` command line the
//          argument is taken literally.
// Fields are separated by spaces or tabs; blank lines and lines starting with '#' are ignored by load.
#ifndef CELLROUTER_KVSTORE_TEXTFORM_H
#define CELLROUTER_KVSTORE_TEXTFORM_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "value.h"

namespace kvs::text {

std::optional<uint32_t> parse_key(std::string_view s);
std::string format_key(uint32_t key);

std::optional<uint8_t> parse_kind(std::string_view s);
std::string_view kind_name(uint8_t kind);

// Payload bytes for `kind` from its text; `quoted` selects the file form of str values.
// On failure returns nullopt and sets `why`.
std::optional<std::string> parse_value(uint8_t kind, std::string_view s, bool quoted, std::string &why);

// The value as `get` prints it: str as its plain text, other kinds as in a file.
std::string format_value(const ValueView &v);
// The value as a file line writes it (str quoted and escaped).
std::string format_file_value(const ValueView &v);

std::string quote(std::string_view raw);
std::optional<std::string> unquote(std::string_view s, std::string &why);
// A field of outside text as an error message shows it: the escapes of quote(), without the
// quotes, so no control or non-ASCII byte reaches the terminal.
std::string shown(std::string_view raw);

struct Line {
  uint32_t key = 0;
  uint8_t kind = 0;
  std::string payload;
};
// Parses one line of a load file. Returns false with `why` on a bad line; `blank` is set for
// lines that carry no entry (empty or comment).
bool parse_line(std::string_view line, Line &out, bool &blank, std::string &why);
std::string format_line(uint32_t key, const ValueView &v);

}  // namespace kvs::text

#endif
