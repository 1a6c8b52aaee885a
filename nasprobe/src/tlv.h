// The one bounded reader for QMI answers: every field of every TLV is read through Field, which checks
// that the bytes are there, and TLVs are taken through TlvWalk, which never hands out a value beyond the
// area it walks. A TLV whose length claims more than the area holds is handed out as far as it is there
// and ends the walk; a field a short TLV does not have reads as absent.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nasprobe {

class Field {
 public:
  Field() = default;
  Field(const uint8_t* p, size_t n) : p_(p), n_(p == nullptr ? 0 : n) {}
  size_t size() const { return n_; }
  const uint8_t* data() const { return p_; }
  bool has(size_t at, size_t len) const { return at <= n_ && len <= n_ - at; }

  bool u8(size_t at, uint8_t& v) const { return get(at, v); }
  bool i8(size_t at, int8_t& v) const { return get(at, v); }
  bool u16(size_t at, uint16_t& v) const { return get(at, v); }
  bool i16(size_t at, int16_t& v) const { return get(at, v); }
  bool u32(size_t at, uint32_t& v) const { return get(at, v); }
  bool i32(size_t at, int32_t& v) const { return get(at, v); }
  // The bytes from `at` on, at most `len` (fewer when the field ends first).
  Field sub(size_t at, size_t len) const {
    if (at > n_) return {};
    size_t room = n_ - at;
    return {p_ + at, len < room ? len : room};
  }

 private:
  // Little-endian, of the integer's own width.
  template <typename T>
  bool get(size_t at, T& v) const {
    if (!has(at, sizeof(T))) return false;
    uint64_t x = 0;
    for (size_t i = 0; i < sizeof(T); ++i) x |= static_cast<uint64_t>(p_[at + i]) << (8 * i);
    v = static_cast<T>(x);
    return true;
  }
  const uint8_t* p_ = nullptr;
  size_t n_ = 0;
};

struct Tlv {
  uint8_t type = 0;
  uint16_t length = 0;  // as the TLV claims it
  Field value;          // what of it is there
};

class TlvWalk {
 public:
  explicit TlvWalk(Field area) : area_(area) {}
  // The next TLV; false when no whole TLV header is left or the previous TLV used up the area.
  bool next(Tlv& t) {
    if (done_ || !area_.has(at_, 3)) return false;
    area_.u8(at_, t.type);
    area_.u16(at_ + 1, t.length);
    t.value = area_.sub(at_ + 3, t.length);
    at_ += 3 + static_cast<size_t>(t.length);
    if (t.value.size() < t.length || at_ >= area_.size()) done_ = true;
    return true;
  }

 private:
  Field area_;
  size_t at_ = 0;
  bool done_ = false;
};

// Offsets of a QMUX message as nasprobe reads it.
inline constexpr size_t kQmuxLengthAt = 1;
// A record of the capture log holds at most this much of a message.
inline constexpr size_t kRecordData = 2048;

// The TLV area of a received message whose TLV length sits at `length_at` and whose TLVs start at
// `tlvs_at`: bounded by the length it gives, by the QMUX length, by what was received and by the record.
inline Field tlv_area(const uint8_t* msg, size_t received, size_t length_at, size_t tlvs_at) {
  Field m{msg, received < kRecordData ? received : kRecordData};
  uint16_t qmux_len = 0, tlv_len = 0;
  if (!m.u16(kQmuxLengthAt, qmux_len) || !m.u16(length_at, tlv_len)) return {};
  Field whole = m.sub(0, 1 + static_cast<size_t>(qmux_len));
  return whole.sub(tlvs_at, tlv_len);
}

}  // namespace nasprobe
