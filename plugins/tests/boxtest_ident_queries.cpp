// Identity queries of the four plug-ins against simulated modems: the commands each family sends, in
// their order, and what each answer leaves in the plug-in's record. Expected values are the scenario's
// answers read the way each family reads them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <vector>

#include "ident_rig.h"

namespace {

using namespace ident_test;

// Copies a char array of the record into a string, reading up to its NUL. Comparing the bare array
// with a literal in EXPECT_EQ would compare two addresses, not the characters.
std::string text(const char *field) { return field; }

// Commands of the identity queries as the simulator logs them (codes masked).
const std::set<std::string> kIdentityCommands = {"AT!ENTERCND=\"****\"",
                                                 "AT+CGMM",
                                                 "AT+GMR",
                                                 "AT+CGMR",
                                                 "AT!HWID?",
                                                 "AT+CGMI",
                                                 "ATI",
                                                 "AT+CGSN",
                                                 "AT+CIMI",
                                                 "AT+CSIM=10,\"0020000100\"",
                                                 "AT+CSIM=10,\"002C000100\"",
                                                 "AT+QPINC?",
                                                 "AT+ICCID"};

// Keeps only the log entries that match kIdentityCommands exactly, with their order and repeats
// intact, so a command sent twice shows up twice. Anything else the modem was sent is dropped
// silently: a new identity query has to be added to that set before these tests can notice it.
std::vector<std::string> identity_commands(const routerbox::ModemSim &sim) {
  std::vector<std::string> out;
  for (const std::string &c : sim.commands())
    if (kIdentityCommands.count(c)) out.push_back(c);
  return out;
}

// One family's full run of get_modem_info: the commands expected in order, then what the record
// must hold afterwards. The IMSI and ICCID are not columns here because the test expects the same
// values for every row.
struct InfoCase {
  const char *name;
  const char *profile;
  const char *family;
  uint16_t vid, pid;
  std::vector<std::string> commands;
  std::string model, hw, fw, manufacturer, imei;
  unsigned pin, puk;
};
// GoogleTest finds this overload by argument type and prints the case name; without it a failing
// parameter would be shown as raw bytes.
void PrintTo(const InfoCase &c, std::ostream *os) { *os << c.name; }

class IdentModemInfo : public ::testing::TestWithParam<InfoCase> {};

// get_modem_info runs every query in the family's order; the default scenarios answer like the real
// modules (routerbox/scenarios).
TEST_P(IdentModemInfo, EveryQueryInTheFamilysOrder) {
  const InfoCase &c = GetParam();
  Rig rig{c.profile, c.family, c.vid, c.pid};
  // Preset before the queries run. A family that asks for no variant must leave "EU" standing,
  // while the other rows expect it to be replaced, by "E" or "1.0".
  std::snprintf(rig.info().hw_version, sizeof rig.info().hw_version, "EU");
  EXPECT_EQ(rig.fn<int(usb_device *)>("get_modem_info")(rig.device()), 0);
  // Compares the whole list, so a missing, repeated or swapped identity query fails even when the
  // record ends up right.
  EXPECT_EQ(identity_commands(rig.sim()), c.commands);
  const cellular_info_t &i = rig.info();
  EXPECT_EQ(text(i.model_name), c.model);
  EXPECT_EQ(text(i.hw_version), c.hw);
  EXPECT_EQ(text(i.fw_version), c.fw);
  EXPECT_EQ(text(i.manufacturer), c.manufacturer);
  EXPECT_EQ(text(i.imei), c.imei);
  EXPECT_EQ(text(i.imsi), "466920123456789");
  EXPECT_EQ(text(i.iccid), "89886920042507856123");
  // The two counters come from separate SIM answers in the families that use AT+CSIM, and from the
  // single AT+QPINC? answer in the EP06 row.
  EXPECT_EQ(i.pin_retries, c.pin);
  EXPECT_EQ(i.puk_retries, c.puk);
  // The IMSI file of modem index 0 holds the IMSI alone.
  EXPECT_EQ(read_file("/var/config/imsi_0"), "466920123456789");
}

// The closing queries shared by the three families that read the remaining attempts through
// AT+CSIM. The 10 is the length of the APDU in hex characters, that is 5 bytes; the first APDU
// asks about the PIN and the second about the PUK. The EP06 row spells out its own list because it
// uses one AT+QPINC? instead.
const std::vector<std::string> kCsimTail = {"AT+CGSN", "AT+CIMI", "AT+CSIM=10,\"0020000100\"",
                                            "AT+CSIM=10,\"002C000100\"", "AT+ICCID"};
// The head is taken by value, so the copy can be extended and returned while the shared tail stays
// unchanged for the next row.
std::vector<std::string> join(std::vector<std::string> head, const std::vector<std::string> &tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// The expected firmware strings end in a carriage return and the other fields do not: the firmware
// query keeps the line ending of the answer, and a change that trims it would fail here. Case
// names become part of the test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Families, IdentModemInfo,
    ::testing::Values(
        // EC25: no card version command; the variant stays what the store gave ("EU" here).
        InfoCase{"ec25", "2C7C:0125", "modem_ec2x", 0x2C7C, 0x0125,
                 join({"AT+CGMM", "AT+GMR", "AT+CGMI"}, kCsimTail), "EC25", "EU", "EC25EFAR06A06M4G\r",
                 "Quectel", "866758041234567", 3, 10},
        // EP06: AT+CGMR twice (variant, then firmware), attempts from AT+QPINC?.
        InfoCase{"ep06",
                 "2C7C:0306",
                 "modem_ep06",
                 0x2C7C,
                 0x0306,
                 {"AT+CGMM", "AT+CGMR", "AT+CGMR", "AT+CGMI", "AT+CGSN", "AT+CIMI", "AT+QPINC?", "AT+ICCID"},
                 "EP06",
                 "E",
                 "EP06ELAR03A08M4G\r",
                 "Quectel",
                 "866758041234567",
                 3,
                 10},
        InfoCase{"mc7455", "1199:9071", "modem_mc74xx", 0x1199, 0x9071,
                 join({"AT!ENTERCND=\"****\"", "AT+CGMM", "AT!HWID?", "AT+CGMR", "ATI"}, kCsimTail), "MC7455",
                 "1.0", "SWI9X30C_02.24.05.06 r7040 CARMD-EV-FRMWR2 2017/05/19 06:23:09\r",
                 "Sierra Wireless, Incorporated", "866758041234567", 3, 10},
        // EM7565: the firmware before the hardware revision.
        InfoCase{"em7565", "1199:9091", "modem_em7565", 0x1199, 0x9091,
                 join({"AT!ENTERCND=\"****\"", "AT+CGMM", "AT+CGMR", "AT!HWID?", "ATI"}, kCsimTail), "EM7565",
                 "1.0", "SWI9X50C_01.08.04.00 dbb5d0 jenkins 2018/08/21 21:40:11\r",
                 "Sierra Wireless, Incorporated", "866758041234567", 3, 10}),
    [](const auto &i) { return std::string(i.param.name); });

// One query against a module variant's own answer.
struct QueryCase {
  const char *name;
  const char *profile;
  const char *family;
  uint16_t vid, pid;
  std::string scenario;  // rules laid over the profile's default
  // Name of the plug-in function to run, resolved at run time, so a misspelled name is not caught
  // by the compiler.
  const char *query;
  int result;
  // Picks the part of the record this row compares; the accessors below all have this signature.
  std::string (*field)(const cellular_info_t &);
  std::string want;
};
void PrintTo(const QueryCase &c, std::ostream *os) { *os << c.name; }

std::string model(const cellular_info_t &i) { return i.model_name; }
std::string hw(const cellular_info_t &i) { return i.hw_version; }
std::string fw(const cellular_info_t &i) { return i.fw_version; }
std::string imei(const cellular_info_t &i) { return i.imei; }
std::string imsi(const cellular_info_t &i) { return i.imsi; }
std::string iccid(const cellular_info_t &i) { return i.iccid; }
std::string manufacturer(const cellular_info_t &i) { return i.manufacturer; }
// Joins both counters into one text, such as "2/10" for two PIN and ten PUK attempts, so that a
// single comparison covers the pair.
std::string attempts(const cellular_info_t &i) {
  return std::to_string(i.pin_retries) + "/" + std::to_string(i.puk_retries);
}

// Builds one scenario rule in the simulator's text form. For example, answer("ATI", {"ERROR"})
// gives the lines "answer ATI", "  reply ERROR" and "end". The final result code has to be among
// the lines, as nothing here adds an OK.
std::string answer(const std::string &cmd, const std::vector<std::string> &lines) {
  std::string s = "answer " + cmd + "\n";
  for (const auto &l : lines) s += "  reply " + l + "\n";
  return s + "end\n";
}

class IdentQuery : public ::testing::TestWithParam<QueryCase> {};

TEST_P(IdentQuery, AnswerLeavesTheField) {
  const QueryCase &c = GetParam();
  Rig rig{c.profile, c.family, c.vid, c.pid, scenario(c.name, c.scenario)};
  // Marks that show an untouched field.
  cellular_info_t &i = rig.info();
  // A row that wants "old" therefore proves the query did not write the field, whether it failed
  // with -1 or succeeded with nothing to store.
  for (char *f : {i.model_name, i.hw_version, i.manufacturer, i.imei, i.imsi, i.iccid}) std::strcpy(f, "old");
  std::strcpy(i.fw_version, "old");
  // No row expects a 7, so a result of "0/0" shows that the query really cleared the counters
  // instead of leaving them alone.
  i.pin_retries = 7;
  i.puk_retries = 7;
  EXPECT_EQ(rig.query(c.query), c.result);
  EXPECT_EQ(c.field(i), c.want);
}

// Each rule replaces only the answers it names. In mc7455_csim_pin_two the PIN query gets status
// word 63C2, whose last digit is the number of attempts left, 2; the PUK query keeps its default
// answer, hence "2/10". In ec25_csim_errors the trailing star matches both APDUs, so both counters
// end at 0.
INSTANTIATE_TEST_SUITE_P(
    Variants, IdentQuery,
    ::testing::Values(
        QueryCase{"ec25au_firmware", "2C7C:0125", "modem_ec2x", 0x2C7C, 0x0125,
                  answer("AT+GMR", {"EC25AUFAR01A01M4G", "OK"}), "get_fw_version", 0, fw,
                  "EC25AUFAR01A01M4G\r"},
        QueryCase{"ec25j_firmware", "2C7C:0125", "modem_ec2x", 0x2C7C, 0x0125,
                  answer("AT+GMR", {"EC25JFAR02A03M4G", "OK"}), "get_fw_version", 0, fw,
                  "EC25JFAR02A03M4G\r"},
        QueryCase{"eg25g_model", "2C7C:0125", "modem_ec2x", 0x2C7C, 0x0125, answer("AT+CGMM", {"EG25", "OK"}),
                  "get_card_model_name", 0, model, "EG25"},
        QueryCase{"sim8200_model", "2C7C:0125", "modem_ec2x", 0x2C7C, 0x0125,
                  answer("AT+CGMM", {"SIMCOM_SIM8200", "OK"}), "get_card_model_name", 0, model,
                  "SIMCOM_SIM8200"},
        // The EC2x family never asks for a card version: its variant comes from the store.
        QueryCase{"ec25_card_version", "2C7C:0125", "modem_ec2x", 0x2C7C, 0x0125, "", "get_card_version", 0,
                  hw, "old"},
        QueryCase{"mc7430_model", "1199:9071", "modem_mc74xx", 0x1199, 0x9071,
                  answer("AT+CGMM", {"MC7430", "OK"}), "get_card_model_name", 0, model, "MC7430"},
        QueryCase{"em7565_imei_prefixed", "1199:9091", "modem_em7565", 0x1199, 0x9091,
                  answer("AT+CGSN", {"+CGSN: 353533101234567", "OK"}), "get_imei", 0, imei,
                  "353533101234567"},
        QueryCase{"ec25_imei_error", "2C7C:0125", "modem_ec2x", 0x2C7C, 0x0125, answer("AT+CGSN", {"ERROR"}),
                  "get_imei", -1, imei, "old"},
        // A revision without "EP06" leaves the variant as it was.
        QueryCase{"ep06_revision_without_ep06", "2C7C:0306", "modem_ep06", 0x2C7C, 0x0306,
                  answer("AT+CGMR", {"EC25EFAR06A06M4G", "OK"}), "get_card_version", 0, hw, "old"},
        QueryCase{"ep06_variant_a", "2C7C:0306", "modem_ep06", 0x2C7C, 0x0306,
                  answer("AT+CGMR", {"EP06ALAR03A08M4G", "OK"}), "get_card_version", 0, hw, "A"},
        // Both APDUs refused: no attempts known, and the query still succeeds.
        QueryCase{"ec25_csim_errors", "2C7C:0125", "modem_ec2x", 0x2C7C, 0x0125,
                  answer("AT+CSIM=*", {"ERROR"}), "get_pin_puk_code_remaining_time", 0, attempts, "0/0"},
        QueryCase{"mc7455_csim_pin_two", "1199:9071", "modem_mc74xx", 0x1199, 0x9071,
                  answer("AT+CSIM=10,\"0020000100\"", {"+CSIM: 4,\"63C2\"", "OK"}),
                  "get_pin_puk_code_remaining_time", 0, attempts, "2/10"},
        QueryCase{"ep06_qpinc_missing_sim", "2C7C:0306", "modem_ep06", 0x2C7C, 0x0306,
                  answer("AT+QPINC?", {"+CME ERROR: SIM not inserted"}), "get_pin_puk_code_remaining_time", 0,
                  attempts, "0/0"},
        QueryCase{"ec25_iccid_error", "2C7C:0125", "modem_ec2x", 0x2C7C, 0x0125,
                  answer("AT+ICCID", {"ERROR"}), "get_iccid", -1, iccid, "old"},
        QueryCase{"em7565_iccid_plain_label", "1199:9091", "modem_em7565", 0x1199, 0x9091,
                  answer("AT+ICCID", {"ICCID: 89014103211118510720", "OK"}), "get_iccid", 0, iccid,
                  "89014103211118510720"},
        // A SIM that is not there has no IMSI: the error text is not taken for one.
        QueryCase{"ec25_imsi_no_sim", "2C7C:0125", "modem_ec2x", 0x2C7C, 0x0125,
                  answer("AT+CIMI", {"+CME ERROR: SIM not inserted"}), "get_imsi", -1, imsi, "old"},
        QueryCase{"ec25_manufacturer", "2C7C:0125", "modem_ec2x", 0x2C7C, 0x0125,
                  answer("AT+CGMI", {"Quectel", "OK"}), "get_manufacturer", 0, manufacturer, "Quectel"},
        QueryCase{"sim8200_manufacturer", "2C7C:0125", "modem_ec2x", 0x2C7C, 0x0125,
                  answer("AT+CGMI", {"SIMCOM INCORPORATED", "OK"}), "get_manufacturer", 0, manufacturer,
                  "SIMCOM INCORPORATED"},
        // An ATI listing without the label stores nothing, and is not a failure.
        QueryCase{"mc7455_ati_without_label", "1199:9071", "modem_mc74xx", 0x1199, 0x9071,
                  answer("ATI", {"Model: MC7455", "OK"}), "get_manufacturer", 0, manufacturer, "old"}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(IdentModelName, EchoOffMeansNoAnswerOfTheModelQuery) {
  // Only the echo is switched off, yet the query must report -1 and leave the state at 3: without
  // the echoed command, the model query does not accept the reply as its answer.
  Rig rig{"2C7C:0125", "modem_ec2x", 0x2C7C, 0x0125, scenario("echo_off", "echo off\n")};
  EXPECT_EQ(rig.query("get_card_model_name"), -1);
  EXPECT_EQ(rig.info().model_query_state, 3u);
}

TEST(IdentManufacturer, ParseFlagOtherThanOneSendsNothing) {
  Rig rig{"2C7C:0125", "modem_ec2x", 0x2C7C, 0x0125};
  // The second argument is the parse flag. The empty command log checked next shows that the call
  // is turned down before anything is written to the port.
  EXPECT_EQ(rig.query("get_manufacturer", 0), -1);
  EXPECT_TRUE(rig.sim().commands().empty());
}

// An empty scenario leaves the profile's default behaviour, in which the code is accepted.
struct UnlockCase {
  const char *name;
  std::string scenario;
  int result;
};
void PrintTo(const UnlockCase &c, std::ostream *os) { *os << c.name; }
class IdentUnlock : public ::testing::TestWithParam<UnlockCase> {};

TEST_P(IdentUnlock, AccessCodeAcceptedOrRefused) {
  Rig rig{"1199:9091", "modem_em7565", 0x1199, 0x9091, scenario(GetParam().name, GetParam().scenario)};
  EXPECT_EQ(rig.fn<int(const char *, int, int)>("sierra_wireless_unlock_at_command")(
                rig.sim().at_port().c_str(), 0, 3),
            GetParam().result);
  // Holds for both cases, so a refused code must not be sent again. The log shows the code masked,
  // which is why the exact bytes are checked separately through a pipe below.
  EXPECT_EQ(rig.sim().commands(), std::vector<std::string>{"AT!ENTERCND=\"****\""});
}
// The star stands in for the code, so the refusing rule does not have to contain it.
INSTANTIATE_TEST_SUITE_P(Sierra, IdentUnlock,
                         ::testing::Values(UnlockCase{"accepted", "", 0},
                                           UnlockCase{"refused", answer("AT!ENTERCND=*", {"ERROR"}), -1}),
                         [](const auto &i) { return std::string(i.param.name); });

// What reaches the module's port for the unlock, byte for byte: the command with its carriage return, its
// NUL and two more zero bytes, as the modules have always been sent it. The port is a pipe here, so the
// bytes are read back exactly as written.
TEST(IdentUnlockBytes, CommandAsWrittenToThePort) {
  const std::string fifo = "/tmp/unlock-port";
  // mkfifo fails if the path already exists, and the test does not remove it afterwards, so it
  // needs a /tmp without that name.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The reading end is opened first and without blocking. A blocking open would wait for a writer
  // that only appears later in this same thread, and with a reader in place the plug-in can open
  // the pipe for writing without waiting.
  const int rd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(rd, 0);
  plugin_test::Plugin p{"modem_mc74xx"};
  // The result is not checked, since no modem answers on the pipe; only the bytes left in it
  // matter.
  p.fn<int(const char *, int, int)>("sierra_wireless_unlock_at_command")(fifo.c_str(), 0, 1);
  char buf[128];
  // The written bytes stay in the pipe while this end is open, even after the plug-in closes its
  // own. The buffer is larger than the expected command, so extra bytes would show up as a longer
  // string.
  const ssize_t n = read(rd, buf, sizeof buf);
  close(rd);
  ASSERT_GT(n, 0);
  // The length is given because a string built from the literal alone would stop at the first NUL.
  // It adds up as 12 characters through the equals sign, 6 for the quoted code, 1 carriage return
  // and 3 zero bytes: 22.
  EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), std::string("AT!ENTERCND=\"R926\"\r\0\0\0", 22));
}

TEST(IdentExports, OnlyTheSierraFamiliesUnlock) {
  for (const char *family : {"modem_ec2x", "modem_ep06"}) {
    plugin_test::Plugin p{family};
    EXPECT_EQ(p.sym("sierra_wireless_unlock_at_command"), nullptr) << family;
  }
  // The counterpart to the loop above: it shows that the lookup does find the symbol where it
  // exists, so the null results there are not just a lookup that fails every time.
  for (const char *family : {"modem_mc74xx", "modem_em7565"}) {
    plugin_test::Plugin p{family};
    EXPECT_NE(p.sym("sierra_wireless_unlock_at_command"), nullptr) << family;
  }
}

}  // namespace
