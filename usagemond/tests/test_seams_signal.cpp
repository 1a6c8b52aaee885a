// Where the cellular host's output is usagemond's and modemstatus's input: a box per case with a
// simulated modem of one family, the real wwanhostd polling it once, then usagemond (signal monitor
// viewed, metrics file on) and modemstatus reading what the host published. The dashboard's signal
// document, the metrics file and modemstatus must all show the simulator's RSRP (LTE) or RSCP (WCDMA),
// its SINR where the family measures one, and the module temperature as a signed value.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "routerbox/box.h"
#include "testutil.h"

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;
using usagemond_test::slurp;
using usagemond_test::wait_until;

namespace {

// One SIM, in slot A, as a single-SIM router is configured before the host starts.
constexpr const char* kSeed =
    "0x001E4000 uint 0\n"
    "0x801E7560 uint 1\n"
    "0x001E7020 uint 1\n"
    "0x001E7070 uint 5\n";

std::string scenario(const std::string& file) {
  return std::string(CELLROUTER_SOURCE_DIR) + "/routerbox/scenarios/" + file;
}

// A box with the modem, the host polled once; `extra` runs after the poll (store keys a case adds).
struct Router {
  routerbox::Box box;
  Router(const char* profile, const std::string& scn, const std::string& extra = "")
      : box(routerbox::BoxOptions{.modems = {{profile, scenario(scn)}}}) {
    const routerbox::RunResult r = box.sh(std::string("printf '") + kSeed +
                                          "' | kvstore load - && wwanhostd --once >/var/log/wwanhostd.log 2>&1; " +
                                          extra);
    EXPECT_EQ(r.status, 0) << r.err << slurp(box.host_path("/var/log/wwanhostd.log"));
  }
  // usagemond with the signal monitor on and viewed and the metrics file on; true once both the
  // live document holds a sample and the metrics file is there.
  bool start_usagemond() {
    const routerbox::RunResult r = box.sh(
        "kvstore set 0x150780 int 1; kvstore set 0x15078C int 1; kvstore set 0x40150780 int 1; "
        "usagemond logs; sleep 1; kvstore set 0x8015043A int 1");
    if (r.status != 0) return false;
    return wait_until(
        [&] {
          return doc().find("<time>") != std::string::npos &&
                 !slurp(box.host_path("/tmp/dashboard/metrics.txt")).empty();
        },
        15s);
  }
  std::string doc() const { return slurp(box.host_path("/tmp/dashboard/sim_strquality_sec_0.xml")); }
  std::string metrics() const { return slurp(box.host_path("/tmp/dashboard/metrics.txt")); }
  std::string status() const { return box.sh("modemstatus").out; }
  // The newest value of an element of the live document ("" when it has none).
  std::string newest(const std::string& tag) const {
    const std::string d = doc();
    const size_t p = d.rfind("<" + tag + ">");
    if (p == std::string::npos) return "";
    const size_t from = p + tag.size() + 2;
    return d.substr(from, d.find('<', from) - from);
  }
};

struct SignalCase {
  const char* name;
  const char* profile;
  const char* scenario;
  const char* rsrp;  // dBm as the simulator reports it, "" when none (WCDMA)
  const char* rscp;  // dBm, "" when none (LTE)
  const char* sinr;  // dB as the family's plug-in reads it; "" none (WCDMA, or no SINR query)
};

// The simulator's values, from the scenario files: EC25-E "$QCRSRP: ...,\"-115.00\"", EP06-E's
// "+QENG: ...,-101,-10,-71,12", MC7455's "!GSTATUS: ... RSRP (dBm): -103 ... SINR (dB): 7.4", EM7565's
// "RSRP: -93 ... SINR (dB): 15.0", and on WCDMA EC25-E's "$QCSQ :-96,-7,...". The EC2x family's poll
// has no SINR query ($QCRSRP and $QCRSRQ carry none): on LTE it has no SINR, not 0 dB.
const SignalCase kSignalCases[] = {
    {"EC25E_lte", "2C7C:0125", "EC25-E_lte.scn", "-115", "", ""},
    {"EP06E_lte", "2C7C:0306", "EP06-E_lte.scn", "-101", "", "12"},
    {"MC7455_lte", "1199:9071", "MC7455_lte.scn", "-103", "", "7"},
    {"EM7565_lte", "1199:9091", "EM7565_lte.scn", "-93", "", "15"},
    {"EC25E_wcdma", "2C7C:0125", "EC25-E_wcdma.scn", "", "-96", ""},
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class SeamsSignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SeamsSignal, TheSimulatorsRsrpRscpAndSinrReachTheDashboardTheMetricsAndModemstatus) {
  const SignalCase& c = GetParam();
  Router r(c.profile, c.scenario);
  ASSERT_TRUE(r.start_usagemond()) << slurp(r.box.host_path(routerbox::kSyslogPath)).substr(0, 3000);
  const std::string m = r.metrics();
  const std::string st = r.status();
  auto line = [](const char* name, const char* v) { return std::string(name) + "{sim=\"1\"} " + v + "\n"; };
  auto row = [](const char* label, const char* v) {
    return std::string(label) + ": " + (v[0] ? std::string(v) + " dBm" : std::string("--")) + "\n";
  };
  if (c.rsrp[0]) {
    EXPECT_EQ(r.newest("sim1_RSRP"), c.rsrp) << r.doc();
    EXPECT_THAT(m, HasSubstr(line("router_cellular_rsrp_dbm", c.rsrp)));
  } else {
    EXPECT_EQ(r.newest("sim1_RSRP"), "-0");  // the document's form of "none"
    EXPECT_THAT(m, Not(HasSubstr("router_cellular_rsrp_dbm{")));
  }
  if (c.rscp[0]) {
    EXPECT_EQ(r.newest("sim1_RSCP"), c.rscp) << r.doc();
    EXPECT_THAT(m, HasSubstr(line("router_cellular_rscp_dbm", c.rscp)));
  } else {
    EXPECT_EQ(r.newest("sim1_RSCP"), "-0");
    EXPECT_THAT(m, Not(HasSubstr("router_cellular_rscp_dbm{")));
  }
  // modemstatus shows the signal rows of the technology in use: RSRP on LTE, RSCP on WCDMA.
  if (c.rsrp[0])
    EXPECT_THAT(st, HasSubstr(row("RSRP", c.rsrp))) << st;
  else
    EXPECT_THAT(st, Not(HasSubstr("RSRP:"))) << st;
  if (c.rscp[0])
    EXPECT_THAT(st, HasSubstr(row("RSCP", c.rscp))) << st;
  else
    EXPECT_THAT(st, Not(HasSubstr("RSCP:"))) << st;
  // SINR: a value where the family measures one; otherwise no metrics line, "--" in modemstatus's LTE
  // rows (no row on WCDMA), and the document's form of none, 0, which the dashboard does not chart.
  if (c.sinr[0]) {
    EXPECT_THAT(m, HasSubstr(line("router_cellular_sinr_db", c.sinr))) << m;
    EXPECT_EQ(r.newest("sim1_SINR"), c.sinr);
    EXPECT_THAT(st, HasSubstr(std::string("SINR: ") + c.sinr + " dB\n")) << st;
  } else {
    EXPECT_THAT(m, Not(HasSubstr("router_cellular_sinr_db{"))) << m;
    EXPECT_EQ(r.newest("sim1_SINR"), "0") << r.doc();
    if (c.rsrp[0])
      EXPECT_THAT(st, HasSubstr("SINR: --\n")) << st;
    else
      EXPECT_THAT(st, Not(HasSubstr("SINR:"))) << st;
  }
  // Every simulated module reports 38 °C (AT^TEMP?, AT+QTEMP, !GSTATUS "Temperature: 38").
  EXPECT_THAT(m, HasSubstr("\nrouter_modem_temperature_celsius 38\n")) << m;
  EXPECT_THAT(st, HasSubstr("temperature: 38 C\n"));
}

INSTANTIATE_TEST_SUITE_P(Families, SeamsSignal, ::testing::ValuesIn(kSignalCases),
                         [](const ::testing::TestParamInfo<SignalCase>& i) { return i.param.name; });

// The SIM's own integer key wins over the modem's text when it holds a magnitude: a writer that
// publishes per-SIM magnitudes is read as it always was.
TEST(SeamsSignalKeys, AnIntegerKeyOfTheSimWinsOverTheModemsText) {
  Router r("2C7C:0125", "EC25-E_lte.scn", "kvstore set 0x801E8860 int 98");
  ASSERT_TRUE(r.start_usagemond());
  EXPECT_EQ(r.newest("sim1_RSRP"), "-98");
  EXPECT_THAT(r.metrics(), HasSubstr("router_cellular_rsrp_dbm{sim=\"1\"} -98\n"));
  EXPECT_THAT(r.status(), HasSubstr("RSRP: -98 dBm\n"));
}

// SINR does not wait for an RSRP: a module on LTE that published its SINR but no RSRP (a Sierra answer
// without the "PCC RxM" lines) still has its SINR in the metrics; 0 dB is a value.
TEST(SeamsSignalKeys, SinrOnLteIsInTheMetricsWithoutAnRsrp) {
  for (const char* sinr : {"9", "0"}) {
    Router r("1199:9071", "MC7455_lte.scn",
             std::string("kvstore set 0x801E9010 str ''; kvstore set 0x801E2BE0 uint ") + sinr);
    ASSERT_TRUE(r.start_usagemond());
    const std::string m = r.metrics();
    EXPECT_THAT(m, Not(HasSubstr("router_cellular_rsrp_dbm{")));
    EXPECT_THAT(m, HasSubstr(std::string("router_cellular_sinr_db{sim=\"1\"} ") + sinr + "\n")) << m;
  }
}

// The temperature key is unsigned in the record but holds the module's signed reading: -12 °C is stored
// as its two's complement. The metrics gauge and modemstatus show it signed; 0 °C is a reading too.
TEST(SeamsSignalKeys, ModuleTemperatureIsShownSigned) {
  struct {
    const char* stored;
    const char* shown;
  } cases[] = {{"4294967284", "-12"}, {"0", "0"}, {"85", "85"}};
  Router r("2C7C:0125", "EC25-E_lte.scn");
  ASSERT_TRUE(r.start_usagemond());
  for (const auto& c : cases) {
    ASSERT_EQ(r.box.sh(std::string("kvstore set 0x801E8500 uint ") + c.stored).status, 0);
    const std::string want = std::string("\nrouter_modem_temperature_celsius ") + c.shown + "\n";
    EXPECT_TRUE(wait_until([&] { return r.metrics().find(want) != std::string::npos; }, 5s))
        << c.shown << ": " << r.metrics();
    EXPECT_THAT(r.status(), HasSubstr(std::string("temperature: ") + c.shown + " C\n"));
    EXPECT_THAT(r.box.sh("modemstatus --json").out,
                HasSubstr(std::string("\"temperature_celsius\": ") + c.shown + "}"));
  }
  // A power cycle empties the model and zeroes the key: no reading then.
  ASSERT_EQ(r.box.sh("kvstore set 0x801E0D01 str ''; kvstore set 0x801E8500 uint 0").status, 0);
  EXPECT_TRUE(wait_until(
      [&] { return r.metrics().find("router_modem_temperature_celsius") == std::string::npos; }, 5s));
}

}  // namespace
