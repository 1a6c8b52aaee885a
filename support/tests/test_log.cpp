// The terminal copy of a log message: control bytes of modem answers shown escaped, one line end.
#include <gtest/gtest.h>

#include "support/log.h"

namespace {

TEST(ForTerminal, ControlBytesEscapedLineEndsKept) {
  struct Case {
    std::string_view in;
    const char* out;
  };
  const Case cases[] = {
      {"get_ser_info: +CSQ: 24,99\r\r\nOK\r\n", "get_ser_info: +CSQ: 24,99\\r\\r\nOK\\r\n"},
      {"no line end", "no line end\n"},
      {"", "\n"},
      {"tab\there\n", "tab\there\n"},
      {std::string_view("nul\0 esc\x1b del\x7f", 14), "nul\\x00 esc\\x1b del\\x7f\n"},
      {"UTF-8 stays: \xc3\xa9\n", "UTF-8 stays: \xc3\xa9\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(support::for_terminal(c.in), c.out);
}

}  // namespace
