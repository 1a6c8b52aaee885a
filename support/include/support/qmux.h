// The QMUX message as the modem's QMI node carries it, read through one view and written by one writer:
//
//   0      interface type (0x01)
//   1..2   QMUX length: the bytes after the interface type
//   3      QMUX flags (0x80: from the modem)
//   4      service (0x00 the control service)
//   5      client id
//   6      SDU flags (control: 0 request, 1 response, 2 indication; other services: 0, 2, 4)
//   7      transaction id: one byte for the control service, two for the others
//   then   message id (2), TLV length (2), TLVs
//
// All little-endian. The view reads the header fields as the bytes hold them (0 where the bytes end
// first) and bounds the SDU and the TLVs by the QMUX length, the TLV length and the bytes there.
// Header only, as bytes.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/bytes.h"

namespace support {

inline constexpr uint8_t kQmuxInterface = 0x01;
inline constexpr uint8_t kQmuxFromModem = 0x80;
// The services, messages and SDU flags the router's programs and the simulated modem speak.
inline constexpr uint8_t kQmiControl = 0x00;
inline constexpr uint8_t kQmiWds = 0x01;
inline constexpr uint8_t kQmiNas = 0x03;
inline constexpr uint16_t kQmiGetClientId = 0x0022;      // control service
inline constexpr uint16_t kQmiReleaseClientId = 0x0023;  // control service
inline constexpr uint16_t kQmiWdsPacketServiceStatus = 0x0022;
inline constexpr uint8_t kQmiControlResponse = 0x01;
inline constexpr uint8_t kQmiServiceResponse = 0x02;
inline constexpr uint8_t kQmiServiceIndication = 0x04;

inline constexpr size_t kQmuxLengthAt = 1;
inline constexpr size_t kQmuxFlagsAt = 3;
inline constexpr size_t kQmuxServiceAt = 4;
inline constexpr size_t kQmuxClientAt = 5;
inline constexpr size_t kQmuxSduAt = 6;  // the SDU flags
inline constexpr size_t kQmuxTxnAt = 7;
// Bytes after the QMUX length that the QMUX header holds (flags, service, client, the length itself).
inline constexpr size_t kQmuxHeaderAfterInterface = 5;

// The TLV area of `msg` whose TLV length sits at `length_at` and whose TLVs start at `tlvs_at`: bounded
// by that length, by the QMUX length and by the bytes of `msg`; none when either length is not there.
inline Bytes qmux_tlv_area(Bytes msg, size_t length_at, size_t tlvs_at) {
  uint16_t qmux_len = 0, tlv_len = 0;
  if (!msg.u16(kQmuxLengthAt, qmux_len) || !msg.u16(length_at, tlv_len)) return {};
  return msg.sub(0, 1 + static_cast<size_t>(qmux_len)).sub(tlvs_at, tlv_len);
}

class QmuxView {
 public:
  explicit QmuxView(Bytes msg) : m_(msg) {}
  Bytes bytes() const { return m_; }

  uint16_t length() const { return m_.u16_or_0(kQmuxLengthAt); }
  uint8_t flags() const { return m_.byte_or_0(kQmuxFlagsAt); }
  uint8_t service() const { return m_.byte_or_0(kQmuxServiceAt); }
  uint8_t client() const { return m_.byte_or_0(kQmuxClientAt); }
  uint8_t sdu_flags() const { return m_.byte_or_0(kQmuxSduAt); }
  bool control() const { return service() == kQmiControl; }
  // The transaction id in its service's width.
  uint16_t txn() const { return control() ? m_.byte_or_0(kQmuxTxnAt) : m_.u16_or_0(kQmuxTxnAt); }
  // The transaction id's first byte: all of it for the control service, the low byte for the others.
  uint8_t txn_first_byte() const { return m_.byte_or_0(kQmuxTxnAt); }
  size_t message_at() const { return kQmuxTxnAt + (control() ? 1 : 2); }
  size_t tlv_length_at() const { return message_at() + 2; }
  size_t tlvs_at() const { return message_at() + 4; }
  uint16_t message() const { return m_.u16_or_0(message_at()); }
  uint16_t tlv_length() const { return m_.u16_or_0(tlv_length_at()); }
  // Every header field up to the TLV length is there.
  bool has_header() const { return m_.has(0, tlvs_at()); }

  // The message as far as its QMUX length goes and its bytes are there.
  Bytes whole() const { return m_.sub(0, 1 + static_cast<size_t>(length())); }
  // The SDU (from its flags on), within the message.
  Bytes sdu() const {
    Bytes w = whole();
    return w.sub(kQmuxSduAt, w.size());
  }
  Bytes tlvs() const { return qmux_tlv_area(m_, tlv_length_at(), tlvs_at()); }

 private:
  Bytes m_;
};

// ---- writer -----------------------------------------------------------------------------------------

inline void put_le(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline void put_tlv(std::string& out, uint8_t type, std::string_view value) {
  out += static_cast<char>(type);
  put_le(out, value.size(), 2);
  out += value;
}

struct QmuxHeader {
  uint8_t flags = 0;
  uint8_t service = 0;
  uint8_t client = 0;
  uint8_t sdu_flags = 0;
  uint16_t txn = 0;
  uint16_t message = 0;
};

// One whole message: the header `h` (its lengths computed) and the TLV bytes `tlvs` (put_tlv's).
inline std::string qmux_message(const QmuxHeader& h, std::string_view tlvs) {
  std::string sdu;
  sdu += static_cast<char>(h.sdu_flags);
  put_le(sdu, h.txn, h.service == kQmiControl ? 1 : 2);
  put_le(sdu, h.message, 2);
  put_le(sdu, tlvs.size(), 2);
  sdu += tlvs;
  std::string m;
  m += static_cast<char>(kQmuxInterface);
  put_le(m, kQmuxHeaderAfterInterface + sdu.size(), 2);
  m += static_cast<char>(h.flags);
  m += static_cast<char>(h.service);
  m += static_cast<char>(h.client);
  m += sdu;
  return m;
}

}  // namespace support
