// Sierra Wireless EM7565: the bands the module reports (its band command takes no masks).
#include <gtest/gtest.h>

#include <optional>

#include "em7565_parse.h"
#include "parse_fixture.h"

namespace {

using namespace plugin::band;
using namespace parse_test;

// ---- capabilities --------------------------------------------------------------------------------------
TEST(Em7565Capability, ByModuleIdentity) {
  expect_capabilities({
      {"em7565",
       em7565_capability(0x1199, 0x9091),
       {0, 0x401BB, 0, 0xBA0E19DF, 0x2, 0xA700, none, none, none}},
      {"em7565_other_identity", em7565_capability(0x1199, 0x9071), {0, 0, 0, 0, 0, 0, none, none, none}},
  });
}

}  // namespace
