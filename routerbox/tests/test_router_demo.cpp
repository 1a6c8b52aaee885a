// The whole-router demo: the services boot in the router's order on the shipped configuration
// (routerbox/config/router.cfg), the box's own state shows each did its part while it runs, the
// dashboard page draws the live signal in a headless browser, and the end gives back the packet filter
// and the interfaces the box had before the boot. The expected names, rules and values are worked out
// from the configuration file by hand.
//
// One run of about 40 s instead of the demo's default 60: the checks wait for what they need (the modem
// up, a changed signal through to the dashboard, two rising traffic samples), not for the clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "chromium.h"
#include "router_demo.h"
#include "routerbox/box.h"
#include "testsupport/process.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

std::string store_get(const routerbox::Box& box, const char* key) {
  return trimmed(box.run({"kvstore", "get", key}).out);
}

// Waits up to `seconds` for `ok`.
bool eventually(int seconds, const std::function<bool()>& ok) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!ok()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  return true;
}

std::string read_doc(const routerbox::Box& box, const std::string& name) {
  std::ifstream in(box.host_path("/tmp/dashboard/" + name));
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The value of the last <tag> of a dashboard document; "" when it has none.
std::string last_value(const std::string& doc, const std::string& tag) {
  const std::string open = "<" + tag + ">";
  const size_t at = doc.rfind(open);
  if (at == std::string::npos) return {};
  const size_t from = at + open.size();
  return doc.substr(from, doc.find('<', from) - from);
}

long long last_number(const routerbox::Box& box, const std::string& doc, const std::string& tag) {
  const std::string v = last_value(read_doc(box, doc), tag);
  return v.empty() ? -1 : std::atoll(v.c_str());
}

TEST(RouterDemo, TheWholeRouterBootsRunsAndEndsAsItBegan) {
  routerbox::router_demo::Options opts;
  opts.drift = false;  // the test sets the signal itself
  // What the demo prints, for its status lines; outlives the router, which prints until it is gone.
  struct Printed {
    char* text = nullptr;
    size_t size = 0;
    std::FILE* f = ::open_memstream(&text, &size);
    ~Printed() {
      if (f != nullptr) std::fclose(f);
      std::free(text);
    }
  } printed;
  ASSERT_NE(printed.f, nullptr);
  opts.out = printed.f;
  routerbox::router_demo::Router router{opts};
  const routerbox::Box& box = router.box();
  std::string why;
  ASSERT_TRUE(router.boot(&why)) << why;

  // vlan: group 0 (port 1, default LAN VLAN 1) in br0 with AP ra0; group 1 (port 2, VLAN 3) in br1
  // with AP ra1. Neither WAN has an Ethernet port, so no WAN interface on eth0.
  for (const char* member : {"br0/brif/eth0.1", "br0/brif/ra0", "br1/brif/eth0.3", "br1/brif/ra1"})
    EXPECT_EQ(box.run({"test", "-e", std::string("/sys/class/net/") + member}).status, 0) << member;
  EXPECT_EQ(box.run({"test", "-e", "/sys/class/net/eth0.2"}).status, 1);
  EXPECT_EQ(store_get(box, "0x8000F301"), "br0");
  EXPECT_EQ(store_get(box, "0x8000F302"), "br1");
  EXPECT_EQ(store_get(box, "0x8001000B"), "usbnet0") << "the main WAN stays the cellular interface";

  // The rules: vlan's group isolation hooks, wanguard's WAN drops for both LAN subnets on the cellular
  // WAN and on eth1 (WAN 6), and its FTP chain for the two WAN addresses.
  const std::string filter = box.sh("iptables -S").out;
  EXPECT_THAT(filter, HasSubstr("-A FORWARD -j block_br\n"));
  EXPECT_THAT(filter, HasSubstr("-A INPUT -j block_br_input\n"));
  const std::string mangle = box.sh("iptables -t mangle -S").out;
  for (const char* wan : {"usbnet0", "eth1"})
    for (const char* subnet : {"192.168.1.0/24", "192.168.2.0/24"})
      EXPECT_THAT(mangle,
                  HasSubstr(std::string("-A block_wan_pkts -d ") + subnet + " -i " + wan + " -j DROP\n"))
          << wan << " " << subnet;
  EXPECT_THAT(box.sh("ebtables -L FORWARD").out, HasSubstr("-j vlan_forward"));
  // The groups apart on the bridges: each VLAN interface stays in its bridge, the APs of the two groups
  // (LAN VLANs 1 and 3) do not reach each other, and each AP takes its own group's VLAN.
  const std::string ebt = box.sh("ebtables -L vlan_forward").out;
  for (const char* rule :
       {"-i eth0.1 -o ! br0 -j DROP", "-i eth0.3 -o ! br1 -j DROP", "-i ra1 -o ra0 -j DROP",
        "-i eth0.1 -o ra0 -j ACCEPT", "-i eth0.3 -o ra1 -j ACCEPT"})
    EXPECT_THAT(ebt, HasSubstr(std::string(rule) + "\n")) << rule;

  // acsdoc: the document parses; entry 1 announces one IP connection (WAN type 0x20) on usbnet0.
  routerbox::RunResult json = box.sh(
      "python3 -c 'import json; d = json.load(open(\"/tmp/dtca/tr_setting.json\")); w = d[\"wan\"]; "
      "e = w[\"1\"]; print(len(w), e[\"WANConnectionNumberOfEntries\"], "
      "e[\"WANConnectionDevice\"][\"1\"][\"ip\"][\"1\"][\"InterfaceName\"])'");
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out, "16 1 usbnet0\n");

  // wwanhostd: the modem's status in the store (the EC25-E scenario: Vodafone.de on LTE band 20, +CSQ: 14
  // is -113 + 2 * 14 = -85 dBm).
  EXPECT_TRUE(eventually(60, [&] { return store_get(box, "0x801E5F00") == "85"; }))
      << "RSSI " << store_get(box, "0x801E5F00");
  EXPECT_EQ(store_get(box, "0x801E0D01"), "EC25");
  EXPECT_EQ(store_get(box, "0x801E1001"), "Vodafone.de");
  router.poll(1);

  // The cellular keys flow into the dashboard: the simulated modem's signal changes to +CSQ: 18
  // (-113 + 36 = -77 dBm), wwanhostd's next poll publishes 77 and usagemond's SIM 1 document follows.
  router.ask_live_views();
  ASSERT_EQ(box.sh("echo 'set csq=18,99' > /var/run/modemsim-1-1.ctl").status, 0);
  EXPECT_TRUE(eventually(20, [&] { return store_get(box, "0x801E5F00") == "77"; }));
  EXPECT_TRUE(eventually(10, [&] {
    return last_value(read_doc(box, "sim_strquality_sec_0.xml"), "sim1_RSSI") == "-77";
  })) << read_doc(box, "sim_strquality_sec_0.xml");

  // Traffic: the WAN slot 1 (usbnet0) and LAN bridge 1 (br0) counters of the per-second documents rise.
  const long long wan0 = last_number(box, "wan_traffic_sec_0.xml", "wan1_txrx");
  const long long lan0 = last_number(box, "lan_traffic_sec_0.xml", "lan1_txrx");
  EXPECT_TRUE(eventually(10,
                         [&] {
                           return last_number(box, "wan_traffic_sec_0.xml", "wan1_txrx") > wan0 &&
                                  last_number(box, "lan_traffic_sec_0.xml", "lan1_txrx") > lan0;
                         }))
      << wan0 << " " << lan0;
  EXPECT_GT(wan0, 0);
  router.poll(2);
  // The dashboard's line of that poll: the simulator's RSRP (EC25-E: $QCRSRP "-115.00") and its SINR
  // field: "-", since the EC2x family's poll has no SINR query (its 0 would read as a measured 0 dB).
  std::fflush(printed.f);
  const std::string said(printed.text, printed.size);
  const size_t last_line = said.rfind("dashboard: SIM1 RSSI");
  ASSERT_NE(last_line, std::string::npos) << said;
  EXPECT_THAT(said.substr(last_line, said.find('\n', last_line) - last_line),
              ::testing::HasSubstr("RSSI -77 dBm  RSRP -115 dBm  SINR -  WAN "))
      << said;

  // The dashboard page in a browser: a signal chart with lines.
  const std::string chromium = routertest::find_chromium();
  if (chromium.empty()) {
    std::printf("chromium is not installed (`scripts/install-deps --browser`): the page is not loaded\n");
  } else {
    ASSERT_THAT(router.page(), HasSubstr("/dashboard.html"));
    std::string diag;
    const std::string dom = routertest::dump_dom(chromium, router.page(), &diag);
    auto sim = routertest::attributes_of(dom, "chart-sim");
    EXPECT_EQ(sim["data-state"], "ok") << diag;
    EXPECT_GT(std::atol(sim["data-samples"].c_str()), 0);
    EXPECT_THAT(sim["data-series"], HasSubstr("sim1_RSSI"));
    EXPECT_THAT(sim["data-last"], HasSubstr("sim1_RSSI=-77"));
    EXPECT_GT(std::atol(sim["data-ink"].c_str()), 100) << "a chart with lines";
  }

  // The end: daemons stopped, vlan -c and the undo files run, the listing as before the boot.
  EXPECT_TRUE(router.stop());
  EXPECT_EQ(router.after(), router.before());
  EXPECT_THAT(router.before(), HasSubstr("## interfaces\n"));
  EXPECT_THAT(router.before(), Not(HasSubstr("\nbr0\n")));
  EXPECT_EQ(box.run({"test", "-e", "/var/run/usagemond.pid"}).status == 0 &&
                box.sh("kill -0 $(cat /var/run/usagemond.pid)").status == 0,
            false)
      << "usagemond still runs";
}

}  // namespace

namespace {

// Ctrl-C at the terminal ends the demo early: it still stops the daemons and checks what the boot
// changed, and ends with 130 as the cellular-only demo does (and the README says).
TEST(RouterDemo, CtrlCEndsItWith130) {
  using namespace std::chrono_literals;
  const testsupport::Ran r = testsupport::interrupt_when_seen({ROUTERBOX_TOOL, "demo", "--seconds", "600"},
                                                              "dashboard: SIM1", 240s);
  EXPECT_EQ(r.status, 130) << r.out;
  EXPECT_THAT(r.out, HasSubstr("the packet filter and the interfaces are back to the pre-boot listing")) << r.out;
}

TEST(RouterDemo, BadArgumentsAreUsageErrors) {
  // --modem belongs to the cellular-only demo; the numbers are bounded.
  // Each is one line on standard error that names the mistake.
  const std::pair<const char*, const char*> rows[] = {
      {"--seconds 0", "--seconds takes 1 to 86400, not '0'"},
      {"--seconds 86401", "not '86401'"},
      {"--seconds abc", "--seconds takes 1 to 86400, not 'abc'"},
      {"--seconds", "--seconds needs a value"},
      {"--www 65536", "--www takes 0 to 65535, not '65536'"},
      {"--www x", "not 'x'"},
      {"--modem EC25-E", "--modem belongs to the cellular-only demo"},
      {"--bogus", "unknown argument '--bogus'"},
  };
  for (const auto& [args, says] : rows) {
    const std::string cmd = std::string(ROUTERBOX_TOOL) + " demo " + args + " 2>&1 >/dev/null";
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string err;
    char buf[512];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) err.append(buf, n);
    const int st = ::pclose(p);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 2) << args;
    EXPECT_THAT(err, ::testing::MatchesRegex("routerbox demo: [^\n]*; see routerbox demo --help\n")) << args;
    EXPECT_THAT(err, HasSubstr(says)) << args;
  }
}

}  // namespace
