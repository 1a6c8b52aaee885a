// Helpers of the parser tests of every folder (common, vendor and family tests): answers as the AT
// channel hands them over, the record of an earlier poll, band selections and text results.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "band_parse.h"
#include "modemkit/cellular_info.h"
#include "netinfo_fixture.h"

namespace parse_test {

// An answer as the AT channel hands it over: echo, framed lines, OK.
inline std::string at(const std::string &cmd, std::initializer_list<std::string> lines,
                      const char *final = "OK") {
  std::string s = cmd + "\r";
  for (const auto &l : lines) s += "\r\n" + l + "\r\n";
  if (final != nullptr) s += std::string("\r\n") + final + "\r\n";
  return s;
}

inline std::unique_ptr<cellular_info_t> earlier() { return earlier_poll_record(); }

inline bool same(const cellular_info_t &a, const cellular_info_t &b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// A temperature reader's case: the answer and the temperature it leaves (88 is the earlier poll's).
struct TempCase {
  const char *name;
  std::string answer;
  uint32_t temperature;
};
inline void PrintTo(const TempCase &c, std::ostream *os) { *os << c.name; }

// A capability against the one expected, by case name.
struct CapCase {
  const char *name;
  plugin::band::capability got, want;
};
inline void expect_capabilities(std::initializer_list<CapCase> cases) {
  for (const CapCase &c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}
// A capability entry without a value.
inline constexpr std::nullopt_t none = std::nullopt;

// A band selection block with its switch on.
inline cellular_band_select_t sel(uint32_t gsm, uint32_t wcdma, uint32_t cdma, uint32_t lte4, uint32_t lte6) {
  cellular_band_select_t s{};
  s.gsm = gsm;
  s.wcdma = wcdma;
  s.cdma = cdma;
  s.lte_1_32 = lte4;
  s.lte_33_64 = lte6;
  s.enable = 1;
  return s;
}
// Rows of band-table column 6 in the 64-bit LTE mask.
constexpr uint64_t col6(uint64_t rows) { return rows << 32; }

// A parser's text result as an optional string, for comparisons.
using opt = std::optional<std::string>;
inline opt str(std::optional<std::string_view> v) { return v ? opt{std::string(*v)} : std::nullopt; }

struct TextCase {
  const char *name;
  std::string answer;
  opt want;
};
inline void PrintTo(const TextCase &c, std::ostream *os) { *os << c.name; }
inline std::string case_name(const ::testing::TestParamInfo<TextCase> &i) { return i.param.name; }

}  // namespace parse_test
