// The temperature reader of one family or vendor on its cases: the test file names the reader
// (kTemperatureReader) and instantiates NetinfoTemperature with them.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "parse_fixture.h"

namespace parse_test {

using temperature_reader = void (*)(cellular_info_t &record, std::string_view answer);
extern const temperature_reader kTemperatureReader;

class NetinfoTemperature : public ::testing::TestWithParam<TempCase> {};
TEST_P(NetinfoTemperature, Read) {
  auto r = earlier();
  kTemperatureReader(*r, GetParam().answer);
  EXPECT_EQ(r->temperature, GetParam().temperature);
}

}  // namespace parse_test
