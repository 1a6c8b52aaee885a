// The one bounded reader of received bytes. Every field is read through Bytes, which checks that the
// bytes are there, and TLVs are taken through TlvWalk, which never hands out a value beyond the area it
// walks. A TLV whose length claims more than the area holds is handed out as far as it is there (its
// value shorter than its length) and ends the walk; a field a short value does not have reads as absent.
// Header only: nothing of it is a symbol of the library or program that uses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace support {

class Bytes {
 public:
  Bytes() = default;
  Bytes(const uint8_t* p, size_t n) : p_(p), n_(p == nullptr ? 0 : n) {}
  explicit Bytes(std::string_view s) : Bytes(reinterpret_cast<const uint8_t*>(s.data()), s.size()) {}
  size_t size() const { return n_; }
  const uint8_t* data() const { return p_; }
  bool has(size_t at, size_t len) const { return at <= n_ && len <= n_ - at; }

  // Little-endian, of the integer's own width; false (and `v` untouched) when the bytes are not there.
  bool u8(size_t at, uint8_t& v) const { return get(at, v); }
  bool i8(size_t at, int8_t& v) const { return get(at, v); }
  bool u16(size_t at, uint16_t& v) const { return get(at, v); }
  bool i16(size_t at, int16_t& v) const { return get(at, v); }
  bool u32(size_t at, uint32_t& v) const { return get(at, v); }
  bool i32(size_t at, int32_t& v) const { return get(at, v); }
  // The byte at `at`, 0 when it is not there.
  uint8_t byte_or_0(size_t at) const {
    uint8_t v = 0;
    get(at, v);
    return v;
  }
  uint16_t u16_or_0(size_t at) const {
    uint16_t v = 0;
    get(at, v);
    return v;
  }
  // The bytes from `at` on, at most `len` (fewer when the view ends first; none when `at` is past it).
  Bytes sub(size_t at, size_t len) const {
    if (at > n_) return {};
    size_t room = n_ - at;
    return {p_ + at, len < room ? len : room};
  }
  std::string_view text() const { return {reinterpret_cast<const char*>(p_), n_}; }

 private:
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

// One TLV: a type byte, a 16-bit little-endian length, the value.
struct Tlv {
  uint8_t type = 0;
  uint16_t length = 0;  // as the TLV claims it
  Bytes value;          // what of it is there
  bool whole() const { return value.size() == length; }
};

class TlvWalk {
 public:
  explicit TlvWalk(Bytes area) : area_(area) {}
  // The next TLV; false when no whole TLV header is left or the previous TLV used up the area.
  bool next(Tlv& t) {
    if (done_ || !area_.has(at_, 3)) return false;
    area_.u8(at_, t.type);
    area_.u16(at_ + 1, t.length);
    t.value = area_.sub(at_ + 3, t.length);
    at_ += 3 + static_cast<size_t>(t.length);
    if (!t.whole() || at_ >= area_.size()) done_ = true;
    return true;
  }

 private:
  Bytes area_;
  size_t at_ = 0;
  bool done_ = false;
};

}  // namespace support
