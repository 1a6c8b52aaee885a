// The set-up lists and the SIM check against a simulated modem in a router box: the library's AT
// reader captures what the modem says, and the simulator's command log shows what was sent.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "modemkit/bandinfo.h"
#include "routerbox/box.h"
#include "routerbox/modemsim.h"
#include "host_records.h"
#include "testsupport/threads.h"
#include "testsupport/trace.h"

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

const std::string kData = MODEMKIT_TEST_DATA;
const std::string kCpms = "AT+CPMS=\"SM\",\"SM\",\"SM\"";

// The host's side of one simulated modem: its records and the AT reader thread on its ports.
class SimHost {
 public:
  explicit SimHost(routerbox::ModemSim& sim, uint16_t vendor, uint16_t product)
      : sim_(sim), host_(vendor, product) {
    modemkit_test::HostRecords::put(host_.node.at_port, sim.at_port());
    ::mkdir("/tmp/Cellular", 0755);
    __atomic_store_n(&thread_stop, 0u, __ATOMIC_SEQ_CST);
    started_ = pthread_create(&reader_, nullptr, atcmd_read, &host_.dev) == 0;
    // Ready once the reader has created its capture log and made its start-up pause.
    for (int i = 0; started_ && i < 500 && !fs::exists("/tmp/Cellular/atcmd.log"); ++i) usleep(2000);
    usleep(250000);
  }

  ~SimHost() {
    if (!started_) return;
    // The reader looks at the flag after its next port event: make the modem say something.
    auto poke = [this] {
      char out[64] = {};
      static constexpr char kAt[] = "AT\r";
      ATcmd(host_.node.at_port, kAt, sizeof kAt, out, sizeof out, 1, 2);
    };
    if (testsupport::stop_reader(reader_, &thread_stop, poke, 100, std::chrono::seconds(1))) return;
    std::fprintf(stderr, "the AT reader did not stop\n");
    std::abort();
  }

  SimHost(const SimHost&) = delete;
  SimHost& operator=(const SimHost&) = delete;

  bool started() const { return started_; }
  usb_device* device() { return &host_.dev; }

 private:
  routerbox::ModemSim& sim_;
  modemkit_test::HostRecords host_;
  pthread_t reader_{};
  bool started_ = false;
};

// Commands bandinfo ran through the command runner (trace lines "... bandinfo:function:line: cmd").
Strings bandinfo_commands() { return testsupport::traced_calls(routerbox::kTracePath, "bandinfo"); }

void new_second() { std::this_thread::sleep_for(std::chrono::milliseconds(1050)); }

TEST(BoxedSetUp, InitialUrcResendsOnlyTheCommandsThatFailed) {
  routerbox::ModemSim sim{"2C7C:0125", kData + "/bandinfo_setup_retry.scn"};
  SimHost host(sim, 0x2C7C, 0x0125);
  ASSERT_TRUE(host.started());
  sim.clear_commands();

  EXPECT_EQ(initial_urc(host.device(), 0), 2);
  EXPECT_EQ(sim.commands(), (Strings{"ATE1", kCpms, "AT+CNMI=2,1"}));

  new_second();  // the first round's answers carry an earlier time stamp than the second round's sends
  sim.clear_commands();
  EXPECT_EQ(initial_urc(host.device(), 0), 0);
  EXPECT_EQ(sim.commands(), (Strings{kCpms, "AT+CNMI=2,1"}));

  sim.clear_commands();
  EXPECT_EQ(initial_urc(host.device(), 0), 0);
  EXPECT_TRUE(sim.commands().empty());

  Strings want;
  for (int i = 0; i < 3; ++i) {
    want.push_back("check_sms_directory_exist: rm -rf /var/sms_0");
    want.push_back("check_sms_directory_exist: mkdir /var/sms_0");
  }
  EXPECT_EQ(bandinfo_commands(), want);
  EXPECT_STREQ(sms_dir_path, "/var/sms_0");
  EXPECT_TRUE(fs::is_directory("/var/sms_0"));
}

TEST(BoxedSetUp, InitialUrcType2RegistersForReports) {
  routerbox::ModemSim sim{"2C7C:0306"};
  SimHost host(sim, 0x2C7C, 0x0306);
  ASSERT_TRUE(host.started());
  sim.clear_commands();
  // AT*QIND is not a Quectel command: the EP06 answers ERROR and that item alone stays undone.
  const int left = initial_urc(host.device(), 2);
  EXPECT_EQ(sim.commands(), (Strings{"ATE1", kCpms, "AT+CNMI=2,1", "AT+CREG=1", "AT+CGREG=1", "AT*QIND=1"}));
  EXPECT_EQ(left, 1);
}

struct SimCase {
  const char* name;
  const char* scenario;  // "" = the profile's own (SIM ready)
  int result;
};

void PrintTo(const SimCase& c, std::ostream* os) { *os << c.name; }

class BoxedSimCheck : public ::testing::TestWithParam<SimCase> {};

TEST_P(BoxedSimCheck, ClassifiesTheModemsAnswer) {
  const SimCase c = GetParam();
  routerbox::ModemSim sim{"2C7C:0306", *c.scenario ? kData + "/" + c.scenario : std::string()};
  SimHost host(sim, 0x2C7C, 0x0306);
  ASSERT_TRUE(host.started());
  sim.clear_commands();
  EXPECT_EQ(sim_checking(nullptr, host.device()), c.result);
  const Strings sent = sim.commands();
  ASSERT_FALSE(sent.empty());
  for (const auto& s : sent) EXPECT_EQ(s, "AT+CPIN?");
  // Ready, PIN and PUK are one answer each; a missing SIM errors eleven times before the check gives up.
  EXPECT_EQ(sent.size(), c.result == -1 ? 11u : 1u);
}

INSTANTIATE_TEST_SUITE_P(States, BoxedSimCheck,
                         ::testing::Values(SimCase{"ready", "", 1}, SimCase{"pin", "bandinfo_sim_pin.scn", 0},
                                           SimCase{"puk", "bandinfo_sim_puk.scn", -3},
                                           SimCase{"absent", "bandinfo_sim_absent.scn", -1}),
                         [](const ::testing::TestParamInfo<SimCase>& p) {
                           return std::string(p.param.name);
                         });

}  // namespace
