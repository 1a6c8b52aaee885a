// The store's text form (`kvstore load` files, written by people and by other tools): any line either
// parses or is refused with a reason, and a line that parses prints back to a line that parses to the
// same key, kind and bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "textform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  kvs::text::Line line;
  bool blank = false;
  std::string why;
  if (!kvs::text::parse_line(input, line, blank, why)) {
    if (why.empty()) std::abort();  // every refusal says why
    return 0;
  }
  if (blank) return 0;
  const kvs::ValueView v{line.kind, reinterpret_cast<const uint8_t*>(line.payload.data()),
                         line.payload.size()};
  const std::string printed = kvs::text::format_line(line.key, v);
  kvs::text::Line again;
  bool blank2 = false;
  if (!kvs::text::parse_line(printed, again, blank2, why) || blank2) std::abort();
  if (again.key != line.key || again.kind != line.kind || again.payload != line.payload) std::abort();
  return 0;
}
