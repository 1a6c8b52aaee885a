// Every text wanguard takes from the store and formats into a command line, tried with values that
// would change what the shell or iptables does: none of them runs anything or reaches a command, each
// is named on standard error, and the valid form of the same setting gives the rule's exact text.
#include "guard_fixture.h"

namespace {

using namespace wgtest;

// One row drives both suites. enable is a plain function pointer, so a row's lambda must not
// capture anything.
struct Setting {
  const char* name;
  unsigned key;
  void (*enable)(const Store&);  // switches on the family that formats the value
  const char* valid;
  const char* command;  // what the valid value gives
  std::size_t chars;    // how much of the text is read: 16 for names, 32 or 128 for sources
};

// Shared by the three telnet rows. list_type 1 goes with a single source address and 2 with an
// address range, which is how two rows can use the same key 0x153403 yet expect -s in one rule and
// --src-range in the other.
void telnet_slot0(const Store& st, int list_type) {
  st.i(0x150015, 0);
  st.i(0x150016, 1);
  st.i(0x10600, 99);
  st.i(0x153300, list_type);
  st.i(0x153503, 1);
}

// Tests reach rows by index and take their names from the name field, so each name must be unique
// and hold only characters that are valid in a GoogleTest name.
const Setting kSettings[] = {
    {"LanIfname", 0x8000F201, [](const Store& st) { st.i(0x930100, 1); }, "br0",
     "iptables -A FORWARD -i br0 -d 192.168.1.1/255.255.255.0 -j ACCEPT", 16},
    {"MainWanIfname", 0x8001000B, [](const Store&) {}, "usbnet0",
     "iptables -t mangle -A block_wan_pkts -i usbnet0 -d 192.168.1.1/255.255.255.0 -j DROP", 16},
    {"WanIfname", 0x80010194,
     [](const Store& st) {
       st.i(0x10104, 1);
       st.ip(0x80010114, "10.0.4.2");
       st.i(0x1F0216, 1);
       // This port comes back as --dport 21 in the expected rule, and the address stored above as
       // -d 10.0.4.2.
       st.i(0x1F0211, 21);
     },
     "eth5",
     "iptables -t filter -A block_ftp_from_wan -i eth5 -p tcp -s any/0 -d 10.0.4.2 --dport 21 -j DROP", 16},
    {"VlanIfname", 0x9300C1,
     [](const Store& st) {
       st.i(0x930011, 1);
       st.i(0x930111, 1);
     },
     "br1", "iptables -I INPUT -i br1 -p tcp --dport 80 -j ACCEPT", 16},
    {"TelnetSlotIfname", 0x80010191,
     [](const Store& st) {
       telnet_slot0(st, 1);
       // Must follow telnet_slot0, which stores 99 under the same key; the expected rule names
       // eth2 only with this later value.
       st.i(0x10600, 2);
       st.i(0x153100, 1);
     },
     "eth2", "iptables -A block_telnet -i eth2 -p tcp --dport 23 -j DROP", 16},
    {"TelnetSource", 0x153403, [](const Store& st) { telnet_slot0(st, 1); }, "1.2.3.4",
     "iptables -I block_telnet -i usbnet0 -s 1.2.3.4 -p tcp --dport 23 -j ACCEPT", 128},
    {"TelnetSourceRange", 0x153403, [](const Store& st) { telnet_slot0(st, 2); }, "1.2.3.4-1.2.3.8",
     "iptables -I block_telnet -i usbnet0 -m iprange --src-range 1.2.3.4-1.2.3.8 -p tcp --dport 23 -j "
     "ACCEPT",
     128},
    {"SshSource", 0x15371F,
     [](const Store& st) {
       st.i(0x10078, 1);
       st.i(0x1007A, 1);
       st.i(0x10600, 99);
       st.i(0x153600, 1);
       st.i(0x15381F, 1);
     },
     "5.6.7.8", "iptables -I block_ssh -i usbnet0 -s 5.6.7.8 -p tcp --dport 22 -j ACCEPT", 128},
    {"HttpSource", 0x20130,
     [](const Store& st) {
       st.i(0x201A0, 99);
       // The port appears in the expected rule as --dport 8080. The /32 there is not part of the
       // stored text.
       st.i(0x20140, 8080);
     },
     "192.168.1.100", "iptables -I INPUT -s 192.168.1.100/32 -i br+ -p tcp --dport 8080 -j ACCEPT", 32},
    {"HttpsSource", 0x20180,
     [](const Store& st) {
       st.i(0x201B0, 99);
       st.i(0x20190, 8443);
     },
     "192.168.1.100", "iptables -I INPUT -s 192.168.1.100/32 -i br+ -p tcp --dport 8443 -j ACCEPT", 32},
    {"CustomTelnetSource", 0x15001C,
     [](const Store& st) {
       st.i(0x150019, 1);
       st.i(0x150017, 2323);
     },
     "192.168.1.5", "iptables -A INPUT -s 192.168.1.5/32 -i br+ -p tcp --dport 2323 -j ACCEPT", 32},
};

struct Bad {
  const char* value;
};
// The entries cover command separators, substitution, a closing quote, a pipe, a newline and added
// options. The last has no space or shell metacharacter, so a filter for those alone would let it
// through. Each entry must stay invalid within its first 16 characters, because name settings are
// cut there.
const Bad kBad[] = {
    {"eth1;touch /tmp/pwned"},
    {"$(touch /tmp/pwned)"},
    {"`touch /tmp/pwned`"},
    {"1.2.3.4\" >> /tmp/x; touch /tmp/pwned; echo \""},
    {"1.2.3.4|touch /tmp/pwned"},
    {"eth1\ntouch /tmp/pwned"},
    {"1.2.3.4 -j ACCEPT"},
    {"-j ACCEPT"},
    {"-ibr+"},
};

// The tuple holds the row in kSettings first, then the row in kBad.
class GuardInjection : public GuardTest, public ::testing::WithParamInterface<std::tuple<int, int>> {};
class GuardValidForm : public GuardTest, public ::testing::WithParamInterface<int> {};

TEST_P(GuardValidForm, GivesTheRulesExactText) {
  const Setting& s = kSettings[GetParam()];
  lan_and_main_wan();
  s.enable(st);
  // Stored after both setup steps, so the row's text is the one in force even if they wrote the
  // same key.
  st.s(s.key, s.valid);
  guard();
  const Lines cmds = commands();
  // The whole command must match, but it may stand anywhere among the other rules of the run.
  EXPECT_NE(std::find(cmds.begin(), cmds.end(), s.command), cmds.end()) << s.command;
  undo_restores();
}

TEST_P(GuardInjection, RunsNothingAndIsNamed) {
  const Setting& s = kSettings[std::get<0>(GetParam())];
  const Bad& bad = kBad[std::get<1>(GetParam())];
  // The store gives the text up to the setting's size; the message shows a newline as \x0a.
  const std::string read = std::string(bad.value).substr(0, s.chars);
  std::string shown;
  // Escaping comes after the cut because the limit counts raw characters: for a 16-character
  // setting the newline entry is cut to end in /tmp/ and is then shown as eth1\x0atouch /tmp/.
  for (char c : read) shown += c == '\n' ? std::string("\\x0a") : std::string(1, c);
  lan_and_main_wan();
  s.enable(st);
  st.s(s.key, bad.value);
  const Result r = run_wanguard();
  // A refused text does not fail the run; the exit status stays 0.
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(fs::exists("/tmp/pwned"));
  EXPECT_FALSE(fs::exists("/tmp/x"));
  // Searches for the cut text, since the full value could not appear in a command once shortened.
  for (const std::string& c : commands()) EXPECT_EQ(c.find(read), std::string::npos) << c;
  EXPECT_NE(r.err.find("\"" + shown + "\" is not"), std::string::npos) << r.err;
  undo_restores();
}

std::string setting_name(const ::testing::TestParamInfo<int>& info) { return kSettings[info.param].name; }
// SshSource_5, for example, is the newline entry; inserting a row into kBad renumbers the cases
// after it.
std::string case_name(const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
  return std::string(kSettings[std::get<0>(info.param)].name) + "_" + std::to_string(std::get<1>(info.param));
}

constexpr int kSettingCount = static_cast<int>(std::size(kSettings));
constexpr int kBadCount = static_cast<int>(std::size(kBad));

INSTANTIATE_TEST_SUITE_P(StoreText, GuardValidForm, ::testing::Range(0, kSettingCount), setting_name);
// Pairs every setting with every bad value, 11 times 9 or 99 tests, and new table rows join
// without a change here.
INSTANTIATE_TEST_SUITE_P(StoreText, GuardInjection,
                         ::testing::Combine(::testing::Range(0, kSettingCount),
                                            ::testing::Range(0, kBadCount)),
                         case_name);

}  // namespace
