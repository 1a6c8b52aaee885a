// Stored value layout and the conversions the typed reads allow.
//
// Every value in the store is one kind byte (enum kvstore_kind) followed by its payload:
//   int, uint  4 bytes, host byte order
//   u8, u16    1 and 2 bytes, host byte order
//   ip         4 bytes, network byte order (as struct in_addr's s_addr)
//   str        the text without its NUL (may be empty)
//   raw        one or more bytes
// The store never leaves the board it was written on, so host order is safe for the integers.
#ifndef CELLROUTER_KVSTORE_VALUE_H
#define CELLROUTER_KVSTORE_VALUE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "kvstore.h"

namespace kvs {

// Largest payload a single key may hold. Settings are short texts and small records; anything
// bigger is a caller's mistake and is refused rather than allowed to fill the map.
inline constexpr std::size_t kMaxPayload = 1u << 20;

// A view of a stored value. Only valid while the read transaction that produced it lives.
struct ValueView {
  uint8_t kind = KVSTORE_KIND_NONE;
  const uint8_t *data = nullptr;
  std::size_t size = 0;
};

// Size a payload of `kind` must have; 0 means "any size" (str, raw).
constexpr std::size_t fixed_size(uint8_t kind) {
  switch (kind) {
    case KVSTORE_KIND_INT:
    case KVSTORE_KIND_UINT:
    case KVSTORE_KIND_IP:
      return 4;
    case KVSTORE_KIND_U8:
      return 1;
    case KVSTORE_KIND_U16:
      return 2;
    default:
      return 0;
  }
}

constexpr bool valid_kind(uint8_t kind) { return kind >= KVSTORE_KIND_INT && kind <= KVSTORE_KIND_IP; }

// Splits a stored record into kind and payload; nullopt when the bytes cannot be a value we wrote.
inline std::optional<ValueView> decode(const void *bytes, std::size_t n) {
  if (bytes == nullptr || n < 1) return std::nullopt;
  const auto *p = static_cast<const uint8_t *>(bytes);
  ValueView v{p[0], p + 1, n - 1};
  if (!valid_kind(v.kind)) return std::nullopt;
  const std::size_t want = fixed_size(v.kind);
  if (want != 0 && v.size != want) return std::nullopt;
  if (v.kind == KVSTORE_KIND_RAW && v.size == 0) return std::nullopt;
  if (v.size > kMaxPayload) return std::nullopt;
  if (v.kind == KVSTORE_KIND_STR && std::memchr(v.data, 0, v.size) != nullptr) return std::nullopt;
  return v;
}

// Integer reads. A key is often written with one width and read with another (a record field
// read as unsigned that another program wrote as signed, a 4-byte raw write of an integer). The
// rules: int and uint share 32 bits and read each other bit for bit, as C callers expect; u8 and
// u16 widen to any wider kind; a narrower read succeeds only when the value fits, never by cutting
// it; a raw value of exactly the target's width reads as that integer; text and addresses never
// read as integers.
inline std::optional<int64_t> integer_of(const ValueView &v) {
  switch (v.kind) {
    case KVSTORE_KIND_INT: {
      int32_t x;
      std::memcpy(&x, v.data, 4);
      return x;
    }
    case KVSTORE_KIND_UINT: {
      uint32_t x;
      std::memcpy(&x, v.data, 4);
      return x;
    }
    case KVSTORE_KIND_U16: {
      uint16_t x;
      std::memcpy(&x, v.data, 2);
      return x;
    }
    case KVSTORE_KIND_U8:
      return v.data[0];
    default:
      return std::nullopt;
  }
}

template <typename T>
std::optional<T> read_integer(const ValueView &v) {
  static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4);
  if (v.kind == KVSTORE_KIND_RAW) {
    if (v.size != sizeof(T)) return std::nullopt;
    T x;
    std::memcpy(&x, v.data, sizeof(T));
    return x;
  }
  const auto x = integer_of(v);
  if (!x) return std::nullopt;
  if constexpr (sizeof(T) == 4) {
    // Same width: the 32 bits as they are.
    return static_cast<T>(static_cast<uint32_t>(*x & 0xFFFFFFFF));
  } else {
    if (*x < 0 || *x > static_cast<int64_t>(static_cast<T>(~T{0}))) return std::nullopt;
    return static_cast<T>(*x);
  }
}

}  // namespace kvs

#endif
