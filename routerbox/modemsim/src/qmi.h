// The simulated modem's QMI side: the control service (client ids), NAS answers read from a QMI
// scenario, error / late / silent / wrong-id answers, and WDS packet-service-status indications on
// scenario events. Pure logic: bytes in, timed messages out; the node that carries them is qminode.h.
// The QMI scenario format is described in routerbox/scenarios/README.md.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scenario.h"

namespace modemsim {

// One TLV of an answer.
struct QmiTlv {
  uint8_t type = 0;
  std::string value;
};

// How the modem answers one NAS message.
struct QmiRule {
  uint16_t message = 0;
  uint16_t result = 0;  // TLV 0x02
  uint16_t error = 0;
  bool result_tlv = true;    // false: the answer carries no TLV 0x02
  std::vector<QmiTlv> tlvs;  // after TLV 0x02, in this order
  Duration delay{0};
  bool silent = false;        // no answer at all
  bool other_client = false;  // answered for another client id
  bool other_txn = false;     // answered with another transaction id
  int times = -1;             // uses left; -1 = unlimited
};

// A WDS packet-service-status indication (message 0x0022, TLV 0x01 = status, reconfiguration).
struct QmiEvent {
  enum class When { start, at, every };
  When when = When::at;
  Duration time{0};
  uint8_t status = 1;
  uint8_t reconfig = 0;
};

struct QmiScenario {
  bool ctl_silent = false;  // the control service never answers
  Duration ctl_delay{0};
  std::vector<QmiRule> rules;  // first match with uses left wins
  std::vector<QmiEvent> events;
};

// Reads a QMI scenario file on top of `base` (its rules are tried first; `clear` drops what came
// before). Throws ScenarioError naming file and line.
void load_qmi_scenario(const std::string& path, QmiScenario& base);
void load_qmi_scenario_text(std::string_view text, std::string_view name, QmiScenario& base);

// "wds-status STATUS [RECONFIG]": the event of a control line or scenario; nullopt when malformed.
std::optional<QmiEvent> parse_qmi_event(std::string_view words);

struct QmiEmission {
  Duration after{0};
  std::string bytes;  // one whole QMUX message
};

class QmiEngine {
 public:
  explicit QmiEngine(QmiScenario scenario);

  // Bytes written to the node (any split); the answers they cause, each a whole message.
  void feed(std::string_view bytes, std::vector<QmiEmission>& out);
  // The indication of an event, to every holder of a WDS client id (the broadcast id without one).
  std::string indication(const QmiEvent& e) const;
  // Requests seen so far, one line each ("ctl 0x0022 txn 1", "nas 0x0024 client 1 txn 1").
  const std::vector<std::string>& requests() const { return requests_; }
  // Client ids held per service.
  std::vector<uint8_t> held(uint8_t service) const;
  const QmiScenario& scenario() const { return sc_; }

 private:
  void take(std::string_view msg, std::vector<QmiEmission>& out);
  void control(std::string_view msg, std::vector<QmiEmission>& out);
  void service(std::string_view msg, std::vector<QmiEmission>& out);

  QmiScenario sc_;
  std::string pending_;
  // held_[service][id]: the client id is allocated.
  std::array<std::array<bool, 256>, 256> held_{};
  std::vector<std::string> requests_;
};

// Builders of QMUX messages (little-endian), for the engine and for tests.
std::string qmux(uint8_t flags, uint8_t service, uint8_t client, uint8_t sdu_flags, uint16_t txn,
                 uint16_t message, const std::vector<QmiTlv>& tlvs);
QmiTlv result_tlv(uint16_t result, uint16_t error);

}  // namespace modemsim
