// The family scenario files: each model in each state answers as that state means, on the profile of its
// family (the simulator refuses a file it cannot read, so each one is checked by being played).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <ostream>
#include <string>

#include "routerbox/modemsim.h"

namespace {

using Clock = std::chrono::steady_clock;

// Sends one command on the modem's port and returns what came back up to its result code.
std::string ask(const std::string &port, const std::string &cmd) {
  int fd = open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return "<no port>";
  struct termios t {};
  if (tcgetattr(fd, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
  }
  tcflush(fd, TCIFLUSH);
  const std::string line = cmd + "\r";
  if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    close(fd);
    return "<write failed>";
  }
  std::string got;
  const auto end = Clock::now() + std::chrono::seconds(3);
  while (Clock::now() < end) {
    struct pollfd p {
      fd, POLLIN, 0
    };
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[512];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) got.append(buf, static_cast<size_t>(n));
    if (got.find("\r\nOK\r\n") != std::string::npos || got.find("ERROR") != std::string::npos) break;
  }
  close(fd);
  return got;
}

struct Model {
  const char *name;     // file prefix
  const char *profile;  // USB identity of the family
  const char *model;    // AT+CGMM answer
  const char *oper;     // network it is served by (its NAME.inc)
  const char *imsi;     // its SIM's, beginning with the network's MCC and MNC
  int lte_csq;          // the network's signal on LTE and on WCDMA
  int wcdma_csq;
};

void PrintTo(const Model &m, std::ostream *os) { *os << m.name; }

// Each modem on an operator of its market, with the signal of that network (a weak rural cell, a strong
// city one ...), as its NAME.inc and NAME_wcdma.scn say.
const Model kModels[] = {
    {"EC25-E", "2C7C:0125", "EC25", "Vodafone.de", "26202", 14, 12},
    {"EC25-AU", "2C7C:0125", "EC25", "Telstra", "50501", 26, 20},
    {"EC25-J", "2C7C:0125", "EC25", "NTT DOCOMO", "44010", 22, 16},
    {"EC25-G", "2C7C:0125", "EG25", "T-Mobile", "310260", 9, 11},
    {"SIM8200", "2C7C:0125", "SIMCOM_SIM8200EA-M2", "Telia", "24001", 28, 19},
    {"EP06-E", "2C7C:0306", "EP06", "Orange F", "20801", 21, 15},
    {"MC7455", "1199:9071", "MC7455", "AT&T", "310410", 19, 13},
    {"MC7430", "1199:9071", "MC7430", "Optus", "50502", 12, 10},
    {"EM7565", "1199:9091", "EM7565", "Vodafone UK", "23415", 23, 17},
};

class Scenarios : public ::testing::TestWithParam<Model> {
 protected:
  std::string file(const char *state) const {
    return std::string(CELLROUTER_SCENARIOS) + "/" + GetParam().name + "_" + state + ".scn";
  }
};

TEST_P(Scenarios, EachStateAnswersAsNamed) {
  const Model &m = GetParam();
  const std::string quoted = std::string("\"") + m.oper + "\"";
  {
    routerbox::ModemSim sim{m.profile, file("lte")};
    EXPECT_NE(ask(sim.at_port(), "AT+CGMM").find(std::string("\r\n") + m.model + "\r\n"), std::string::npos);
    EXPECT_NE(ask(sim.at_port(), "AT+CPIN?").find("+CPIN: READY"), std::string::npos);
    EXPECT_NE(ask(sim.at_port(), "AT+COPS?").find(quoted + ",7"), std::string::npos);
    EXPECT_NE(ask(sim.at_port(), "AT+CSQ").find("+CSQ: " + std::to_string(m.lte_csq) + ",99"),
              std::string::npos);
    EXPECT_NE(ask(sim.at_port(), "AT+CIMI").find(std::string("\r\n") + m.imsi), std::string::npos);
    // The network's numeric form is the same PLMN.
    ask(sim.at_port(), "AT+COPS=3,2");
    EXPECT_NE(ask(sim.at_port(), "AT+COPS?").find(std::string("\"") + m.imsi + "\",7"), std::string::npos);
  }
  {
    routerbox::ModemSim sim{m.profile, file("wcdma")};
    EXPECT_NE(ask(sim.at_port(), "AT+COPS?").find(quoted + ",2"), std::string::npos);
    EXPECT_NE(ask(sim.at_port(), "AT+CSQ").find("+CSQ: " + std::to_string(m.wcdma_csq) + ",99"),
              std::string::npos);
  }
  {
    routerbox::ModemSim sim{m.profile, file("noreg")};
    EXPECT_NE(ask(sim.at_port(), "AT+CPIN?").find("+CPIN: READY"), std::string::npos);
    EXPECT_EQ(ask(sim.at_port(), "AT+COPS?").find('"'), std::string::npos);
    EXPECT_NE(ask(sim.at_port(), "AT+CSQ").find("+CSQ: 99,99"), std::string::npos);
  }
  {
    routerbox::ModemSim sim{m.profile, file("nosim")};
    EXPECT_NE(ask(sim.at_port(), "AT+CPIN?").find("+CME ERROR: SIM not inserted"), std::string::npos);
  }
  {
    routerbox::ModemSim sim{m.profile, file("pin")};
    EXPECT_NE(ask(sim.at_port(), "AT+CPIN?").find("+CPIN: SIM PIN"), std::string::npos);
    EXPECT_NE(ask(sim.at_port(), "AT+CPIN=\"1234\"").find("\r\nOK\r\n"), std::string::npos);
    EXPECT_NE(ask(sim.at_port(), "AT+COPS?").find(quoted + ",7"), std::string::npos);
  }
  {
    routerbox::ModemSim sim{m.profile, file("puk")};
    EXPECT_NE(ask(sim.at_port(), "AT+CPIN?").find("+CPIN: SIM PUK"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Models, Scenarios, ::testing::ValuesIn(kModels),
                         [](const ::testing::TestParamInfo<Model> &i) {
                           std::string n = i.param.name;
                           for (char &c : n)
                             if (c == '-') c = '_';
                           return n;
                         });

}  // namespace
