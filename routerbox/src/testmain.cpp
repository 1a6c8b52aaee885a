// main() of test programs whose every test runs in a router box: unboxed, the program starts itself
// again inside a fresh box (ctest runs one test per process, so each test gets its own box); listing the
// tests stays outside.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "routerbox/box.h"

// Weak, so that a test program's own definition takes its place.
__attribute__((weak)) routerbox::BoxOptions routerbox::test_box_options() { return {}; }

int main(int argc, char** argv) {
  int r = routerbox::rerun_in_box(argc, argv, routerbox::test_box_options());
  if (r >= 0) return r;
  testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
