// The Quectel band answer (AT+QCFG="band") as the Quectel families read it.
#include <gtest/gtest.h>

#include <string>

#include "quectel_parse.h"

namespace {

using namespace plugin::band;

// ---- the Quectel band answer ---------------------------------------------------------------------------
TEST(QuectelBandAnswer, CurrentMasks) {
  struct Case {
    const char *name;
    std::string answer;
    uint64_t gw, lte;
  };
  // The echo in the first answer has no colon after +QCFG, so only the reply line matches. In
  // no_digits the empty first mask ends the reading, and the valid 0x12 is ignored. In saturates,
  // 19 hex digits overflow 64 bits, yet all are consumed, so the second mask is still found.
  const Case cases[] = {
      {"ec25", "AT+QCFG=\"band\"\r\r\n+QCFG: \"band\",0x93f,0x1a0e189f,0x0\r\n\r\nOK\r\n", 0x93f, 0x1a0e189f},
      {"upper_case_digits", "\r\n+QCFG: \"band\",0xD3,0x1A0000800D5,0x0\r\n", 0xd3, 0x1a0000800d5},
      {"error", "AT+QCFG=\"band\"\r\r\nERROR\r\n", 0, 0},
      {"empty", "", 0, 0},
      {"no_digits", "+QCFG: \"band\",0x,0x12", 0, 0},
      {"second_missing", "+QCFG: \"band\",0x1f\r\n", 0x1f, 0},
      {"second_without_prefix", "+QCFG: \"band\",0x1f,12\r\n", 0x1f, 0},
      {"cut_after_head", "+QCFG: \"band\",0x", 0, 0},
      {"saturates", "+QCFG: \"band\",0x123456789abcdef0123,0x1", UINT64_MAX, 0x1},
      {"other_setting", "+QCFG: \"nwscanmode\",0\r\n", 0, 0},
  };
  for (const Case &c : cases) {
    const current_masks m = parse_quectel_band(c.answer);
    // The case name is printed on failure, since all rows share these two checks.
    EXPECT_EQ(m.gw, c.gw) << c.name;
    EXPECT_EQ(m.lte, c.lte) << c.name;
  }
}

}  // namespace
