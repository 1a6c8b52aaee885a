// The modemsim program in a box, seen the way the cellular library sees a modem: sysfs files and
// directories, ttyUSB ports that answer, and the command log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "routerbox/modemsim.h"

namespace {

using namespace std::chrono_literals;
using routerbox::ModemSim;
using Clock = std::chrono::steady_clock;

std::string slurp(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Names in a directory that begin with `prefix`.
std::vector<std::string> entries(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::string(e->d_name).rfind(prefix, 0) == 0) out.push_back(e->d_name);
    ::closedir(d);
  }
  return out;
}

std::string scenario_file(const std::string& name, const std::string& text) {
  std::string path = "/tmp/" + name + ".scn";
  std::ofstream(path) << text;
  return path;
}

// A port opened like a test or the library's sender would.
class Port {
 public:
  explicit Port(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {}
  ~Port() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  void send(std::string_view bytes) const {
    ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  // Reads until `until` is in what was read or `limit` passes; each read that returned data counts.
  std::string read_until(std::string_view until, std::chrono::milliseconds limit,
                         int* reads = nullptr) const {
    std::string got;
    auto end = Clock::now() + limit;
    while (Clock::now() < end && (until.empty() || got.find(until) == std::string::npos)) {
      pollfd p{fd_, POLLIN, 0};
      int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
      if (::poll(&p, 1, std::max(left, 0)) <= 0) continue;
      char buf[8192];
      ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n > 0) {
        got.append(buf, size_t(n));
        if (reads) ++*reads;
      }
    }
    return got;
  }

 private:
  int fd_;
};

struct Iface {
  unsigned number;
  const char* node;  // ttyUSBn, or the network interface
  const char* driver;
};

struct ProfileCase {
  const char* profile;
  const char* id_vendor;  // the file's text
  const char* id_product;
  std::vector<Iface> ifaces;
  const char* at_port;
  bool echoes;
};

void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.profile; }

// Interface rows of the four plug-ins (interface, driver, role) and the layouts of the other modules;
// ttyUSB numbers follow the interface order, the QMI interface carries usbnet0 and cdc-wdm0.
const ProfileCase kProfiles[] = {
    {"2C7C:0125",
     "2c7c\n",
     "0125\n",
     {{0, "ttyUSB0", "option"},
      {1, "ttyUSB1", "option"},
      {2, "ttyUSB2", "option"},
      {3, "ttyUSB3", "option"},
      {4, "usbnet0", "qmi_wwan"}},
     "/dev/ttyUSB2",
     true},
    {"2C7C:0306",
     "2c7c\n",
     "0306\n",
     {{0, "ttyUSB0", "option"},
      {1, "ttyUSB1", "option"},
      {2, "ttyUSB2", "option"},
      {3, "ttyUSB3", "option"},
      {4, "usbnet0", "qmi_wwan"}},
     "/dev/ttyUSB2",
     true},
    {"1199:9071",
     "1199\n",
     "9071\n",
     {{0, "ttyUSB0", "option"},
      {1, "ttyUSB1", "option"},
      {2, "ttyUSB2", "option"},
      {3, "ttyUSB3", "option"},
      {8, "usbnet0", "qmi_wwan"}},
     "/dev/ttyUSB3",
     true},
    {"1199:9091",
     "1199\n",
     "9091\n",
     {{0, "ttyUSB0", "option"},
      {2, "ttyUSB1", "option"},
      {3, "ttyUSB2", "option"},
      {8, "usbnet0", "qmi_wwan"}},
     "/dev/ttyUSB2",
     true},
    {"19D2:1432",
     "19d2\n",
     "1432\n",
     {{0, "ttyUSB0", "option"},
      {1, "ttyUSB1", "option"},
      {2, "ttyUSB2", "option"},
      {4, "usbnet0", "qmi_wwan"}},
     "/dev/ttyUSB2",
     false},
    {"19D2:0396",
     "19d2\n",
     "0396\n",
     {{0, "ttyUSB0", "option"},
      {1, "ttyUSB1", "option"},
      {2, "ttyUSB2", "option"},
      {4, "usbnet0", "qmi_wwan"}},
     "/dev/ttyUSB2",
     false},
    {"2C7C:0700",
     "2c7c\n",
     "0700\n",
     {{0, "ttyUSB0", "option"}, {1, "ttyUSB1", "option"}, {2, "ttyUSB2", "option"}, {3, "ttyUSB3", "option"}},
     "/dev/ttyUSB2",
     true},
    {"05C6:9003",
     "05c6\n",
     "9003\n",
     {{0, "ttyUSB0", "option"},
      {1, "ttyUSB1", "option"},
      {2, "ttyUSB2", "option"},
      {3, "ttyUSB3", "option"},
      {4, "usbnet0", "qmi_wwan"}},
     "/dev/ttyUSB2",
     true},
};

class ProfileTree : public testing::TestWithParam<ProfileCase> {};

TEST_P(ProfileTree, SysfsLooksLikeTheModem) {
  const ProfileCase& c = GetParam();
  ModemSim sim{c.profile};
  const std::string dev = "/sys/bus/usb/devices/1-1";
  EXPECT_EQ(slurp(dev + "/idVendor"), c.id_vendor);
  EXPECT_EQ(slurp(dev + "/idProduct"), c.id_product);
  EXPECT_EQ(slurp(dev + "/bConfigurationValue"), "1\n");
  EXPECT_EQ(slurp(dev + "/bNumConfigurations"), "1\n");
  EXPECT_EQ(slurp(dev + "/busnum"), "1\n");
  EXPECT_EQ(slurp(dev + "/devnum"), "2\n");
  // Read the way discovery reads them.
  short num_if = 0, speed = 0;
  unsigned short bcd = 0, cls = 0;
  EXPECT_EQ(std::sscanf(slurp(dev + "/bNumInterfaces").c_str(), "%hd", &num_if), 1);
  EXPECT_EQ(num_if, short(c.ifaces.size()));
  EXPECT_EQ(std::sscanf(slurp(dev + "/speed").c_str(), "%hd", &speed), 1);
  EXPECT_GE(speed, 480);
  EXPECT_EQ(std::sscanf(slurp(dev + "/bcdDevice").c_str(), "%04hX", &bcd), 1);
  EXPECT_EQ(std::sscanf(slurp(dev + "/bDeviceClass").c_str(), "%02hX", &cls), 1);

  for (const Iface& i : c.ifaces) {
    SCOPED_TRACE(i.number);
    const std::string ifdir = dev + "/1-1:1." + std::to_string(i.number);
    ASSERT_TRUE(exists(ifdir));
    if (std::string(i.driver) == "option") {
      EXPECT_THAT(entries(ifdir, "ttyUSB"), testing::ElementsAre(i.node));
      EXPECT_TRUE(exists(std::string("/dev/") + i.node));
      Port p(std::string("/dev/") + i.node);
      ASSERT_TRUE(p.ok());
      EXPECT_TRUE(::isatty(p.fd()));
    } else {
      EXPECT_THAT(entries(ifdir + "/net", "usbnet"), testing::ElementsAre(i.node));
      EXPECT_THAT(entries(ifdir + "/usbmisc", "cdc-wdm"), testing::ElementsAre("cdc-wdm0"));
    }
    EXPECT_TRUE(
        exists("/sys/bus/usb/drivers/" + std::string(i.driver) + "/1-1:1." + std::to_string(i.number)));
  }
  // How the library tells that a driver serves an interface.
  EXPECT_EQ(std::system("ls /sys/bus/usb/drivers/option | grep : >/dev/null"), 0);
  EXPECT_EQ(sim.at_port(), c.at_port);

  Port at(c.at_port);
  at.send(std::string("ATE1\r\0", 6));
  EXPECT_EQ(at.read_until("OK\r\n", 2s), c.echoes ? "ATE1\r\r\nOK\r\n" : "\r\nOK\r\n");
  EXPECT_THAT(sim.commands(), testing::ElementsAre("ATE1"));
}

INSTANTIATE_TEST_SUITE_P(Profiles, ProfileTree, testing::ValuesIn(kProfiles),
                         [](const testing::TestParamInfo<ProfileCase>& i) {
                           std::string n = i.param.profile;
                           n.erase(n.find(':'), 1);
                           return "id" + n;
                         });

TEST(ModemSimPort, SplitAnswerArrivesInSeveralReads) {
  ModemSim sim{"2C7C:0125", scenario_file("split",
                                          "answer AT+SPLIT\n split 4 100ms\n reply 0123456789\n"
                                          " reply OK\nend\n")};
  Port at(sim.at_port());
  auto t0 = Clock::now();
  at.send(std::string("AT+SPLIT\r\0", 10));
  int reads = 0;
  std::string got = at.read_until("OK\r\n", 3s, &reads);
  EXPECT_EQ(got, "AT+SPLIT\r\r\n0123456789\r\n\r\nOK\r\n");
  // Three gaps of 100 ms between the pieces: the answer cannot come in one read, and not sooner.
  // (A reader held up by a busy machine may take two pieces in one read, so no exact count.)
  EXPECT_GE(reads, 2);
  EXPECT_GE(Clock::now() - t0, 290ms);
}

TEST(ModemSimPort, CanonicalReaderSeesOneLinePerRead) {
  ModemSim sim{"2C7C:0125"};
  Port reader(sim.at_port());
  // The AT reader's settings: canonical input, no echo, no translation.
  termios t{};
  ASSERT_EQ(tcgetattr(reader.fd(), &t), 0);
  t.c_iflag = IGNPAR;
  t.c_oflag = 0;
  t.c_cflag = B230400 | CS8 | CREAD | CLOCAL | CRTSCTS;
  t.c_lflag = ICANON;
  ASSERT_EQ(tcsetattr(reader.fd(), TCSANOW, &t), 0);
  {
    // The sender opens, writes and closes; the reader keeps the port.
    Port sender(sim.at_port());
    sender.send(std::string("AT+CGMM\r\0", 9));
  }
  std::vector<std::string> lines;
  auto end = Clock::now() + 2s;
  while (Clock::now() < end && (lines.empty() || lines.back() != "OK\r\n")) {
    std::string l = reader.read_until("\n", 500ms);
    if (!l.empty()) lines.push_back(l);
  }
  EXPECT_THAT(lines, testing::ElementsAre("AT+CGMM\r\r\n", "EC25\r\n", "\r\n", "OK\r\n"));
}

TEST(ModemSimPort, PinFlowAndMaskedLog) {
  ModemSim sim{"2C7C:0125", scenario_file("pin", "echo off\nsim pin\npin 4321\n")};
  Port at(sim.at_port());
  struct Step {
    const char* cmd;
    const char* answer;
    const char* until;
  } steps[] = {
      {"AT+CPIN?\r", "\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n", "OK\r\n"},
      {"AT+CPIN=\"1111\"\r", "\r\n+CME ERROR: incorrect password\r\n", "password\r\n"},
      {"AT+CPIN=\"4321\"\r", "\r\nOK\r\n", "OK\r\n"},
      {"AT+CPIN?\r", "\r\n+CPIN: READY\r\n\r\nOK\r\n", "OK\r\n"},
  };
  for (const Step& s : steps) {
    at.send(std::string(s.cmd) + '\0');
    EXPECT_EQ(at.read_until(s.until, 2s), s.answer) << s.cmd;
  }
  EXPECT_THAT(sim.commands(),
              testing::ElementsAre("AT+CPIN?", "AT+CPIN=\"****\"", "AT+CPIN=\"****\"", "AT+CPIN?"));
  std::string log = slurp(sim.log_path());
  EXPECT_EQ(log.find("4321"), std::string::npos);
  EXPECT_EQ(log.find("1111"), std::string::npos);
  EXPECT_EQ(sim.log_path(), "/var/log/modemsim.log");
  sim.clear_commands();
  at.send("AT\r");
  EXPECT_EQ(at.read_until("OK\r\n", 2s), "\r\nOK\r\n");
  EXPECT_THAT(sim.commands(), testing::ElementsAre("AT"));
}

TEST(ModemSimPort, NoEchoFromVendor19D2) {
  ModemSim sim{"19D2:1432"};
  Port at(sim.at_port());
  at.send(std::string("ATE1\r\0AT+CGMM\r\0", 16));
  std::string got = at.read_until("ME3630\r\n\r\nOK\r\n", 2s);
  EXPECT_EQ(got.find("ATE1"), std::string::npos);
  EXPECT_EQ(got.find("AT+CGMM"), std::string::npos);
  EXPECT_EQ(got, "\r\nOK\r\n\r\nME3630\r\n\r\nOK\r\n");
}

TEST(ModemSimPort, DelaysSilenceAndUnsolicitedLines) {
  ModemSim sim{"2C7C:0125", scenario_file("timing",
                                          "echo off\n"
                                          "answer AT+SLOW\n delay 400ms\n reply OK\nend\n"
                                          "noanswer AT+DEAD\n"
                                          "urc every 150ms +CSQ: 20,99\n")};
  const std::string urc = "\r\n+CSQ: 20,99\r\n";
  auto urcs_in = [&urc](const std::string& text) {
    size_t n = 0;
    for (size_t p = 0; (p = text.find(urc, p)) != std::string::npos; p += urc.size()) ++n;
    return n;
  };
  // Every wait is for the event itself, bounded generously: a loaded machine only makes things later.
  Port at(sim.at_port());
  at.send("AT+DEAD\r");
  EXPECT_TRUE(sim.wait_for_command("AT+DEAD", 10s));
  at.send("AT+SLOW\r");
  auto t0 = Clock::now();
  std::string got = at.read_until("\r\nOK\r\n", 10s);
  EXPECT_GE(Clock::now() - t0, 350ms);
  const size_t ok = got.find("\r\nOK\r\n");
  ASSERT_NE(ok, std::string::npos) << got;
  // Nothing but the periodic line came before the slow answer: the silent command had no echo, no answer.
  std::string rest = got.substr(0, ok);
  for (size_t at_pos; (at_pos = rest.find(urc)) != std::string::npos;) rest.erase(at_pos, urc.size());
  EXPECT_EQ(rest, "");
  // The periodic line goes on arriving by itself.
  const auto end = Clock::now() + 10s;
  while (urcs_in(got) < 2 && Clock::now() < end)
    got += at.read_until(urc, std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()));
  EXPECT_GE(urcs_in(got), 2u);
}

TEST(ModemSimPort, FloodArrivesWhole) {
  ModemSim sim{"2C7C:0125", scenario_file("flood",
                                          "echo off\nanswer AT+FLOOD\n flood 3000 +QIND: \"csq\",{n}\n"
                                          " reply OK\nend\n")};
  Port at(sim.at_port());
  at.send("AT+FLOOD\r");
  std::string got = at.read_until("\r\nOK\r\n", 10s);
  EXPECT_THAT(got, testing::StartsWith("\r\n+QIND: \"csq\",1\r\n\r\n+QIND: \"csq\",2\r\n"));
  EXPECT_THAT(got, testing::EndsWith("\r\n+QIND: \"csq\",3000\r\n\r\nOK\r\n"));
  size_t lines = 0;
  for (size_t p = 0; (p = got.find("+QIND:", p)) != std::string::npos; ++p) ++lines;
  EXPECT_EQ(lines, 3000u);
}

TEST(ModemSimBox, SecondModemGetsItsOwnNames) {
  ModemSim first{"2C7C:0125"};
  ModemSim second{"1199:9071"};
  EXPECT_EQ(first.device(), "1-1");
  EXPECT_EQ(second.device(), "1-2");
  EXPECT_EQ(second.at_port(), "/dev/ttyUSB7");  // its fourth serial port, after ttyUSB0-3 of the first
  EXPECT_EQ(second.net(), "usbnet1");
  EXPECT_EQ(slurp("/sys/bus/usb/devices/1-2/idProduct"), "9071\n");
  EXPECT_THAT(entries("/sys/bus/usb/devices/1-2/1-2:1.8/net", "usbnet"), testing::ElementsAre("usbnet1"));
  EXPECT_NE(first.log_path(), second.log_path());
  Port a(first.at_port()), b(second.at_port());
  a.send("AT+CGMM\r");
  b.send("AT+CGMM\r");
  EXPECT_EQ(a.read_until("OK\r\n", 2s), "AT+CGMM\r\r\nEC25\r\n\r\nOK\r\n");
  EXPECT_EQ(b.read_until("OK\r\n", 2s), "AT+CGMM\r\r\nMC7455\r\n\r\nOK\r\n");
  EXPECT_THAT(first.commands(), testing::ElementsAre("AT+CGMM"));
  EXPECT_THAT(second.commands(), testing::ElementsAre("AT+CGMM"));
}

TEST(ModemSimBox, StopUnplugsTheModem) {
  ModemSim sim{"2C7C:0125"};
  ASSERT_TRUE(exists("/sys/bus/usb/drivers/option/1-1:1.2"));
  sim.stop();
  for (const char* gone :
       {"/sys/bus/usb/devices/1-1", "/sys/bus/usb/devices/1-1:1.2", "/sys/bus/usb/drivers/option/1-1:1.2",
        "/sys/bus/usb/drivers/qmi_wwan/1-1:1.4", "/dev/ttyUSB2"})
    EXPECT_FALSE(exists(gone)) << gone;
  EXPECT_NE(std::system("ls /sys/bus/usb/drivers/option | grep : >/dev/null"), 0);
  // Plugged in again, it is the same modem.
  ModemSim again{"2C7C:0125"};
  EXPECT_EQ(again.device(), "1-1");
  EXPECT_EQ(again.at_port(), "/dev/ttyUSB2");
}

TEST(ModemSimBox, BadScenarioIsAClearFailure) {
  std::string bad = scenario_file("bad", "answer AT\n reply OK\n");  // no end
  try {
    ModemSim sim{"2C7C:0125", bad};
    ADD_FAILURE() << "started with a broken scenario";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), testing::HasSubstr("before it was ready"));
  }
  EXPECT_FALSE(exists("/sys/bus/usb/devices/1-1"));
}

}  // namespace

namespace {

TEST(ModemSimPort, NmeaOnTheGnssPort) {
  ModemSim sim{"2C7C:0125", scenario_file("nmea", "port gnss\nnmea every 100ms $GPGGA,,,,,,0,,,,,,,,\n")};
  EXPECT_EQ(sim.port("gnss"), "/dev/ttyUSB3");
  Port gnss(sim.port("gnss"));
  Port at(sim.at_port());
  // Exclusive-or after the '$': G^P^G^G^A = 0x56, the 14 commas cancel out, the '0' (0x30) gives 0x66.
  EXPECT_EQ(gnss.read_until("\r\n", 2s), "$GPGGA,,,,,,0,,,,,,,,*66\r\n");
  EXPECT_EQ(at.read_until("", 300ms), "");  // the AT port stays quiet
}

TEST(ModemSimBox, ControlLinesActAtOnce) {
  ModemSim sim{"2C7C:0125", scenario_file("quiet", "echo off\n")};
  Port at(sim.at_port());
  Port gnss(sim.port("gnss"));
  sim.urc("+CREG: 0");
  EXPECT_EQ(at.read_until("\r\n+CREG: 0\r\n", 2s), "\r\n+CREG: 0\r\n");
  sim.control("raw gnss $GPGGA,,,,,,0,,,,,,,,*66\\r\\n");
  EXPECT_EQ(gnss.read_until("*66\r\n", 2s), "$GPGGA,,,,,,0,,,,,,,,*66\r\n");
  sim.control("flood at 2 +QIND: {n}");
  EXPECT_EQ(at.read_until("+QIND: 2\r\n", 2s), "\r\n+QIND: 1\r\n\r\n+QIND: 2\r\n");
  sim.set("sim=absent");  // the card is pulled
  at.send("AT+CPIN?\r");
  EXPECT_EQ(at.read_until("inserted\r\n", 2s), "\r\n+CME ERROR: SIM not inserted\r\n");
  sim.set("echo=on");
  at.send("AT\r");
  EXPECT_EQ(at.read_until("OK\r\n", 2s), "AT\r\r\nOK\r\n");
  for (const char* bad : {"set colour=red", "urc nowhere X", "jump", "urc at"})
    EXPECT_THROW(sim.control(bad), std::runtime_error) << bad;
  EXPECT_THAT(sim.commands(), testing::ElementsAre("AT+CPIN?", "AT"));  // control lines are not commands
}

bool wait_for(const std::function<bool()>& cond, std::chrono::milliseconds limit) {
  for (auto end = Clock::now() + limit; Clock::now() < end; std::this_thread::sleep_for(10ms))
    if (cond()) return true;
  return cond();
}

TEST(ModemSimBox, ResetLeavesTheBusAndComesBackFresh) {
  ModemSim sim{"2C7C:0125", scenario_file("reset", "echo off\nsim pin\npin 1234\nstate reboot=500ms\n")};
  {
    Port reader(sim.at_port());  // a reader that keeps the port, as the AT reader does
    Port at(sim.at_port());
    at.send("AT+CPIN=\"1234\"\r");
    EXPECT_EQ(at.read_until("OK\r\n", 2s), "\r\nOK\r\n");
    at.send("AT+CFUN=1,1\r");
    EXPECT_EQ(at.read_until("OK\r\n", 2s), "\r\nOK\r\n");
    // The port hangs up under its readers and the modem leaves sysfs and /dev.
    pollfd p{reader.fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 2000), 1);
    EXPECT_TRUE(p.revents & (POLLHUP | POLLERR)) << p.revents;
    EXPECT_TRUE(wait_for([] { return !exists("/dev/ttyUSB2") && !exists("/sys/bus/usb/devices/1-1"); }, 2s));
  }
  // Back after the reboot time, with the state it started with: the PIN is wanted again.
  ASSERT_TRUE(
      wait_for([] { return exists("/dev/ttyUSB2") && exists("/sys/bus/usb/devices/1-1/idVendor"); }, 3s));
  EXPECT_TRUE(exists("/sys/bus/usb/drivers/option/1-1:1.2"));
  Port at(sim.at_port());
  ASSERT_TRUE(at.ok());
  at.send("AT+CPIN?\r");
  EXPECT_EQ(at.read_until("OK\r\n", 2s), "\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n");
  EXPECT_THAT(sim.commands(), testing::ElementsAre("AT+CPIN=\"****\"", "AT+CFUN=1,1", "AT+CPIN?"));
  sim.set("reset=200ms");  // the control channel can do the same
  EXPECT_TRUE(wait_for([] { return !exists("/dev/ttyUSB2"); }, 2s));
  EXPECT_TRUE(wait_for([] { return exists("/dev/ttyUSB2"); }, 2s));
}

TEST(ModemSimBox, KeepsNoDescriptorOfTheTest) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);  // without close-on-exec, as a test's own pipe may be
  ModemSim sim{"2C7C:0125"};
  ::close(p[1]);
  pollfd r{p[0], POLLIN, 0};
  ASSERT_EQ(::poll(&r, 1, 1000), 1);  // end of file at once: the simulator has no copy of the write end
  char c;
  EXPECT_EQ(::read(p[0], &c, 1), 0);
  ::close(p[0]);
}

TEST(ModemSimBox, NamedScenarioLayersOnTheDefault) {
  ModemSim sim{"EC25", "pin-locked"};
  Port at(sim.at_port());
  at.send("AT+CPIN?\r");
  EXPECT_EQ(at.read_until("OK\r\n", 2s), "AT+CPIN?\r\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n");
  at.send("AT+CGMM\r");  // still the profile's own answers
  EXPECT_EQ(at.read_until("OK\r\n", 2s), "AT+CGMM\r\r\nEC25\r\n\r\nOK\r\n");
}

}  // namespace
