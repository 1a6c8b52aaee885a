// nasprobe reads its answers through support's bounded reader (support/bytes.h) and its QMUX view
// (support/qmux.h); these are the names the report writer and the probe use for them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/bytes.h"
#include "support/qmux.h"

namespace nasprobe {

using Field = support::Bytes;
using Tlv = support::Tlv;
using TlvWalk = support::TlvWalk;

// A record of the capture log holds at most this much of a message.
inline constexpr size_t kRecordData = 2048;

// What of a received message a record holds.
inline Field record_bytes(const uint8_t* msg, size_t received) {
  return {msg, received < kRecordData ? received : kRecordData};
}

// The TLV area of a received message whose TLV length sits at `length_at` and whose TLVs start at
// `tlvs_at`: bounded by the length it gives, by the QMUX length, by what was received and by the record.
inline Field tlv_area(const uint8_t* msg, size_t received, size_t length_at, size_t tlvs_at) {
  return support::qmux_tlv_area(record_bytes(msg, received), length_at, tlvs_at);
}

}  // namespace nasprobe
