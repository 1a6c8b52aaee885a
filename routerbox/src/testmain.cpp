// main() of test programs whose every test runs in a router box: unboxed, the program starts itself
// again inside a fresh box (ctest runs one test per process, so each test gets its own box); listing the
// tests stays outside.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "routerbox/box.h"

int main(int argc, char** argv) {
  int r = routerbox::rerun_in_box(argc, argv);
  if (r >= 0) return r;
  testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
