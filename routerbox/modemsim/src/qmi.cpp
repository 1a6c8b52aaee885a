/*
 * Turns QMI scenario text into answer rules and events, and plays the modem's side of the QMI
 * protocol on plain byte strings. Parser fills a QmiScenario line by line, and the engine takes
 * that scenario over. Bytes fed to the engine collect until a QMUX message is whole, then go to
 * the control service, which allocates and releases client ids, or to the other services, which
 * refuse ids not allocated there. A client must therefore obtain an id before asking anything
 * else. Answers are appended as emissions with a delay, and sending them is left to the caller.
 */
#include "qmi.h"

#include <charconv>
#include <fstream>
#include <sstream>

#include "support/qmux.h"

namespace modemsim {
namespace {

using support::kQmiControl;
using support::kQmiControlResponse;
using support::kQmiServiceIndication;
using support::kQmiServiceResponse;
using support::kQmuxFromModem;
// Can never collide with a real client, because control() allocates ids from 1 to 254 only.
constexpr uint8_t kBroadcast = 0xFF;
// QMI protocol error codes the simulated modem answers with.
constexpr uint16_t kErrClientIdsExhausted = 0x0005;
constexpr uint16_t kErrInvalidClientId = 0x0022;
constexpr uint16_t kErrInvalidCommand = 0x0047;
// A 16-bit length of 65535 plus the marker byte makes 65536, so the longest message that can be
// announced still fits.
constexpr size_t kMaxPending = 1u << 16;

// Decimal, or hexadecimal after "0x"; an optional '-' for signed fields.
std::optional<long long> parse_int(std::string_view s) {
  // The sign comes off first because from_chars refuses '-' for an unsigned type. That also makes
  // "--5" and "0x-5" malformed.
  bool neg = !s.empty() && s[0] == '-';
  if (neg) s.remove_prefix(1);
  int base = 10;
  // The size test asks for a digit after the prefix. A bare "0x" stays decimal, stops at the 'x'
  // and is refused below.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    base = 16;
  }
  unsigned long long v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  // Number words must be used up to their last character and fit 32 bits. The bound also keeps the
  // negation below from overflowing; narrower ranges are checked by the callers.
  if (s.empty() || ec != std::errc{} || p != s.data() + s.size() || v > 0xFFFFFFFFull) return std::nullopt;
  return neg ? -static_cast<long long>(v) : static_cast<long long>(v);
}

using support::put_le;
using support::QmuxView;

// One value token: HH (a hex byte), u8:N i8:N u16:N i16:N u32:N i32:N, or "text".
bool append_token(std::string_view tok, std::string& out, std::string& why) {
  // Quoted text is recognised before the search for a colon, so "a:b" in quotes stays text and is
  // not read as a field kind.
  if (tok.size() >= 2 && tok.front() == '"' && tok.back() == '"') {
    auto t = unescape(tok.substr(1, tok.size() - 2));
    if (!t) return why = "bad escape in " + std::string(tok), false;
    out += *t;
    return true;
  }
  size_t colon = tok.find(':');
  if (colon == std::string_view::npos) {
    // Without a kind the token is raw hex and needs both digits: 0F is accepted, F and 0x0F are
    // not.
    if (tok.size() != 2) return why = "a byte is two hex digits: " + std::string(tok), false;
    unsigned v = 0;
    auto [p, ec] = std::from_chars(tok.data(), tok.data() + 2, v, 16);
    if (ec != std::errc{} || p != tok.data() + 2) return why = "bad hex byte " + std::string(tok), false;
    out += static_cast<char>(v);
    return true;
  }
  std::string_view kind = tok.substr(0, colon);
  auto n = parse_int(tok.substr(colon + 1));
  if (!n) return why = "bad number in " + std::string(tok), false;
  // Inclusive bounds for each kind. They are checked on the signed value before it is cut to the
  // field's width, so u8:256 is an error and does not wrap to 0.
  struct Width {
    std::string_view name;
    int bytes;
    long long lo, hi;
  };
  static constexpr Width kWidths[] = {{"u8", 1, 0, 0xFF},          {"i8", 1, -128, 127},
                                      {"u16", 2, 0, 0xFFFF},       {"i16", 2, -32768, 32767},
                                      {"u32", 4, 0, 0xFFFFFFFFll}, {"i32", 4, -2147483648ll, 2147483647}};
  for (const Width& w : kWidths) {
    if (kind != w.name) continue;
    if (*n < w.lo || *n > w.hi) return why = "out of range: " + std::string(tok), false;
    // Negative values go through their two's complement form, of which the low bytes are kept:
    // i16:-2 becomes FE FF.
    put_le(out, static_cast<unsigned long long>(*n), w.bytes);
    return true;
  }
  return why = "unknown field kind " + std::string(kind), false;
}

// The TLVs of a request, as far as they are whole.
std::vector<QmiTlv> tlvs_of(support::Bytes area) {
  // Values are copied out, so the result does not depend on the message buffer. The walk ends at
  // the first TLV that is cut short, and those before it are kept.
  std::vector<QmiTlv> out;
  support::TlvWalk walk{area};
  for (support::Tlv t; walk.next(t) && t.whole();) out.push_back({t.type, std::string(t.value.text())});
  return out;
}

// Uses the low four bits only, which lets hex16 pass shifted values without masking them.
char hexdigit(unsigned v) { return "0123456789abcdef"[v & 15]; }
std::string hex16(unsigned v) {
  std::string s = "0x";
  for (int i = 3; i >= 0; --i) s += hexdigit(v >> (4 * i));
  return s;
}

// Reads one scenario text into `out`. Control settings and events are written there as their lines
// are met, while rules are gathered apart and merged once the whole text has parsed.
struct Parser {
  std::string_view name;
  QmiScenario& out;
  int lineno = 0;

  [[noreturn]] void fail(std::string_view what) const {
    std::ostringstream m;
    m << name << ":" << lineno << ": " << what;
    throw ScenarioError(m.str());
  }
  Duration duration(std::string_view s) const {
    auto d = parse_duration(s);
    if (!d) fail("bad duration '" + std::string(s) + "'");
    return *d;
  }
  // Missing words arrive here as empty strings and fail as bad numbers, so a directive that needs
  // a number cannot silently go without it.
  long long number(std::string_view s, long long lo, long long hi) const {
    auto n = parse_int(s);
    if (!n || *n < lo || *n > hi) fail("bad number '" + std::string(s) + "'");
    return *n;
  }

  void run(std::string_view text) {
    std::vector<QmiRule> rules;
    std::istringstream in{std::string(text)};
    // Set while inside a nas block. Until its `end`, lines are read with the block's own words, so
    // top-level words such as `clear` or a second `nas` are errors there.
    std::optional<QmiRule> block;
    for (std::string raw; std::getline(in, raw);) {
      ++lineno;
      std::string_view rest = trim(raw);
      if (rest.empty() || rest[0] == '#') continue;
      std::string_view word = next_word(rest);
      if (block) {
        if (word == "end") {
          rules.push_back(std::move(*block));
          block.reset();
        } else if (word == "result") {
          block->result = static_cast<uint16_t>(number(next_word(rest), 0, 0xFFFF));
          block->error = static_cast<uint16_t>(number(next_word(rest), 0, 0xFFFF));
        } else if (word == "noresult") {
          block->result_tlv = false;
        } else if (word == "tlv") {
          QmiTlv t;
          // After the type, the rest of the line is a run of tokens joined into one value: tlv
          // 0x12 u8:1 "a b" 0F gives the five bytes 01 61 20 62 0F.
          t.type = static_cast<uint8_t>(number(next_word(rest), 0, 0xFF));
          // Quoted text may hold blanks: take it whole.
          while (!rest.empty()) {
            std::string_view tok;
            if (rest[0] == '"') {
              // A quote with a backslash before it does not end the text, so the search moves on
              // to the next one. The escapes themselves are resolved in append_token.
              size_t close = rest.find('"', 1);
              while (close != std::string_view::npos && rest[close - 1] == '\\')
                close = rest.find('"', close + 1);
              if (close == std::string_view::npos) fail("text without its closing quote");
              tok = rest.substr(0, close + 1);
              rest = trim(rest.substr(close + 1));
            } else {
              tok = next_word(rest);
            }
            std::string why;
            if (!append_token(tok, t.value, why)) fail(why);
          }
          // The length field of a TLV has 16 bits. Checking here reports the scenario line instead
          // of failing when an answer is built.
          if (t.value.size() > 0xFFFF) fail("a TLV holds at most 65535 bytes");
          block->tlvs.push_back(std::move(t));
        } else if (word == "delay") {
          block->delay = duration(next_word(rest));
        } else if (word == "silent") {
          block->silent = true;
        } else if (word == "client" && next_word(rest) == "other") {
          block->other_client = true;
        } else if (word == "txn" && next_word(rest) == "other") {
          block->other_txn = true;
        } else if (word == "times") {
          block->times = static_cast<int>(number(next_word(rest), 1, 1000000));
        } else {
          fail("unknown word '" + std::string(word) + "' in a nas block");
        }
        continue;
      }
      if (word == "nas") {
        block = QmiRule{};
        block->message = static_cast<uint16_t>(number(next_word(rest), 0, 0xFFFF));
      } else if (word == "ctl") {
        std::string_view what = next_word(rest);
        if (what == "silent")
          out.ctl_silent = true;
        else if (what == "delay")
          out.ctl_delay = duration(next_word(rest));
        else
          fail("ctl silent or ctl delay DURATION");
      } else if (word == "event") {
        QmiEvent e;
        std::string_view when = next_word(rest);
        if (when == "start") {
          e.when = QmiEvent::When::start;
        } else if (when == "at" || when == "every") {
          e.when = when == "at" ? QmiEvent::When::at : QmiEvent::When::every;
          e.time = duration(next_word(rest));
          // A duration below half a millisecond rounds to zero, so this refuses "every 0.4" as
          // well as "every 0".
          if (e.when == QmiEvent::When::every && e.time.count() <= 0) fail("period must be positive");
        } else {
          fail("event start|at DURATION|every DURATION wds-status STATUS [RECONFIG]");
        }
        auto parsed = parse_qmi_event(rest);
        if (!parsed) fail("event ... wds-status STATUS [RECONFIG]");
        // Only the two status bytes are taken over. parse_qmi_event knows nothing of the timing,
        // and copying its whole result would overwrite the `when` and `time` set above.
        e.status = parsed->status;
        e.reconfig = parsed->reconfig;
        out.events.push_back(e);
      } else if (word == "clear") {
        // Drops what was loaded before this text as well as what it has set so far; lines after
        // the `clear` build on an empty scenario.
        out = QmiScenario{};
        rules.clear();
      } else {
        fail("unknown word '" + std::string(word) + "'");
      }
    }
    if (block) fail("nas block without end");
    // This file's rules come before those read earlier.
    rules.insert(rules.end(), out.rules.begin(), out.rules.end());
    out.rules = std::move(rules);
  }
};

}  // namespace

std::optional<QmiEvent> parse_qmi_event(std::string_view words) {
  std::string_view rest = words;
  if (next_word(rest) != "wds-status") return std::nullopt;
  auto status = parse_int(next_word(rest));
  QmiEvent e;
  // The range test is needed because parse_int also lets through negative and 32-bit values, which
  // the cast below would cut to one byte.
  if (!status || *status < 0 || *status > 0xFF) return std::nullopt;
  e.status = static_cast<uint8_t>(*status);
  if (!rest.empty()) {
    auto rc = parse_int(next_word(rest));
    // Nothing may follow the second number: "wds-status 2 1" is accepted, "wds-status 2 1 0" is
    // not. Left out, the reconfiguration byte stays 0.
    if (!rc || *rc < 0 || *rc > 0xFF || !rest.empty()) return std::nullopt;
    e.reconfig = static_cast<uint8_t>(*rc);
  }
  return e;
}

void load_qmi_scenario_text(std::string_view text, std::string_view name, QmiScenario& base) {
  // The parser keeps a view of the name and a reference to the scenario, both of which outlive
  // this call.
  Parser p{name, base};
  p.run(text);
}

void load_qmi_scenario(const std::string& path, QmiScenario& base) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw ScenarioError("cannot read QMI scenario " + path);
  std::ostringstream s;
  s << f.rdbuf();
  load_qmi_scenario_text(s.str(), path, base);
}

std::string qmux(uint8_t flags, uint8_t service, uint8_t client, uint8_t sdu_flags, uint16_t txn,
                 uint16_t message, const std::vector<QmiTlv>& tlvs) {
  std::string body;
  for (const QmiTlv& t : tlvs) support::put_tlv(body, t.type, t.value);
  return support::qmux_message({flags, service, client, sdu_flags, txn, message}, body);
}

QmiTlv result_tlv(uint16_t result, uint16_t error) {
  QmiTlv t{0x02, {}};
  // The result comes first, then the error, two bytes each: result 1 with error 0x0047 gives 01 00
  // 47 00.
  put_le(t.value, result, 2);
  put_le(t.value, error, 2);
  return t;
}

QmiEngine::QmiEngine(QmiScenario scenario) : sc_(std::move(scenario)) {}

std::vector<uint8_t> QmiEngine::held(uint8_t service) const {
  std::vector<uint8_t> ids;
  // Covers the range control() allocates from, in ascending order, so the front of the list is the
  // lowest id held.
  for (unsigned id = 1; id < 255; ++id)
    if (held_[service][id]) ids.push_back(static_cast<uint8_t>(id));
  return ids;
}

void QmiEngine::feed(std::string_view bytes, std::vector<QmiEmission>& out) {
  // Input may be split anywhere. An incomplete message stays in pending_ for the next call, and
  // one call may complete several messages.
  pending_.append(bytes);
  for (;;) {
    // Bytes before a message start are line noise.
    size_t start = pending_.find('\x01');
    if (start == std::string::npos) {
      pending_.clear();
      return;
    }
    pending_.erase(0, start);
    // The marker and the two length bytes must be there before the length can be read.
    if (pending_.size() < 3) break;
    size_t len = QmuxView{support::Bytes{pending_}}.length();
    // The length leaves out the marker byte, hence the 1: a length of 15 means 16 bytes in all.
    // Even a length of 0 removes the marker, so each pass of the loop makes progress.
    if (pending_.size() < 1 + len) break;
    std::string msg = pending_.substr(0, 1 + len);
    pending_.erase(0, 1 + len);
    take(msg, out);
  }
  if (pending_.size() > kMaxPending) pending_.clear();
}

void QmiEngine::take(std::string_view msg, std::vector<QmiEmission>& out) {
  // Too short to hold anything behind the QMUX header: dropped without an answer and without an
  // entry in requests_.
  if (msg.size() < support::kQmuxSduAt) return;
  if (QmuxView{support::Bytes{msg}}.control())
    control(msg, out);
  else
    service(msg, out);
}

void QmiEngine::control(std::string_view msg, std::vector<QmiEmission>& out) {
  const QmuxView m{support::Bytes{msg}};
  if (!m.has_header()) return;
  const uint8_t txn = static_cast<uint8_t>(m.txn());
  const uint16_t id = m.message();
  std::vector<QmiTlv> in = tlvs_of(m.tlvs());
  // Logged before the silent check, so requests that get no answer can still be seen through
  // requests().
  requests_.push_back("ctl " + hex16(id) + " txn " + std::to_string(txn));
  // Leaves before any id is allocated, so with a silent control service later service requests are
  // refused as coming from an unknown client.
  if (sc_.ctl_silent) return;
  const QmiTlv* arg = nullptr;
  // Points into `in`, which must not change while `arg` is in use. If the type occurs twice, the
  // last one counts.
  for (const QmiTlv& t : in)
    if (t.type == 0x01) arg = &t;
  std::vector<QmiTlv> tlvs;
  if (id == support::kQmiGetClientId && arg != nullptr && arg->value.size() >= 1) {
    uint8_t svc = static_cast<uint8_t>(arg->value[0]);
    // Takes the lowest free id of this service, so a released id is the first to be reused if no
    // lower one is free. Reaching 255 means that 1 to 254 are all held.
    unsigned cid = 1;
    while (cid < 255 && held_[svc][cid]) ++cid;
    if (cid == 255) {
      tlvs.push_back(result_tlv(1, kErrClientIdsExhausted));
    } else {
      held_[svc][cid] = true;
      tlvs.push_back(result_tlv(0, 0));
      tlvs.push_back({0x01, {static_cast<char>(svc), static_cast<char>(cid)}});
    }
  } else if (id == support::kQmiReleaseClientId && arg != nullptr && arg->value.size() >= 2) {
    uint8_t svc = static_cast<uint8_t>(arg->value[0]);
    uint8_t cid = static_cast<uint8_t>(arg->value[1]);
    if (held_[svc][cid]) {
      held_[svc][cid] = false;
      tlvs.push_back(result_tlv(0, 0));
      tlvs.push_back({0x01, arg->value.substr(0, 2)});
    } else {
      tlvs.push_back(result_tlv(1, kErrInvalidClientId));
    }
  } else {
    tlvs.push_back(result_tlv(1, kErrInvalidCommand));
  }
  out.push_back({sc_.ctl_delay, qmux(kQmuxFromModem, kQmiControl, 0x00, kQmiControlResponse, txn, id, tlvs)});
}

void QmiEngine::service(std::string_view msg, std::vector<QmiEmission>& out) {
  const QmuxView m{support::Bytes{msg}};
  if (!m.has_header()) return;
  const uint8_t svc = m.service();
  const uint8_t cid = m.client();
  const uint16_t txn = m.txn();
  const uint16_t id = m.message();
  requests_.push_back("svc " + std::to_string(svc) + " " + hex16(id) + " client " + std::to_string(cid) +
                      " txn " + std::to_string(txn));
  // Ids are held per service: one allocated for NAS is refused on WDS. This refusal goes out at
  // once, whatever delay the scenario sets.
  if (!held_[svc][cid]) {
    out.push_back({Duration{0}, qmux(kQmuxFromModem, svc, cid, kQmiServiceResponse, txn, id, {result_tlv(1, kErrInvalidClientId)})});
    return;
  }
  QmiRule* rule = nullptr;
  if (svc == support::kQmiNas) {
    for (QmiRule& r : sc_.rules) {
      // A rule with no uses left is passed over, so rules for the same message play in sequence:
      // one with `times 2` answers twice, then the next one takes over.
      if (r.message == id && r.times != 0) {
        rule = &r;
        break;
      }
    }
  }
  if (rule == nullptr) {
    out.push_back({Duration{0}, qmux(kQmuxFromModem, svc, cid, kQmiServiceResponse, txn, id, {result_tlv(1, kErrInvalidCommand)})});
    return;
  }
  // Unlimited rules stay at -1. The use is taken before the silent check, so a request left
  // unanswered counts too.
  if (rule->times > 0) --rule->times;
  if (rule->silent) return;
  std::vector<QmiTlv> tlvs;
  if (rule->result_tlv) tlvs.push_back(result_tlv(rule->result, rule->error));
  tlvs.insert(tlvs.end(), rule->tlvs.begin(), rule->tlvs.end());
  // Picks a neighbouring id that is still a valid client id: 5 becomes 6, and 254 wraps to 1, not
  // to the broadcast id.
  uint8_t to = rule->other_client ? static_cast<uint8_t>(cid == 254 ? 1 : cid + 1) : cid;
  // Wraps to 1 because transaction 0 is what indications carry.
  uint16_t t = rule->other_txn ? static_cast<uint16_t>(txn == 0xFFFF ? 1 : txn + 1) : txn;
  out.push_back({rule->delay, qmux(kQmuxFromModem, svc, to, kQmiServiceResponse, t, id, tlvs)});
}

std::string QmiEngine::indication(const QmiEvent& e) const {
  // Builds a single message, addressed to the lowest WDS id held, or to the broadcast id when
  // there is none.
  std::vector<uint8_t> wds = held(support::kQmiWds);
  uint8_t to = wds.empty() ? kBroadcast : wds.front();
  return qmux(kQmuxFromModem, support::kQmiWds, to, kQmiServiceIndication, 0, support::kQmiWdsPacketServiceStatus,
              {{0x01, {static_cast<char>(e.status), static_cast<char>(e.reconfig)}}});
}

}  // namespace modemsim
