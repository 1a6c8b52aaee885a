// A boxed test program that asks for more than an empty box: its tests find the veth pair and the
// extra environment it named.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cstdlib>

#include "routerbox/box.h"

routerbox::BoxOptions routerbox::test_box_options() {
  return {.veths = {{"eth0", "eth0-peer"}, {"usbnet0", "usbnet0-peer"}},
          .env = {{"RBTEST_BOXED", "with-options"}}};
}

TEST(BoxedWithOptions, TheProgramsOwnOptionsBuiltTheBox) {
  ASSERT_TRUE(routerbox::inside_box());
  for (const char* ifc : {"eth0", "eth0-peer", "usbnet0", "usbnet0-peer"}) {
    struct stat st {};
    EXPECT_EQ(::stat((std::string("/sys/class/net/") + ifc).c_str(), &st), 0) << ifc;
  }
  const char* v = std::getenv("RBTEST_BOXED");
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v, "with-options");
}
