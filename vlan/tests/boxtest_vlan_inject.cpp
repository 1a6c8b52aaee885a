// Store texts that vlan formats into command lines, filled with shell metacharacters, blanks, quotes and
// overlong names: none of them changes a command (the trace never shows them, the marker file is never
// made) and each is reported.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvstore.h"
#include "vlanbox.h"
#include "vlanexpect.h"

using ::testing::HasSubstr;
using namespace vlantest;

routerbox::BoxOptions routerbox::test_box_options() { return {.cpu_port = true, .wifi_aps = true}; }

namespace {

// No Ethernet WAN; group 0 leaves by WAN 3 (DROP rules towards every other WAN), deny-internet with WAN
// drops on, WAN 3 bridged into br1.
const char* kBase =
    "0x00934290 uint 1\n0x00934240 uint 1\n0x00934270 uint 3\n0x00934291 uint 1\n0x00934241 uint 2\n"
    "0x00934211 uint 20\n0x8000f341 raw 020000000001\n"
    "0x00932380 uint 1\n0x00932301 uint 1\n0x00932a30 uint 3\n0x00010122 uint 2\n";
// Tag-based mode with one AP in row 0 (denied) and row 1 in subnet 12 with its own address.
const char* kTagBase =
    "0x00932a00 uint 1\n0x00190002 u8 1\n0x00190100 u8 1\n0x00932900 uint 1\n"
    "0x00932401 uint 100\n0x00932501 uint 2\n0x00932801 uint 12\n0x00934601 str \"10.1.0.1\"\n"
    "0x00934701 str \"255.255.0.0\"\n";

struct Case {
  const char* what;
  const char* base;
  unsigned key;
  const char* args;
  const char* good;   // a valid value for the key
  const char* shows;  // what the trace then shows of it
};

class Injection : public ::testing::TestWithParam<Case> {};

TEST_P(Injection, ChangesNoCommand) {
  const Case& c = GetParam();
  ASSERT_TRUE(seed(c.base));
  // The key does reach a command line: a valid value shows in the trace.
  {
    int h = open_csman(nullptr, 0);
    ASSERT_GE(h, 0);
    ASSERT_EQ(write_csman_str(h, c.key, c.good), 0);
    close_csman(h);
    clear_logs();
    run_vlan(c.args);
    bool shown = false;
    for (const std::string& l : trace()) shown = shown || l.find(c.shows) != std::string::npos;
    EXPECT_TRUE(shown) << c.shows;
  }
  const std::vector<std::string> values = {"x;touch /tmp/pwned", "$(touch /tmp/pwned)", "a b'c\"d",
                                           "abcdefghijklmnopqrstuvwxyz0123456789"};
  for (const std::string& v : values) {
    SCOPED_TRACE(v);
    int h = open_csman(nullptr, 0);
    ASSERT_GE(h, 0);
    ASSERT_EQ(write_csman_str(h, c.key, v.c_str()), 0);
    close_csman(h);
    clear_logs();
    std::string out = run_vlan(c.args);
    EXPECT_THAT(out, HasSubstr("[W] "));
    EXPECT_NE(::access("/tmp/pwned", F_OK), 0);
    const std::string telltale = v.substr(0, 8);  // the overlong name cut to any field still shows it
    for (const std::string& l : trace()) EXPECT_THAT(l, ::testing::Not(HasSubstr(telltale))) << l;
  }
}

INSTANTIATE_TEST_SUITE_P(
    StoreTexts, Injection,
    ::testing::Values(
        Case{"MainWanName", kBase, 0x8001000b, "-b 0", "wan7", "-o wan7 "},
        Case{"Wan1Name", kBase, 0x80010190, "-b 0", "usbnet0", "-o usbnet0 "},
        Case{"BridgedWanName", kBase, 0x80010192, "-b 0", "wwan3", "brctl addif br1 wwan3"},
        Case{"GroupBridgeNameInClear", kBase, 0x80938000, "-c", "br7", "brctl delbr br7"},
        Case{"ApPrefix", kTagBase, 0x8000f391, "-b 0", "wlan", "-i wla0 "},
        Case{"TagRowAddress", kTagBase, 0x934601, "-b 0", "10.2.0.1", "-s 10.2.0.1/255.255.0.0"},
        Case{"TagRowNetmask", kTagBase, 0x934701, "-b 0", "255.255.240.0", "netmask 255.255.240.0"}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.what); });

}  // namespace
