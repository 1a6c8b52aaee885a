// The simulated modem's QMI side without a node: client ids, NAS answers from QMI scenarios, the ways
// an answer can go wrong, indications, and the QMI scenario format.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qmi.h"

namespace modemsim {
namespace {

using namespace std::chrono_literals;

// Loads into a fresh scenario, so nothing carries over between calls. The name "test.qmi" only
// serves to label errors, which the last check of EventsLayeringAndErrors looks for.
QmiScenario parse(std::string_view text) {
  QmiScenario s;
  load_qmi_scenario_text(text, "test.qmi", s);
  return s;
}

// Built one byte at a time, so zero bytes inside a message are kept; a C string would end at the
// first one.
std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += static_cast<char>(c);
  return s;
}

// The length byte 0x0f counts all that follows the leading 0x01: 16 bytes in all, less one. The
// inner length 4 covers the single TLV 01 01 00 service. A control request has a one-byte
// transaction number.
std::string get_client(uint8_t txn, uint8_t service) {
  return bytes(
      {0x01, 0x0f, 0x00, 0x00, 0x00, 0x00, 0x00, txn, 0x22, 0x00, 0x04, 0x00, 0x01, 0x01, 0x00, service});
}
// One byte longer than get_client because the TLV holds service and client id, so both lengths
// grow by one: 0x10 and 5.
std::string release_client(uint8_t txn, uint8_t service, uint8_t client) {
  return bytes({0x01, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, txn, 0x23, 0x00, 0x05, 0x00, 0x01, 0x02, 0x00,
                service, client});
}
// Service requests carry a two-byte transaction number, low byte first: 0x0102 goes out as 02 01.
// Their TLVs therefore start at offset 13, against 12 in control messages.
std::string nas(uint8_t client, uint16_t txn, uint16_t msg) {
  return bytes(
      {0x01, 0x0c, 0x00, 0x00, 0x03, client, 0x00, txn & 0xff, txn >> 8, msg & 0xff, msg >> 8, 0, 0});
}

// The answer to one request; "" when none.
std::string ask(QmiEngine& e, const std::string& req, Duration* after = nullptr) {
  std::vector<QmiEmission> out;
  e.feed(req, out);
  if (out.empty()) return {};
  // Left untouched when there is no answer, so the caller's starting value stays.
  if (after != nullptr) *after = out[0].after;
  return out[0].bytes;
}

TEST(QmiEngine, ClientIdsAreDistinctWhileHeldAndFreedOnRelease) {
  QmiEngine e{QmiScenario{}};
  // 01 LL 80 00 00 | 01 txn 22 00 | TLVs: result 0 0, then 0x01 = service, id
  EXPECT_EQ(ask(e, get_client(1, 3)),
            bytes({0x01, 0x17, 0x00, 0x80, 0x00, 0x00, 0x01, 0x01, 0x22, 0x00, 0x0c, 0x00,
                   0x02, 0x04, 0x00, 0,    0,    0,    0,    0x01, 0x02, 0x00, 0x03, 0x01}));
  // The id is the last byte of a successful answer, since TLV 0x01 comes last and ends with
  // service, id.
  EXPECT_EQ(ask(e, get_client(2, 3)).back(), 0x02);
  EXPECT_EQ(ask(e, get_client(3, 1)).back(), 0x01) << "ids are counted per service";
  EXPECT_EQ(e.held(3), (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(ask(e, release_client(4, 3, 1)),
            bytes({0x01, 0x17, 0x00, 0x80, 0x00, 0x00, 0x01, 0x04, 0x23, 0x00, 0x0c, 0x00,
                   0x02, 0x04, 0x00, 0,    0,    0,    0,    0x01, 0x02, 0x00, 0x03, 0x01}));
  EXPECT_EQ(e.held(3), (std::vector<uint8_t>{2}));
  EXPECT_EQ(ask(e, get_client(5, 3)).back(), 0x01) << "a freed id is given again";
  // Releasing an id that is not held: result 1, invalid client id (0x0022).
  EXPECT_EQ(ask(e, release_client(6, 3, 9)), bytes({0x01, 0x12, 0x00, 0x80, 0x00, 0x00, 0x01, 0x06, 0x23,
                                                    0x00, 0x07, 0x00, 0x02, 0x04, 0x00, 1, 0, 0x22, 0}));
  EXPECT_EQ(e.requests().front(), "ctl 0x0022 txn 1");
}

TEST(QmiEngine, IdsRunOutAfter254) {
  QmiEngine e{QmiScenario{}};
  for (int i = 0; i < 254; ++i) ask(e, get_client(1, 3));
  std::string last = ask(e, get_client(2, 3));
  // A refusal carries no id TLV: 12 bytes of headers plus the 7-byte result TLV make 19, against
  // 24 for a success. Stopping here on a short answer also keeps substr(15) within range.
  ASSERT_EQ(last.size(), 19u);
  EXPECT_EQ(last.substr(15), bytes({1, 0, 5, 0})) << "client ids exhausted";
}

TEST(QmiEngine, NasAnswersFollowTheScenario) {
  // Two rules match 0x0024. The first is used up after one answer by `times 1`, so the second
  // request falls through to the next rule.
  QmiEngine e{parse(R"(nas 0x0024
  times 1
  result 1 0x001A
  tlv 0x10 u8:1
end
nas 0x0024
  tlv 0x27 u16:310 u16:26 u8:1
  tlv 0x12 "AB"
end
nas 0x0043
  delay 3s
  client other
  txn other
end
nas 0x00AC
  silent
end
)")};
  // NAS requests need a held client id; without this one they would get the 0x22 error checked at
  // the end.
  ask(e, get_client(1, 3));
  EXPECT_EQ(ask(e, nas(1, 0x0102, 0x24)),
            bytes({0x01, 0x17, 0x00, 0x80, 0x03, 0x01, 0x02, 0x02, 0x01, 0x24, 0x00, 0x0b,
                   0x00, 0x02, 0x04, 0x00, 1,    0,    0x1a, 0,    0x10, 0x01, 0x00, 0x01}));
  // TLVs keep the scenario's order, 0x27 before 0x12, and numbers go low byte first: 310 is
  // 0x0136, sent as 36 01. The inner length 0x14 is 7 for the result, 8 for 0x27 and 5 for 0x12.
  EXPECT_EQ(ask(e, nas(1, 0x0103, 0x24)),
            bytes({0x01, 0x20, 0x00, 0x80, 0x03, 0x01, 0x02, 0x03, 0x01, 0x24, 0x00,
                   0x14, 0x00, 0x02, 0x04, 0x00, 0,    0,    0,    0,    0x27, 0x05,
                   0x00, 0x36, 0x01, 0x1a, 0x00, 0x01, 0x12, 0x02, 0x00, 'A',  'B'}));
  // The engine reports the delay with the answer instead of sleeping, so the 3 s rule costs the
  // test no time.
  Duration after{0};
  std::string late = ask(e, nas(1, 0xFFFF, 0x43), &after);
  EXPECT_EQ(after, 3000ms);
  ASSERT_GE(late.size(), 13u);
  EXPECT_EQ(late[5], 2) << "another client";
  EXPECT_EQ(late.substr(7, 2), bytes({1, 0})) << "another transaction (65535 is followed by 1)";
  EXPECT_EQ(ask(e, nas(1, 5, 0xAC)), "");
  // Unknown messages and clients that were never given: error answers.
  EXPECT_EQ(ask(e, nas(1, 6, 0x4E)).substr(13), bytes({0x02, 0x04, 0x00, 1, 0, 0x47, 0}));
  EXPECT_EQ(ask(e, nas(7, 7, 0x24)).substr(13), bytes({0x02, 0x04, 0x00, 1, 0, 0x22, 0}));
}

TEST(QmiEngine, BytesSplitOverWritesAndNoiseBetweenMessages) {
  QmiEngine e{QmiScenario{}};
  std::vector<QmiEmission> out;
  std::string req = get_client(1, 3);
  // The two stray bytes are skipped up to the 0x01 that starts a message, and the five bytes after
  // them are held until the rest arrives.
  e.feed(bytes({0x00, 0x7e}) + req.substr(0, 5), out);
  EXPECT_TRUE(out.empty());
  // One write finishes the first request and brings a whole second one, so two answers come out in
  // order, the second with id 2.
  e.feed(req.substr(5) + get_client(2, 3), out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].bytes.back(), 0x02);
}

TEST(QmiEngine, SilentControlService) {
  QmiEngine e{parse("ctl silent\n")};
  EXPECT_EQ(ask(e, get_client(1, 3)), "");
  // Silence holds back only the answer; the request is still logged.
  EXPECT_EQ(e.requests(), (std::vector<std::string>{"ctl 0x0022 txn 1"}));
}

TEST(QmiEngine, IndicationGoesToTheWdsClientOrToAll) {
  QmiEngine e{QmiScenario{}};
  QmiEvent down{QmiEvent::When::at, 0ms, 1, 0};
  // No WDS client exists yet, so byte 5 is 0xFF, the address for all clients. The last two bytes
  // are the event's status 1 and reconfiguration 0.
  EXPECT_EQ(e.indication(down), bytes({0x01, 0x11, 0x00, 0x80, 0x01, 0xFF, 0x04, 0x00, 0x00, 0x22, 0x00, 0x05,
                                       0x00, 0x01, 0x02, 0x00, 0x01, 0x00}));
  ask(e, get_client(1, 1));
  // Service 1 is WDS; once it has a client, the same event is addressed to that id.
  EXPECT_EQ(static_cast<uint8_t>(e.indication(down)[5]), 1);
}

TEST(QmiScenarioFormat, EventsLayeringAndErrors) {
  QmiScenario s = parse("event at 2s wds-status 1\nevent every 5s wds-status 2 1\nctl delay 50ms\n");
  ASSERT_EQ(s.events.size(), 2u);
  EXPECT_EQ(s.events[0].time, 2000ms);
  EXPECT_EQ(s.events[0].status, 1);
  EXPECT_EQ(s.events[1].when, QmiEvent::When::every);
  EXPECT_EQ(s.events[1].reconfig, 1);
  EXPECT_EQ(s.ctl_delay, 50ms);
  // A later file's rules are tried first; clear forgets.
  load_qmi_scenario_text("nas 0x24\n  tlv 0x10 u8:2\nend\n", "b.qmi", s);
  load_qmi_scenario_text("nas 0x24\n  tlv 0x10 u8:3\nend\n", "c.qmi", s);
  // Both rules for 0x24 stay: a later file goes in front of the earlier rules and does not replace
  // them.
  ASSERT_EQ(s.rules.size(), 2u);
  EXPECT_EQ(s.rules[0].tlvs[0].value, "\x03");
  load_qmi_scenario_text("clear\n", "d.qmi", s);
  EXPECT_TRUE(s.rules.empty());
  EXPECT_TRUE(s.events.empty());

  // Each text breaks one rule of the format: values outside u8 or i16, a value without a type, an
  // open quote, a missing end, an unknown line, a status that is no number, an event without at or
  // every, an unknown ctl word, a message id over 16 bits.
  const char* bad[] = {
      "nas 0x24\n  tlv 0x10 u8:256\nend\n",
      "nas 0x24\n  tlv 0x10 i16:-40000\nend\n",
      "nas 0x24\n  tlv 0x10 1\nend\n",
      "nas 0x24\n  tlv 0x10 \"open\nend\n",
      "nas 0x24\n",
      "nas 0x24\n  bogus\nend\n",
      "event at 2s wds-status x\n",
      "event soon wds-status 1\n",
      "ctl loud\n",
      "nas 0x10000\nend\n",
  };
  for (const char* t : bad) EXPECT_THROW(parse(t), ScenarioError) << t;
  try {
    parse("# one\nnas 0x24\n  tlv 0x10 zz\nend\n");
  } catch (const ScenarioError& e) {
    EXPECT_NE(std::string(e.what()).find("test.qmi:3:"), std::string::npos) << e.what();
  }
}

TEST(QmiScenarioFormat, TheShippedDefaultReads) {
  QmiScenario s;
  load_qmi_scenario(std::string(MODEMSIM_SCENARIOS) + "/qmi-default.qmi", s);
  EXPECT_EQ(s.rules.size(), 3u);
}

}  // namespace
}  // namespace modemsim
