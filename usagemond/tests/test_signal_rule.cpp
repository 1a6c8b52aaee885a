// The reading rules at the seam with the cellular host, on a real store in a temporary directory:
// RSRP/RSCP from the SIM's integer key, else from the modem's text for the SIM in use; the text's
// forms; the signed temperature; and the metrics lines they give.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "dashboard_metrics.h"
#include "dashboard_signal.h"
#include "kvstore.h"
#include "support/signal_text.h"

using ::testing::HasSubstr;
using ::testing::Not;
using namespace usagemond;

namespace {

TEST(SignalText, TheFormsTheModulesPublish) {
  struct {
    const char* text;
    int want;  // -1: not a value
  } cases[] = {
      {"-115.00", 115}, {"-084.00", 84}, {"-93", 93},  {"-103.80", 103}, {"-96\r", 96}, {"-7 ", 7},
      {"", -1},         {"N/A", -1},     {"93", -1},   {"-", -1},        {"-.5", -1},   {"-12.", -1},
      {"-12.5x", -1},   {"-12 dBm", -1}, {"-0", -1},   {"-000.00", -1},  {"-1000", -1}, {"--5", -1},
  };
  for (const auto& c : cases) {
    int m = -1;
    const bool ok = support::parse_signal_text(c.text, &m);
    EXPECT_EQ(ok, c.want >= 0) << '"' << c.text << '"';
    EXPECT_EQ(m, c.want) << '"' << c.text << '"';
  }
}

class SignalRule : public ::testing::Test {
 protected:
  void SetUp() override { fresh(); }
  void TearDown() override { drop(); }
  // An empty store of its own.
  void fresh() {
    drop();
    char tmpl[] = "/tmp/usagemond-signal-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ::setenv(KVSTORE_PATH_ENV, dir_.c_str(), 1);
    h_ = open_csman(nullptr, 0);
    ASSERT_GE(h_, 0);
  }
  void drop() {
    if (h_ >= 0) close_csman(h_);
    h_ = -1;
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
    dir_.clear();
  }
  std::string dir_;
  int h_ = -1;
};

TEST_F(SignalRule, IntegerKeyOfTheSimElseTheModemsTextForTheSimInUse) {
  struct Case {
    const char* name;
    int sim1_state, sim2_state;  // -1: key not set
    int rsrp_int[2];             // -1: key not set
    const char* rsrp_text;       // nullptr: key not set
    int want[2];
  } cases[] = {
      {"text of the SIM in use", 1, -1, {-1, -1}, "-115.00", {115, 0}},
      {"integer key wins", 1, -1, {98, -1}, "-115.00", {98, 0}},
      {"integer key 0 means none: text", 1, -1, {0, -1}, "-101", {101, 0}},
      {"SIM 2 in use takes the text", 0, 1, {-1, -1}, "-93", {0, 93}},
      {"SIM 2 up but SIM 1 in use", 1, 1, {-1, 77}, "-93", {93, 77}},
      {"no SIM up: the text is nobody's", 0, 0, {-1, -1}, "-93", {0, 0}},
      {"empty text", 1, -1, {-1, -1}, "", {0, 0}},
      {"no keys", 1, -1, {-1, -1}, nullptr, {0, 0}},
  };
  for (const Case& c : cases) {
    fresh();
    if (c.sim1_state >= 0) write_csman_int(h_, kSimStateKey, c.sim1_state);
    if (c.sim2_state >= 0) write_csman_int(h_, kSimStateKey + 1, c.sim2_state);
    for (unsigned s = 0; s < 2; ++s) {
      if (c.rsrp_int[s] >= 0) write_csman_int(h_, kRsrpKey + s, c.rsrp_int[s]);
      if (c.rsrp_int[s] >= 0) write_csman_int(h_, kRscpKey + s, c.rsrp_int[s]);
    }
    if (c.rsrp_text) write_csman_str(h_, kRsrpTextKey, c.rsrp_text);
    if (c.rsrp_text) write_csman_str(h_, kRscpTextKey, c.rsrp_text);
    const int serving = serving_sim(h_);
    for (int s = 0; s < 2; ++s) {
      EXPECT_EQ(sim_rsrp(h_, s, serving), c.want[s]) << c.name << ", SIM " << s + 1;
      EXPECT_EQ(sim_rscp(h_, s, serving), c.want[s]) << c.name << ", SIM " << s + 1 << " (RSCP)";
    }
  }
}

TEST_F(SignalRule, TemperatureIsTheKeysThirtyTwoBitsSigned) {
  int t = 99;
  EXPECT_FALSE(module_temperature(h_, &t));
  for (const auto& [stored, want] : {std::pair{4294967284u, -12}, std::pair{0u, 0}, std::pair{85u, 85}}) {
    write_csman_uint(h_, kTemperatureKey, stored);
    ASSERT_TRUE(module_temperature(h_, &t));
    EXPECT_EQ(t, want);
  }
}

// The metrics lines of the new values: RSCP as a negative dBm, the temperature gauge signed and
// without a SIM label, an unknown value left out.
TEST(MetricsSeams, RscpAndTemperatureLines) {
  metrics_input in;
  in.sim[0].alive = true;
  in.sim[0].rscp = 96;
  in.temperature_known = true;
  in.temperature = -12;
  std::string out;
  format_metrics(in, out);
  EXPECT_THAT(out, HasSubstr("# TYPE router_cellular_rscp_dbm gauge\nrouter_cellular_rscp_dbm{sim=\"1\"} -96\n"));
  EXPECT_THAT(out, HasSubstr("# TYPE router_modem_temperature_celsius gauge\n"
                             "router_modem_temperature_celsius -12\n"));
  in.sim[0].rscp = 0;
  in.temperature_known = false;
  format_metrics(in, out);
  EXPECT_THAT(out, Not(HasSubstr("rscp")));
  EXPECT_THAT(out, Not(HasSubstr("temperature")));
}

}  // namespace
