// Which command lines skip the shell. A line that is wrongly taken as plain would run with its
// quotes, variables or redirections passed as literal arguments, so every kind of shell syntax has
// a row here; so do the everyday lines of the services, which must stay on the fast path.

#include "cmdline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Row {
  std::string text;
  bool plain;
};

TEST(PlainCommand, ShellSyntaxAnywhereSendsTheLineToTheShell) {
  const std::vector<Row> rows = {
      // What vlan, wanguard and the drivers run by the hundred: plain.
      {"ifconfig eth0.2 up", true},
      {"brctl addif br0 eth0.2", true},
      {"vconfig add eth0 2", true},
      {"iptables -t mangle -A PREROUTING -i br0 -j MARK --set-mark 0x2/0xff", true},
      {"iptables -A FORWARD -m iprange --src-range 192.168.1.10-192.168.1.20 -j DROP", true},
      {"ebtables -t nat -A PREROUTING -p 0x8100 --vlan-id 2 -j mark --mark-set 2", true},
      {"modprobe option", true},
      {"/sbin/ifconfig br0 192.168.1.1 netmask 255.255.255.0", true},
      {"ip link set dev usbnet0 address 02:00:00:00:00:01", true},
      {"  \tifconfig\t eth0  down  ", true},
      {"x", true},
      {"a,b+c-d.e/f:g@h%i", true},
      {"tool key=value", true},  // '=' after the first word is an argument
      {"/bin/true", true},
      {"./run", true},
      {"/usr/bin/test -f x", true},  // a name with a slash is a file, never the builtin
      {"/bin/echo x", true},
      // Quoting and escapes.
      {"echo 'a b'", false},
      {"tool \"a b\"", false},
      {"tool a\\ b", false},
      // Expansions.
      {"tool $HOME", false},
      {"tool ${X}", false},
      {"tool $(id)", false},
      {"tool `id`", false},
      {"tool ~/x", false},
      {"tool ~", false},
      // Globs.
      {"rm /tmp/*.pid", false},
      {"ls /dev/ttyUSB?", false},
      {"ls /dev/ttyUSB[0-3]", false},
      {"ls a]", false},
      // Redirections, pipes, lists, background.
      {"tool > /dev/null", false},
      {"tool >> log", false},
      {"tool < in", false},
      {"tool 2>&1", false},
      {"tool | grep x", false},
      {"tool || other", false},
      {"tool && other", false},
      {"tool &", false},
      {"tool; other", false},
      {"tool\nother", false},
      {"tool\rother", false},
      // Grouping, negation, comments, the old pipe.
      {"(tool)", false},
      {"{ tool; }", false},
      {"! tool", false},
      {"tool # note", false},
      {"tool a^b", false},
      // Assignments before a command.
      {"X=1 tool", false},
      {"PATH=/x tool", false},
      // Keywords and builtins, including those that also exist as programs.
      {"if", false},
      {"while true", false},
      {"for x in a b", false},
      {"case x in", false},
      {"cd /tmp", false},
      {"exit 3", false},
      {"exec tool", false},
      {"export X", false},
      {"set -e", false},
      {"true", false},
      {"false", false},
      {"echo hello", false},
      {"printf x", false},
      {"kill 1", false},
      {"test -f x", false},
      {"[ -f x ]", false},
      {". ./env", false},
      {": nothing", false},
      {"wait", false},
      {"read line", false},
      {"ulimit -n", false},
      {"trap x INT", false},
      {"source x", false},
      // Nothing to run, and bytes the shell's locale decides about.
      {"", false},
      {"   ", false},
      {"\t", false},
      {"tool gr\xc3\xbc\xc3\x9f"
       "e",
       false},
      {"tool \x01", false},
      {"tool \x7f", false},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE("[" + r.text + "]");
    EXPECT_EQ(cmdrunner::is_plain_command(r.text), r.plain);
  }
}

TEST(PlainCommand, SplitsOnSpacesAndTabs) {
  struct Split {
    std::string text;
    std::vector<std::string> words;
  };
  const std::vector<Split> cases = {
      {"ifconfig eth0 up", {"ifconfig", "eth0", "up"}},
      {"  a\t\tb  c ", {"a", "b", "c"}},
      {"one", {"one"}},
      {"x=1 y=2", {"x=1", "y=2"}},
      {"   ", {}},
      {"", {}},
  };
  for (const Split &c : cases) {
    SCOPED_TRACE("[" + c.text + "]");
    std::string copy = c.text;
    char *words[8] = {};
    size_t n = cmdrunner::split_plain_command(copy.data(), words, 8);
    std::vector<std::string> got(words, words + n);
    EXPECT_EQ(got, c.words);
  }
  // Never more words than there is room for.
  std::string many = "a b c d e";
  char *words[3] = {};
  EXPECT_EQ(cmdrunner::split_plain_command(many.data(), words, 3), 3u);
  EXPECT_STREQ(words[2], "c");
}

}  // namespace
