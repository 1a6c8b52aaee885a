// The C interface of the configuration store.
#include <cstdio>
#include <cstring>

#include "kvstore.h"
#include "store.h"

namespace {

template <typename T>
int read_int_as(int handle, unsigned int key, T *value) {
  if (value == nullptr) return kvs::kBadArgument;
  return kvs::with_value(
      handle, key,
      [](const kvs::ValueView &v, void *ctx) {
        const auto x = kvs::read_integer<T>(v);
        if (!x) return static_cast<int>(kvs::kWrongKind);
        *static_cast<T *>(ctx) = *x;
        return static_cast<int>(kvs::kOk);
      },
      value);
}

struct TextTarget {
  char *buf;
  int size;
};

// Text of at most size-1 characters plus its NUL; only text values read as text.
int read_text(int handle, unsigned int key, char *buf, int size) {
  if (buf == nullptr || size <= 0) return kvs::kBadArgument;
  TextTarget target{buf, size};
  return kvs::with_value(
      handle, key,
      [](const kvs::ValueView &v, void *ctx) {
        if (v.kind != KVSTORE_KIND_STR) return static_cast<int>(kvs::kWrongKind);
        const auto *t = static_cast<TextTarget *>(ctx);
        const std::size_t room = static_cast<std::size_t>(t->size) - 1;
        const std::size_t n = v.size < room ? v.size : room;
        if (n != 0) std::memcpy(t->buf, v.data, n);
        t->buf[n] = '\0';
        return static_cast<int>(kvs::kOk);
      },
      &target);
}

struct RawTarget {
  void *buf;
  std::size_t length;
};

// Exactly `length` bytes or nothing: a value shorter than asked fails (the caller's buffer stays
// as it was) rather than being padded with bytes the store never held. A longer value gives its
// first `length` bytes. Any kind reads raw: the bytes are the stored payload.
int read_raw(int handle, unsigned int key, void *buf, int length) {
  if (buf == nullptr || length <= 0) return kvs::kBadArgument;
  RawTarget target{buf, static_cast<std::size_t>(length)};
  return kvs::with_value(
      handle, key,
      [](const kvs::ValueView &v, void *ctx) {
        const auto *t = static_cast<RawTarget *>(ctx);
        if (v.size < t->length) return static_cast<int>(kvs::kWrongKind);
        std::memcpy(t->buf, v.data, t->length);
        return static_cast<int>(kvs::kOk);
      },
      &target);
}

// An address is an ip value or a raw value of exactly four bytes (network order either way).
int read_addr(int handle, unsigned int key, void *addr4) {
  if (addr4 == nullptr) return kvs::kBadArgument;
  return kvs::with_value(
      handle, key,
      [](const kvs::ValueView &v, void *ctx) {
        if (!(v.kind == KVSTORE_KIND_IP || (v.kind == KVSTORE_KIND_RAW && v.size == 4))) {
          return static_cast<int>(kvs::kWrongKind);
        }
        std::memcpy(ctx, v.data, 4);
        return static_cast<int>(kvs::kOk);
      },
      addr4);
}

}  // namespace

extern "C" {

int open_csman(const char *location, int flags) {
  (void)flags;  // callers pass 0; there is nothing to select
  return kvs::open_store(location);
}

int close_csman(int handle) { return kvs::close_store(handle); }

int read_csman_int(int handle, unsigned int key, int *value) {
  return read_int_as<int32_t>(handle, key, value);
}
int read_csman_uint(int handle, unsigned int key, unsigned int *value) {
  return read_int_as<uint32_t>(handle, key, value);
}
int read_csman_uc(int handle, unsigned int key, unsigned char *value) {
  return read_int_as<uint8_t>(handle, key, value);
}
int read_csman_us(int handle, unsigned int key, unsigned short *value) {
  return read_int_as<uint16_t>(handle, key, value);
}

int read_csman_str_l(int handle, unsigned int key, char *buf, int size) {
  return read_text(handle, key, buf, size);
}

int read_csman(int handle, unsigned int key, void *buf, int length, int kind) {
  switch (kind) {
    case CSM_KIND_STR:
      return read_text(handle, key, static_cast<char *>(buf), length);
    case CSM_KIND_RAW:
      return read_raw(handle, key, buf, length);
    default:
      return kvs::kBadArgument;
  }
}

int read_csman_ipaddr(int handle, unsigned int key, void *addr4) { return read_addr(handle, key, addr4); }
int read_csman_ipaddr2(int handle, unsigned int key, void *addr4) { return read_addr(handle, key, addr4); }

int read_csman_ipaddr_str(int handle, unsigned int key, int zero, char *text) {
  if (zero != 0 || text == nullptr) return kvs::kBadArgument;
  unsigned char a[4];
  const int rc = read_addr(handle, key, a);
  if (rc != kvs::kOk) return rc;
  std::snprintf(text, 16, "%u.%u.%u.%u", a[0], a[1], a[2], a[3]);
  return kvs::kOk;
}

int write_csman_int(int handle, unsigned int key, int value) {
  return kvs::put(handle, key, KVSTORE_KIND_INT, &value, sizeof value);
}
int write_csman_uint(int handle, unsigned int key, unsigned int value) {
  return kvs::put(handle, key, KVSTORE_KIND_UINT, &value, sizeof value);
}
int write_csman_uc(int handle, unsigned int key, unsigned char value) {
  return kvs::put(handle, key, KVSTORE_KIND_U8, &value, sizeof value);
}
int write_csman_us(int handle, unsigned int key, unsigned short value) {
  return kvs::put(handle, key, KVSTORE_KIND_U16, &value, sizeof value);
}

int write_csman_str(int handle, unsigned int key, const char *text) {
  if (text == nullptr) return kvs::kBadArgument;
  return kvs::put(handle, key, KVSTORE_KIND_STR, text, std::strlen(text));
}

int write_csman(int handle, unsigned int key, const void *buf, int length, int kind) {
  switch (kind) {
    case CSM_KIND_CLEAR:
      if (buf != nullptr || length != 0) return kvs::kBadArgument;
      return kvs::erase(handle, key);
    case CSM_KIND_RAW:
      if (buf == nullptr || length <= 0) return kvs::kBadArgument;
      return kvs::put(handle, key, KVSTORE_KIND_RAW, buf, static_cast<std::size_t>(length));
    case CSM_KIND_STR:
      // Text up to its NUL, or all `length` bytes when there is none within them.
      if (buf == nullptr || length <= 0) return kvs::kBadArgument;
      return kvs::put(handle, key, KVSTORE_KIND_STR, buf,
                      strnlen(static_cast<const char *>(buf), static_cast<std::size_t>(length)));
    default:
      return kvs::kBadArgument;
  }
}

int write_csman_ipaddr2(int handle, unsigned int key, unsigned int addr) {
  // `addr` holds the address in network order in memory, as s_addr does: its bytes are stored as they lie.
  return kvs::put(handle, key, KVSTORE_KIND_IP, &addr, sizeof addr);
}

int kvstore_kind_of(int handle, unsigned int key) {
  const int rc = kvs::with_value(
      handle, key, [](const kvs::ValueView &v, void *) { return static_cast<int>(v.kind); }, nullptr);
  return rc == kvs::kMissing ? KVSTORE_KIND_NONE : rc;
}

}  // extern "C"
