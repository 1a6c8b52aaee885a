// nasprobe against the simulated modem: the modem answers from a QMI scenario written here, the host's
// QMI reader runs as a thread of this test (it keeps the capture log nasprobe's requests are answered
// from), and nasprobe runs as the program. Every expected report line is written from the query's
// table and the scenario's values.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "modemkit/atcmd.h"
#include "modemkit/qmicmd.h"
#include "routerbox/modemsim.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Same path as the program's own default (kDefaultReport), so the tests that pass no -o find their
// report here. The two values must stay equal.
constexpr const char* kReport = "/tmp/qmi_response";

// A file that is missing or cannot be opened reads as an empty string. Comparing with "" therefore
// cannot tell a truncated report from an absent one; where that matters a test asks fs::exists as
// well.
std::string read_file(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A status of -1 means that popen failed or that the program did not exit by itself, for example
// because a signal ended it.
struct ProbeRun {
  int status = -1;
  std::string out;
};

// The arguments go through the shell, so '' in a test's argument string reaches the program as an
// empty argument. Standard error is joined to standard output in one pipe, and the text is kept in
// the order in which the program's writes arrive there.
ProbeRun nasprobe(const std::string& args) {
  ProbeRun r;
  std::string cmd = std::string(CELLROUTER_BIN_DIR) + "/nasprobe " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
  int st = pclose(p);
  // An exit status keeps only its low eight bits, so a program that ends with -1 shows up here as
  // 255. That leaves -1 free for an abnormal end.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// Keeps the modem's order and cuts the five characters of "qmi: ", so "qmi: ctl 0x0022 txn 1"
// becomes "ctl 0x0022 txn 1". Commands without that prefix are left out.
std::vector<std::string> qmi_requests(const routerbox::ModemSim& sim) {
  std::vector<std::string> out;
  for (const std::string& c : sim.commands())
    if (c.rfind("qmi: ", 0) == 0) out.push_back(c.substr(5));
  return out;
}

// The reader thread is handed g_dev and can follow it through g_ops to g_node. The three have
// static storage so that they stay valid for as long as the thread runs; start() links them anew
// for each test.
dev_node_t g_node;
dev_ops_t g_ops;
usb_device g_dev;

// A modem with a QMI node answering from `scenario`, and the host's QMI reader on that node.
class NasprobeBox : public ::testing::Test {
 protected:
  // A skip here keeps the test body from running, but TearDown still runs. It then finds running_
  // false and has no thread to join.
  void SetUp() override {
    // The node is a FUSE mount: a box without the use of /dev/fuse (a user's box where the host keeps
    // it for root) has none.
    if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "/dev/fuse cannot be used here: no QMI node";
  }
  // Brings the parts up in the order they depend on each other: scenario file, modem, node
  // description, reader thread. nasprobe may run only after this returns, because its answers are
  // looked up in the log the reader keeps.
  void start(const std::string& scenario, const std::string& node = "") {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the modem is created.
    std::ofstream("/tmp/test.qmi") << scenario;
    routerbox::ModemSimOptions o;
    o.qmi_scenario = "/tmp/test.qmi";
    o.qmi_node = node;
    sim_ = std::make_unique<routerbox::ModemSim>("2C7C:0125", "", o);
    ASSERT_FALSE(sim_->qmi().empty()) << "the simulated modem has no QMI node";
    fs::create_directories("/tmp/Cellular");
    std::memset(&g_node, 0, sizeof g_node);
    // Only the last path component is stored: "/dev/qcqmi0" becomes "qcqmi0". snprintf cuts a
    // longer name to the field and still terminates it.
    std::snprintf(g_node.ctrl_node, sizeof g_node.ctrl_node, "%s", fs::path(sim_->qmi()).filename().c_str());
    g_ops.dev_node = &g_node;
    g_dev.dev_ops = &g_ops;
    // The flag is shared with the thread and must be clear before the thread starts, or the reader
    // could see a stop request at once.
    thread_stop = 0;
    ASSERT_EQ(pthread_create(&reader_, nullptr, qmicmd_read, &g_dev), 0);
    // Set only after pthread_create succeeded, so TearDown does not join a thread that was never
    // made.
    running_ = true;
    std::this_thread::sleep_for(300ms);  // the reader's own settle time after it opened the node
  }
  // The order matters: set the flag, cause a wake-up, join, and only then destroy the modem. The
  // wake-up is a message from the modem, so the modem has to outlive the reader.
  void TearDown() override {
    if (running_) {
      // The reader looks at the stop flag after each wake-up: give it one.
      thread_stop = 1;
      sim_->control("qmi wds-status 2 0");
      // pthread_timedjoin_np takes an absolute CLOCK_REALTIME deadline, not a duration, hence the
      // current time plus five seconds.
      struct timespec ts {};
      clock_gettime(CLOCK_REALTIME, &ts);
      ts.tv_sec += 5;
      EXPECT_EQ(pthread_timedjoin_np(reader_, nullptr, &ts), 0) << "the QMI reader did not stop";
      thread_stop = 0;
    }
    sim_.reset();
  }
  std::unique_ptr<routerbox::ModemSim> sim_;
  pthread_t reader_{};
  bool running_ = false;
};

// The TLVs are not in numeric order (0x15 comes after 0x27), and the report must follow this
// order. 0x15 and 0x30 give no report line; they differ in that only 0x30 is named on standard
// output.
const char* const kServing = R"(clear
nas 0x0024
  tlv 0x01 u8:1 u8:0 u8:1 u8:2 u8:2 u8:8 u8:5
  tlv 0x10 u8:0
  tlv 0x11 u8:2 u8:5 u8:11
  tlv 0x12 u16:310 u16:26 u8:8 "T-Mobile"
  tlv 0x1A i8:-20
  tlv 0x1B i8:1
  tlv 0x1C u16:0x1A2B
  tlv 0x1D u32:0x00ABCDEF
  # four bytes, one short of the real detailed-service TLV
  tlv 0x21 u8:2 u8:3 u8:0 u8:0
  tlv 0x24 u16:0x3C4D
  tlv 0x26 u16:301
  tlv 0x27 u16:310 u16:26 u8:1
  tlv 0x15 u8:9
  tlv 0x30 u8:1
end
)";

TEST_F(NasprobeBox, ServingSystemWritesEveryLineInTlvOrder) {
  start(kServing);
  // Old content makes the exact comparison below also prove that the run replaces the file instead
  // of appending to it.
  std::ofstream(kReport) << "stale\n";
  ProbeRun r = nasprobe("-i " + sim_->qmi() + " -m 2");
  // 1 is the normal end of a run. Runs whose answer is not taken end with it too, so the status
  // alone does not show that a report was written.
  EXPECT_EQ(r.status, 1) << r.out;
  // The first three lines come from the result TLV, which the scenario does not spell out. The
  // cell id keeps its low 16 bits: 0x00ABCDEF gives CDEF, which is 52719. The PLMN pads 26 to
  // three digits because its flag is 1.
  EXPECT_EQ(
      read_file(kReport),
      "QMI Command=0x24\nResult=0\nError=0x0000\n"
      "RegisterStatus=1\nCS_Attach=0\nPS_Attach=1\nSelectedNetwork=2\nRadioInUse=2\nRadio1=8\nRadio2=5\n"
      "RoamingIndicator=0\n"
      "DataCapabilityListLen=2\nDataCapability1=5\nDataCapability2=11\n"
      "MCC=310\nMNC=26\nNetworkDescription=T-Mobile\n"
      "TimeZoneOffset=-20\nDayLightSavingOffset=1\n"
      "LAC(HEX)=1A2B\nLAC(DIGIT)=6699\n"
      "CellID(HEX)=CDEF\nCellID(DIGIT)=52719\n"
      "ServiceStatus=2\nServiceCapability=3\n"
      "TAC(HEX)=3C4D\nTAC(DIGIT)=15437\n"
      "PSC=301\n"
      "PLMN=310026\n");
  EXPECT_NE(r.out.find("client_id ==1\n "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("QMI nas qmi_dev=" + sim_->qmi() + "\n "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Unsupport Type [0x30]\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Unsupport Type [0x15]"), std::string::npos) << "0x15 is skipped silently";
  EXPECT_NE(r.out.find("release client id qmi_result=0\n"), std::string::npos) << r.out;
  // Allocate for NAS, ask, release what was allocated; a second run starts its counters afresh and
  // gets the released id again.
  const std::vector<std::string> one = {"ctl 0x0022 txn 1", "svc 3 0x0024 client 1 txn 1",
                                        "ctl 0x0023 txn 2"};
  // Control and NAS requests count their transactions separately: the release is control
  // transaction 2 although the NAS request between them is number 1.
  EXPECT_EQ(qmi_requests(*sim_), one);
  // Without this the second comparison would see the requests of both runs.
  sim_->clear_commands();
  EXPECT_EQ(nasprobe("-i " + sim_->qmi() + " -m 2").status, 1);
  EXPECT_EQ(qmi_requests(*sim_), one);
}

// "times 1" uses the first block up after one answer, so the second run is answered from the
// second block. The flag decides the padding of the network code: 310 and 26 give 310026 with it
// and 31026 without it.
TEST_F(NasprobeBox, PlmnWithAndWithoutTheThreeDigitFlag) {
  start(R"(clear
nas 0x0024
  times 1
  tlv 0x27 u16:310 u16:26 u8:1
end
nas 0x0024
  tlv 0x27 u16:310 u16:26 u8:0
end
)");
  EXPECT_EQ(nasprobe("-i " + sim_->qmi() + " -m 2").status, 1);
  EXPECT_EQ(read_file(kReport), "QMI Command=0x24\nResult=0\nError=0x0000\nPLMN=310026\n");
  EXPECT_EQ(nasprobe("-i " + sim_->qmi() + " -m 2").status, 1);
  EXPECT_EQ(read_file(kReport), "QMI Command=0x24\nResult=0\nError=0x0000\nPLMN=31026\n");
}

// The UMTS list has a count of 0 and still gets its column heading. Each LTE entry holds five
// 16-bit fields, of which four are written: 214, -95, -1020, -700 and 30 become the row
// "214,-95,-1020,-700". The bare pairs such as 13 F0 10 are raw hex bytes, and the report has no
// line for them.
TEST_F(NasprobeBox, CellLocationWritesGeranUmtsLteAndRrc) {
  start(R"(clear
nas 0x0043
  tlv 0x10 u32:0x00012345 u8:1 u8:2 u8:3 u16:0x4E21 u16:62 u8:7
  tlv 0x11 u16:0x5B10 13 F0 10 u16:0x2B5C u16:10738 u16:401 i16:-85 i16:-7 u8:0
  tlv 0x12 u8:0
  tlv 0x13 u8:0 13 00 62 u16:0x2B5C u32:0x0123ABCD u16:1275 u16:214 u8:3 u8:20 u8:10 u8:30 u8:2 u16:214 i16:-95 i16:-1020 i16:-700 i16:30 u16:87 i16:-120 i16:-1100 i16:-750 i16:12
  tlv 0x1E u8:0
  tlv 0x2C i32:2
  tlv 0x2D u8:0
end
)");
  ProbeRun r = nasprobe("-i " + sim_->qmi() + " -m 1");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(
      read_file(kReport),
      "QMI Command=0x43\nResult=0\nError=0x0000\n"
      "GERAN Info\nCellID(HEX)=0x00012345\nCellID(DIGIT)=74565\nLAC(HEX)=0x4E21\nLAC(DIGIT)=20001\n"
      "ARFCN=62\nRxLevel=0\n"
      "UMTS Info\nCellID(HEX)=0x5B10\nCellID(DIGIT)=23312\nLAC(HEX)=0x2B5C\nLAC(DIGIT)=11100\n"
      "ARFCN=10738\nPSC=401\nRSCP=-85\nECIO=-7\nSignalSet=0\nARFCN,PSC,RSCP,ECIO\n"
      "LTE Info\nIdle=0\nTAC(HEX)=2B5C\nTAC(DIGIT)=11100\nGlobalCellID(HEX)=0x0123ABCD\n"
      "GlobalCellID(DIGIT)=19114957\nARFCN=1275\nServingCellID(HEX)=0x000000D6\nServingCellID(DIGIT)=214\n"
      "SignalInfoSet=2\nPCI,RSRQ,RSRP,RSSI\n214,-95,-1020,-700\n87,-120,-1100,-750\n"
      "RRC_State=2\n");
  EXPECT_NE(r.out.find("QMI nas qmi_dev=" + sim_->qmi() + "\n703:\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Unsupport Type [0x2D]\n"), std::string::npos) << r.out;
  // 0x1E and 0x12 are passed over without a word, while 0x2D above is named.
  EXPECT_EQ(r.out.find("Unsupport Type [0x1E]"), std::string::npos);
  EXPECT_EQ(r.out.find("Unsupport Type [0x12]"), std::string::npos);
}

// 0x10 and 0x12 both begin with PCI and frequency, but the next 32-bit field is the state in 0x10
// and the bandwidth in 0x12. A list entry in 0x15 takes 2+2+4+2+4+1 = 15 bytes, so two entries and
// the count byte make a value of 31 bytes.
TEST_F(NasprobeBox, CarrierAggregationWritesCellsAndTheList) {
  start(R"(clear
nas 0x00AC
  tlv 0x10 u16:87 u16:3050 i32:1
  tlv 0x11 i32:3
  tlv 0x12 u16:88 u16:3100 i32:2 u16:7 i32:2
  tlv 0x13 u16:214 u16:1275 i32:5 u16:3
  tlv 0x14 u8:1
  tlv 0x15 u8:2 u16:87 u16:3050 i32:3 u16:7 i32:2 u8:1 u16:301 u16:6300 i32:2 u16:20 i32:1 u8:2
  tlv 0x16 u8:0
end
)");
  ProbeRun r = nasprobe("-i " + sim_->qmi() + " -m 3");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(read_file(kReport),
            "QMI Command=0xAC\nResult=0\nError=0x0000\n"
            "ScellPCI=87\nScellFreq=3050\nScellState=1\n"
            "ScellDLBandwidth=3\n"
            "ScellPCI=88\nScellFreq=3100\nScellDLBandwidth=2\nScellBand=7\nScellState=2\n"
            "PcellPCI=214\nPcellFreq=1275\nPcellDLBandwidth=5\nPcellBand=3\n"
            "ScellIdx=1\n"
            "ScellInfoList=2\nPCI,Freq,DL_Bandwidth,band,Scell_state,Scell_idx\n87,3050,3,7,2,1\n"
            "301,6300,2,20,1,2\n");
  EXPECT_NE(r.out.find("Unsupport Type [0x16]\n"), std::string::npos) << r.out;
}

TEST_F(NasprobeBox, AnErrorResultIsReportedWithTheOtherTlvs) {
  // Error 26 (no effect) is one the channel accepts; the answer's other TLVs are still reported.
  start(R"(clear
nas 0x0024
  result 1 0x001A
  tlv 0x10 u8:1
  tlv 0x26 u16:77
end
)");
  // The modem's error does not change the exit status; it shows only in the Result and Error
  // lines.
  EXPECT_EQ(nasprobe("-i " + sim_->qmi() + " -m 2").status, 1);
  EXPECT_EQ(read_file(kReport), "QMI Command=0x24\nResult=1\nError=0x001A\nRoamingIndicator=1\nPSC=77\n");
}

// Answers nasprobe does not take: the report stays empty (it was truncated), the client id is still
// released, and the run ends with 1.
TEST_F(NasprobeBox, UntakenAnswersLeaveTheReportEmpty) {
  // The behaviour text is pasted unchanged as a line of a scenario block, so it must be valid
  // scenario syntax.
  struct Case {
    const char* name;
    const char* behaviour;
  };
  const Case cases[] = {
      {"another client id", "client other"},
      {"another transaction id", "txn other"},
      {"an error the channel rejects", "result 1 0x0030"},
      {"no answer", "silent"},
      {"an answer after the wait", "delay 3s"},
  };
  std::string sc = "clear\n";
  // One single-use block per case, in table order: run number n consumes block number n. The runs
  // below must therefore go through the same table in the same order, one run per case.
  for (const Case& c : cases)
    sc += std::string("nas 0x0024\n  times 1\n  ") + c.behaviour + "\n  tlv 0x10 u8:1\nend\n";
  start(sc);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim_->clear_commands();
    std::ofstream(kReport) << "stale\n";
    ProbeRun r = nasprobe("-i " + sim_->qmi() + " -m 2");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(read_file(kReport), "");
    std::vector<std::string> q = qmi_requests(*sim_);
    // Must be an ASSERT, since q[2] is read next and would lie past the end of a shorter list.
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[2], "ctl 0x0023 txn 2");
    EXPECT_NE(r.out.find("release client id qmi_result=0\n"), std::string::npos) << r.out;
  }
}

// Indications keep coming while nasprobe asks: each message the node gives is a record of its own, so
// an answer right behind an indication is still found.
TEST_F(NasprobeBox, AnswersAmongAStreamOfIndicationsAreFound) {
  start("clear\nevent every 20ms wds-status 2 0\nnas 0x0024\n  tlv 0x10 u8:1\nend\n");
  for (int i = 0; i < 3; ++i) {
    ProbeRun r = nasprobe("-i " + sim_->qmi() + " -m 2");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(read_file(kReport), "QMI Command=0x24\nResult=0\nError=0x0000\nRoamingIndicator=1\n") << r.out;
  }
}

// Without a client id the query ends before any NAS request, and there is nothing to release. That
// is why the modem sees the allocation request alone, while the report has still been truncated.
TEST_F(NasprobeBox, NoControlAnswerIsClientIdGetFailed) {
  start("ctl silent\n");
  std::ofstream(kReport) << "stale\n";
  ProbeRun r = nasprobe("-i " + sim_->qmi() + " -m 2");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Client ID Get Failed"), std::string::npos) << r.out;
  EXPECT_EQ(read_file(kReport), "");
  EXPECT_EQ(qmi_requests(*sim_), (std::vector<std::string>{"ctl 0x0022 txn 1"}));
}

// 4 is a number and passes the command line, unlike "x", but it selects no query. The file must
// exist and be empty, which needs both checks because read_file gives "" for a missing file too.
TEST_F(NasprobeBox, CommandSetFourOpensTheDeviceTruncatesTheReportAndAsksNothing) {
  start("");
  std::ofstream(kReport) << "stale\n";
  ProbeRun r = nasprobe("-i " + sim_->qmi() + " -m 4");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(fs::exists(kReport));
  EXPECT_EQ(read_file(kReport), "");
  EXPECT_TRUE(qmi_requests(*sim_).empty());
}

// The node has to be /dev/qcqmi0 itself, because "-i x" falls back to that path and not to the
// name the modem would otherwise choose.
TEST_F(NasprobeBox, AOneCharacterDeviceSelectsQcqmi0AndOutputGoesWhereAsked) {
  start("", "qcqmi0");
  ASSERT_EQ(sim_->qmi(), "/dev/qcqmi0");
  ProbeRun r = nasprobe("-i x -o /tmp/out.txt -m 2");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("Output file [/tmp/out.txt]\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("QMI nas qmi_dev=/dev/qcqmi0\n"), std::string::npos) << r.out;
  // The modem's default answers: registered on LTE.
  EXPECT_NE(read_file("/tmp/out.txt").find("RadioInUse=1\nRadio1=8\n"), std::string::npos);
  // This holds only in a box where no earlier run has left a report at the default path.
  EXPECT_FALSE(fs::exists(kReport));
}

// The second byte of each request is the QMUX length, which leaves out the leading 01: 0F is 15
// for a 16-byte message, 0C is 12 for a 13-byte one. The control request carries a one-byte
// transaction id, the NAS request a two-byte one. Every dumped byte is followed by a blank, the
// last on a line included.
TEST_F(NasprobeBox, DumpShowsRequestsAndTlvs) {
  start("clear\nnas 0x0024\n  tlv 0x10 u8:1\nend\n");
  ProbeRun r = nasprobe("-D -i " + sim_->qmi() + " -m 2");
  EXPECT_EQ(r.status, 1);
  // The get-client-id request of transaction 1 and the NAS request of client 1, transaction 1.
  EXPECT_NE(r.out.find("=====  Dump QMI String =====\n01 0F 00 00 00 00 00 01 22 00 04 00 01 01 00 03 \n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("=====  Dump QMI String =====\n01 0C 00 00 03 01 00 01 00 24 00 00 00 \n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("TLV type = 0x02\nTLV Length = 4\nTLV Content = 00 00 00 00 \n"
                       "TLV type = 0x10\nTLV Length = 1\nTLV Content = 01 \n"),
            std::string::npos)
      << r.out;
}

// Compared in full, so each character, spelling included, has to match what the program prints.
const char* const kUsage =
    "Usage : Send specified command to device\n\tCommand: nasprobe\n\t\t-i : interface (like /dev/qcqmi0)\n"
    "\t\t-D : Dump packet\n\t\t-o : output file\n\t\t-m : commande set\n"
    "\t\t\t1 : qmi_nas_get_cell_location_info\n\t\t\t2 : qmi_nas_get_serving_system\n"
    "\t\t\t3 : qmi_nas_get_lte_cphy_ca_info\n";

// No modem is started, so no device node is there to open. The case "-i /dev/qcqmi0" without -m
// expects no open error, which shows that the missing command set is noticed before the device is
// opened.
TEST(NasprobeCommandLine, UsageErrorsEndWith255AfterTheUsageText) {
  // One more than kPathMax: 63 characters and the terminator fill a 64-byte buffer.
  const std::string long_path = "/tmp/" + std::string(59, 'a');  // 64 characters
  struct Case {
    std::string args;
    std::string first;  // what comes before the usage text
    std::string why;    // the usage mistake's line on standard error after it ("" for a device error)
  };
  const Case cases[] = {
      {"-i '' -m 2", "Invalid Device Node\n", "-i wants a device path, not ''"},
      {"-o '' -m 2", "Invalid File path\n", "-o wants a file path, not ''"},
      {"-i /dev/qcqmi0", "", "no command set given (-m 1, 2 or 3)"},
      {"", "", "no command set given (-m 1, 2 or 3)"},
      // A number that is no set is named at once (standard error comes before the usage text here).
      {"-m x", "", "-m wants a command set (1, 2 or 3), not 'x'"},
      {"-x -m 2", "Not suppot option -x\n", "unknown option '-x'"},
      {"-m 2 -i /dev/no-such-node", "Open QMI Device [/dev/no-such-node] Error\n", ""},
      {"-m 2", "Open QMI Device [/dev/qcqmi0] Error\n", ""},
      {"-m 2 -i " + long_path, "Device path too long (at most 63 characters): " + long_path + "\n",
       "-i: a path longer than 63 characters: " + long_path},
      {"-m 2 -o " + long_path,
       "Output file [" + long_path + "]\nReport path too long (at most 63 characters): " + long_path + "\n",
       "-o: a path longer than 63 characters: " + long_path},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    ProbeRun r = nasprobe(c.args);
    EXPECT_EQ(r.status, 255);
    // A device error is no usage mistake and has no such line, so its output ends with the usage
    // text.
    const std::string line = c.why.empty() ? "" : "nasprobe: " + c.why + "; see nasprobe --help\n";
    if (c.args == "-m x")
      EXPECT_EQ(r.out, line + kUsage);
    else
      EXPECT_EQ(r.out, c.first + kUsage + line);
  }
  // All these runs end before the report is opened; an opened report would exist, even if empty.
  EXPECT_FALSE(fs::exists(kReport)) << "no report without a run";
}

}  // namespace
