// modemstatus: the modem's published state read from a store by key name, as text and as JSON.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport/process.h"

namespace {

using testsupport::Ran;

// Runs a program of this build with KVSTORE_PATH set to `store` (nullptr: unset).
Ran run(const std::string &program, const std::vector<std::string> &args, const char *store) {
  std::vector<std::string> argv{std::string(CELLROUTER_BIN_DIR) + "/" + program};
  argv.insert(argv.end(), args.begin(), args.end());
  return testsupport::run_to_end(argv, "KVSTORE_PATH", store);
}

class ModemStatus : public ::testing::Test {
 protected:
  void SetUp() override {
    char t[] = "/tmp/modemstatus-test-XXXXXX";
    ASSERT_NE(::mkdtemp(t), nullptr);
    dir_ = t;
    store_ = dir_ + "/store";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Loads store lines in the kvstore dump form.
  void load(const std::string &lines) {
    const std::string f = dir_ + "/seed.txt";
    std::ofstream(f) << lines;
    const Ran r = run("kvstore", {"load", f}, store_.c_str());
    ASSERT_EQ(r.status, 0) << r.err;
  }
  Ran status(const std::vector<std::string> &args = {}) { return run("modemstatus", args, store_.c_str()); }

  std::string dir_, store_;
};

// What the host publishes for an EC25 registered on LTE band 3 at +CSQ: 24.
constexpr const char *kRegistered =
    "0x801E8600 str \"Quectel\"\n"
    "0x801E0D01 str \"EC25\"\n"
    "0x801E2B91 str \"EC25EFAR06A06M4G\"\n"
    "0x801E2B81 str \"866758040000001\"\n"
    "0x801E3C01 uint 1\n"
    "0x801E1001 str \"Chunghwa Telecom\"\n"
    "0x801E1901 uint 1\n"
    "0x801E3E01 str \"LTE\"\n"
    "0x801E5230 str \"LTE BAND 3\"\n"
    "0x801E5F00 uint 65\n"
    "0x801E0E01 uint 77\n";

TEST_F(ModemStatus, TextShowsEveryPublishedValueByName) {
  load(kRegistered);
  const Ran r = status();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "  -------------------------------\n"
            "  Hardware |   manufacturer: Quectel\n"
            "           |          model: EC25\n"
            "           |       firmware: EC25EFAR06A06M4G\n"
            "           |           IMEI: 866758040000001\n"
            "           |    temperature: --\n"
            "  -------------------------------\n"
            "  SIM      |          state: ready\n"
            "  -------------------------------\n"
            "  Network  |       operator: Chunghwa Telecom\n"
            "           |   registration: home\n"
            "           |     technology: LTE\n"
            "           |           band: LTE BAND 3\n"
            "           |     connection: --\n"
            "           |  WAN interface: --\n"
            "  -------------------------------\n"
            "  Cell     |        MCC-MNC: --\n"
            "           |            TAC: --\n"
            "           |        cell ID: --\n"
            "           |         EARFCN: --\n"
            "           |            PCI: --\n"
            "           |             CA: --\n"
            "  -------------------------------\n"
            "  Signal   |           RSSI: -65 dBm\n"
            "           |           RSRP: --\n"
            "           |           RSRQ: --\n"
            "           |           SINR: --\n"
            "           |        quality: 77%\n");
}

TEST_F(ModemStatus, JsonForScripts) {
  load(kRegistered);
  const Ran r = status({"--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"modem\": {\"hardware\": {\"manufacturer\": \"Quectel\", \"model\": \"EC25\", "
            "\"firmware\": \"EC25EFAR06A06M4G\", \"imei\": \"866758040000001\", \"temperature_celsius\": null}, "
            "\"sim\": {\"state\": \"ready\", \"dual_sim\": false, \"sim1\": null, \"sim2\": null}, "
            "\"network\": {\"operator\": \"Chunghwa Telecom\", \"registration\": \"home\", "
            "\"technology\": \"LTE\", \"band\": \"LTE BAND 3\", \"connection\": null, \"wan_interface\": null, "
            "\"wan_address\": null}, "
            "\"signal\": {\"rssi_dbm\": -65, \"quality_percent\": 77, \"rsrp_dbm\": null, \"rsrq_db\": null, "
            "\"sinr_db\": null, \"rscp_dbm\": null, \"ecio_db\": null}, "
            "\"cell\": {\"mcc_mnc\": null, \"tac\": null, \"lac\": null, \"cell_id\": null, \"earfcn\": null, "
            "\"pci\": null, \"ca\": null}}}\n");
}

// Values not published are null (and "--" in text); an operator name with quotes, a line end and a
// byte that is not UTF-8 still gives a document a strict parser takes.
TEST_F(ModemStatus, JsonStaysValidForAnyText) {
  load(
      "0x801E0D01 str \"EM7565\"\n"
      "0x801E1001 str \"a \\\"b\\\"\\n\\xff\"\n"
      "0x801E2B91 str \"SWI9X30C\\r\"\n");
  const Ran r = status({"--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string doc = dir_ + "/status.json";
  std::ofstream(doc) << r.out;
  const std::string check =
      "python3 -c 'import json,sys; d=json.load(open(sys.argv[1]))[\"modem\"]; "
      "assert d[\"network\"][\"operator\"] == \"a \\\"b\\\"\\n\\ufffd\", d; "
      "assert d[\"hardware\"][\"imei\"] is None and d[\"signal\"][\"rssi_dbm\"] is None; "
      "assert d[\"sim\"][\"state\"] is None' " +
      doc;
  EXPECT_EQ(std::system(check.c_str()), 0) << r.out;
  const Ran text = status();
  EXPECT_NE(text.out.find("operator: a \"b\"\\n\xff\n"), std::string::npos) << text.out;  // no raw line end
  EXPECT_NE(text.out.find("IMEI: --\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("firmware: SWI9X30C\\r\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("RSSI: --\n"), std::string::npos) << text.out;
}

TEST_F(ModemStatus, StatesInWords) {
  struct Case {
    const char *lines;
    const char *shown;
  };
  const Case cases[] = {
      {"0x801E3C01 uint 0\n", "state: PIN required\n"},
      {"0x801E3C01 uint 2\n", "state: no SIM\n"},
      {"0x801E3C01 uint 3\n", "state: PIN refused\n"},
      {"0x801E3C01 uint 4\n", "state: PIN required, none configured\n"},
      {"0x801E3C01 uint 9\n", "state: unknown\n"},
      {"0x801E1901 uint 0\n", "registration: not registered\n"},
      {"0x801E1901 uint 2\n", "registration: searching\n"},
      {"0x801E1901 uint 3\n", "registration: denied\n"},
      {"0x801E1901 uint 5\n", "registration: roaming\n"},
      // No network: the host publishes 0 for the RSSI, and the quality means nothing then.
      {"0x801E5F00 uint 0\n0x801E0E01 uint 0\n", "RSSI: --\n           |        quality: --\n"},
      // The quality is a percentage: 100 is shown, anything above it is no value.
      {"0x801E5F00 uint 51\n0x801E0E01 uint 100\n", "RSSI: -51 dBm\n           |        quality: 100%\n"},
      {"0x801E5F00 uint 51\n0x801E0E01 uint 101\n", "RSSI: -51 dBm\n           |        quality: --\n"},
      // A band or operator the modem does not know is not a value.
      {"0x801E5230 str \"UNKNOWN\"\n", "band: --\n"},
      {"0x801E1001 str \"Unknown\"\n", "operator: --\n"},
      // A dual-SIM router shows both SIMs.
      {"0x001E4000 uint 1\n0x801E5020 uint 1\n0x801E5021 uint 0\n", "SIM 1: up\n           |          SIM 2: down\n"},
  };
  for (const Case &c : cases) {
    std::filesystem::remove_all(store_);
    load(std::string("0x801E0D01 str \"EC25\"\n") + c.lines);
    const Ran r = status();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(c.shown), std::string::npos) << c.lines << r.out;
  }
}

TEST_F(ModemStatus, ExitStatusesAsItsHelpLists) {
  // No store: reported with its path, and none is made.
  const Ran none = status();
  EXPECT_EQ(none.status, 3);
  EXPECT_NE(none.err.find("no store in " + store_), std::string::npos) << none.err;
  EXPECT_FALSE(std::filesystem::exists(store_));
  EXPECT_EQ(run("modemstatus", {}, "").status, 3);
  // A store the host has not published a modem in yet.
  load("0x801E1001 str \"Op\"\n");
  const Ran early = status({"--json"});
  EXPECT_EQ(early.status, 1);
  EXPECT_EQ(early.out, "");
  const Ran bad = status({"-m", "0"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err, "modemstatus: unknown option '-m'; see modemstatus --help\n");
  const Ran help = status({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Exit status: 0 shown, 1 no modem"), std::string::npos) << help.out;
  const Ran version = status({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("modemstatus (cellrouter) ", 0), 0u);
}

}  // namespace
