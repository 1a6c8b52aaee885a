// The value checks guard every command line a service builds from outside values: each table holds the
// forms a router really meets, the near misses that must fail, and the shell payloads that must never pass.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/checks.h"

namespace {

struct TextCase {
  const char* text;
  bool ok;
};

// Texts no check may ever let through: each would change what a shell command does.
const char* const kPayloads[] = {"eth1;reboot", "$(id)", "`id`", "a b",  "a|b", "a&b",   "a>b",
                                 "a\"b",        "a'b",   "a\\b", "a\nb", "*",   "~root", "-rf"};

// Runs one table through both is_ifname and is_bridge_name, so the two cannot drift apart unseen.
// The rows of 15 and 16 characters sit on either side of kMaxIfName.
TEST(Checks, InterfaceNames) {
  const TextCase cases[] = {
      {"eth0", true},
      {"eth0.100", true},
      {"eth0.100.200", true},
      {"br0:1", true},
      {"usbnet0", true},
      {"rai7", true},
      {"apcli0", true},
      {"wwan0_1", true},
      {"a", true},
      {"abcdefghijklmno", true},    // 15, the kernel's longest
      {"abcdefghijklmnop", false},  // 16
      {"", false},
      {"-eth0", false},
      {".", false},
      {"..", false},
      {"eth/0", false},
      {"eth 0", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(support::is_ifname(c.text), c.ok) << c.text;
    EXPECT_EQ(support::is_bridge_name(c.text), c.ok) << c.text;
  }
  // "-rf" is the one payload made only of allowed characters; the leading-dash rule alone stops
  // it.
  for (const char* p : kPayloads) EXPECT_FALSE(support::is_ifname(p)) << p;
}

TEST(Checks, Ipv4AddressesAreDecimalWithoutPadding) {
  struct Case {
    const char* text;
    bool ok;
    std::uint32_t addr;
  };
  const Case cases[] = {
      {"192.168.1.1", true, 0xC0A80101},
      {"0.0.0.0", true, 0},
      {"255.255.255.255", true, 0xFFFFFFFF},
      {"10.0.8.9", true, 0x0A000809},
      {"192.168.08.1", false, 0},  // inet_aton reads it as octal, iptables refuses it
      {"192.168.1.256", false, 0},
      {"192.168.1", false, 0},
      {"192.168.1.1.1", false, 0},
      {"192.168..1", false, 0},
      {"192.168.1.", false, 0},
      {".1.2.3", false, 0},
      {" 1.2.3.4", false, 0},
      {"1.2.3.4 ", false, 0},
      {"1.2.3.4/24", false, 0},
      {"+1.2.3.4", false, 0},
      {"1.2.3.0004", false, 0},
      {"", false, 0},
  };
  for (const auto& c : cases) {
    // A start value no row expects, so a parser that returned true without writing would be
    // caught, even on 0.0.0.0.
    std::uint32_t a = 12345;
    EXPECT_EQ(support::parse_ipv4(c.text, &a), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(a, c.addr) << c.text;
    }
  }
  for (const char* p : kPayloads) EXPECT_FALSE(support::is_ipv4(p)) << p;
  // Here a valid address comes first, which a parser that simply stopped at the first odd
  // character would accept.
  EXPECT_FALSE(support::is_ipv4("1.2.3.4;reboot"));
  EXPECT_FALSE(support::is_ipv4("1.2.3.4$(id)"));
}

TEST(Checks, FormatIsPlainDecimal) {
  char buf[16];
  // The bytes 8 and 9 must print as single digits; 08 and 09 would be refused by parse_ipv4 when
  // read back.
  support::format_ipv4(0xC0A80809, buf);
  EXPECT_STREQ(buf, "192.168.8.9");
  support::format_ipv4(0xFFFFFFFF, buf);
  EXPECT_STREQ(buf, "255.255.255.255");
  support::format_ipv4(0, buf);
  EXPECT_STREQ(buf, "0.0.0.0");
}

TEST(Checks, Netmasks) {
  struct Case {
    const char* text;
    bool ok;
    int prefix;
  };
  const Case cases[] = {
      {"255.255.255.0", true, 24}, {"255.255.255.255", true, 32}, {"0.0.0.0", true, 0},
      {"255.255.254.0", true, 23}, {"128.0.0.0", true, 1},        {"255.255.255.254", true, 31},
      {"255.0.255.0", false, 0},   {"255.255.255.1", false, 0},   {"0.255.255.255", false, 0},
      {"255.255.255", false, 0},
  };
  for (const auto& c : cases) {
    int p = -1;
    EXPECT_EQ(support::parse_netmask(c.text, &p), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(p, c.prefix) << c.text;
    }
  }
}

TEST(Checks, AddressRanges) {
  std::uint32_t a = 0, b = 0;
  EXPECT_TRUE(support::parse_ipv4_range("192.168.1.10-192.168.1.20", &a, &b));
  EXPECT_EQ(a, 0xC0A8010Au);
  EXPECT_EQ(b, 0xC0A80114u);
  EXPECT_TRUE(support::is_ipv4_range("10.0.0.1-10.0.0.1"));
  const char* bad[] = {"192.168.1.20-192.168.1.10",
                       "192.168.1.10",
                       "192.168.1.10 - 192.168.1.20",
                       "192.168.1.10-",
                       "-192.168.1.10",
                       "1.2.3.4-5.6.7.8-9.9.9.9",
                       "1.2.3.4-5.6.7.8;id"};
  for (const char* t : bad) EXPECT_FALSE(support::is_ipv4_range(t)) << t;
}

TEST(Checks, PortsAndNumbers) {
  // "080" fails on its leading zero, "0" on parse_port's own test, "65536" on the maximum, and the
  // long row of nines on the length limit before a digit is read.
  const TextCase ports[] = {{"1", true},
                            {"80", true},
                            {"65535", true},
                            {"0", false},
                            {"65536", false},
                            {"080", false},
                            {"-1", false},
                            {"8 0", false},
                            {"", false},
                            {"80;id", false},
                            {"99999999999999999999999", false}};
  for (const auto& c : ports) EXPECT_EQ(support::parse_port(c.text), c.ok) << c.text;
  EXPECT_TRUE(support::is_port(1));
  EXPECT_TRUE(support::is_port(65535));
  EXPECT_FALSE(support::is_port(0));
  EXPECT_FALSE(support::is_port(65536));

  // "1:2:3" splits at the first colon and leaves "2:3", which is no decimal.
  const TextCase ranges[] = {{"49151:49155", true}, {"53", true},  {"49155:49151", false},
                             {"1:", false},         {":5", false}, {"1:2:3", false}};
  for (const auto& c : ranges) EXPECT_EQ(support::is_port_range(c.text), c.ok) << c.text;

  unsigned long long v = 0;
  EXPECT_TRUE(support::parse_decimal("0", 10, &v));
  EXPECT_EQ(v, 0u);
  EXPECT_TRUE(support::parse_decimal("4294967295", 0xFFFFFFFFull, &v));
  EXPECT_EQ(v, 4294967295u);
  EXPECT_FALSE(support::parse_decimal("4294967296", 0xFFFFFFFFull));  // wraps to 0 in a 32-bit scan
  // 2^64 has 20 digits and so gets past the length test, and a wrapped value would satisfy this
  // maximum. Only the overflow test inside the loop can refuse it.
  EXPECT_FALSE(support::parse_decimal("18446744073709551616", ~0ull));
  EXPECT_TRUE(support::parse_decimal("18446744073709551615", ~0ull));
  EXPECT_FALSE(support::parse_decimal("12abc", ~0ull));
  EXPECT_FALSE(support::parse_decimal("+1", ~0ull));
  EXPECT_FALSE(support::parse_decimal("01", ~0ull));
}

TEST(Checks, PlainPaths) {
  const TextCase cases[] = {
      {"/dev/ttyUSB1", true},     {"/tmp/qmi_response", true},
      {"/dev/cdc-wdm0", true},    {"/", false},
      {"dev/ttyUSB1", false},     {"/dev/../etc/x", false},
      {"/dev/ttyUSB1/..", false}, {"/dev/./x", false},
      {"/dev//x", false},         {"/dev/x/", false},
      {"/dev/tty USB1", false},   {"/dev/x;reboot", false},
  };
  for (const auto& c : cases) EXPECT_EQ(support::is_plain_path(c.text), c.ok) << c.text;
  // The leading slash counts: 255 letters make 256 characters, one over kMaxPath, and 254 make
  // exactly 255.
  EXPECT_FALSE(support::is_plain_path("/" + std::string(255, 'a')));
  EXPECT_TRUE(support::is_plain_path("/" + std::string(254, 'a')));

  EXPECT_TRUE(support::is_path_under("/dev/ttyUSB1", "/dev"));
  // A directory does not lie under itself.
  EXPECT_FALSE(support::is_path_under("/dev", "/dev"));
  // "/devices/x" begins with the text "/dev", as "/x/src2" below begins with "/x/src", but neither
  // has a slash right after it.
  EXPECT_FALSE(support::is_path_under("/devices/x", "/dev"));
  EXPECT_FALSE(support::is_path_under("/dev/../etc/x", "/dev"));
  EXPECT_FALSE(support::is_path_under("/x/src2", "/x/src"));
  EXPECT_TRUE(support::is_path_under("/x/src/2", "/x/src"));
}

}  // namespace
