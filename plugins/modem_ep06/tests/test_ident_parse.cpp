// Quectel EP06: the variant letters in the revision text AT+CGMR gives.
#include <gtest/gtest.h>

#include "ep06_parse.h"
#include "parse_fixture.h"

namespace {

using namespace plugin::ident;
using parse_test::case_name;
using parse_test::str;
using parse_test::TextCase;

// Each TextCase pairs a revision text with the variant expected, std::nullopt where none can be
// read.
class Ep06Variant : public ::testing::TestWithParam<TextCase> {};
TEST_P(Ep06Variant, Parsed) { EXPECT_EQ(str(ep06_variant(GetParam().answer)), GetParam().want); }
// The first 'L' ends the letters, so "EP06ELAR..." gives "E", and in "EP06LAR..." nothing stands
// before it, which is nullopt and not an empty text. "EP06E\r" has no 'L'; the carriage return
// ends it.
INSTANTIATE_TEST_SUITE_P(Ident, Ep06Variant,
                         ::testing::Values(TextCase{"e", "EP06ELAR03A05M4G\r", "E"},
                                           TextCase{"a", "EP06ALAR03A05M4G\r", "A"},
                                           TextCase{"no_ep06", "EC25EFAR06A06M4G\r", std::nullopt},
                                           TextCase{"l_at_once", "EP06LAR03A05M4G\r", std::nullopt},
                                           TextCase{"no_l", "EP06E\r", "E"}),
                         case_name);

}  // namespace
