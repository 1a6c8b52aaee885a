// Record groups: fixed lists of (key, record offset, kind) that one walker moves between the
// configuration store and a cellular_info record. The lists are data; the only code is the walker
// and the three shapes that are not plain rows (the band name table, the APN profile slots and the
// host's conditional status blocks).
#include "modemkit/groups.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <utility>

#include "kvstore.h"
#include "support/handles.h"
#include "support/log.h"

#include "group_tables.h"

namespace {

using namespace modemkit::tables;

// ---- The walker.

class Exchange {
 public:
  Exchange(int handle, cellular_info_t* record)
      : h_(handle), rec_(reinterpret_cast<unsigned char*>(record)) {}

  void read_value(Kind kind, uint32_t key, uint16_t offset, uint16_t size) const {
    switch (kind) {
      case Kind::U32: {
        unsigned int v = 0;
        if (read_csman_uint(h_, key, &v) >= 0) put(offset, v);
        break;
      }
      case Kind::I32: {
        int v = 0;
        if (read_csman_int(h_, key, &v) >= 0) put(offset, v);
        break;
      }
      case Kind::U16: {
        unsigned short v = 0;
        if (read_csman_us(h_, key, &v) >= 0) put(offset, v);
        break;
      }
      case Kind::Text: {
        // Through a zeroed buffer: a missing key leaves the field as it was, and a text that fills
        // the field is cut and terminated within it.
        char buf[kMaxText] = {};
        if (read_csman(h_, key, buf, size, CSM_KIND_STR) >= 0) {
          buf[size - 1] = '\0';
          std::memcpy(rec_ + offset, buf, size);
        }
        break;
      }
      default:
        break;
    }
  }

  void write_value(Kind kind, uint32_t key, uint16_t offset, uint16_t size) const {
    switch (kind) {
      case Kind::U32:
        write_csman_uint(h_, key, get<unsigned int>(offset));
        break;
      case Kind::I32:
        write_csman_int(h_, key, get<int>(offset));
        break;
      case Kind::Text: {
        // The record's text may fill its field without a terminator; publish at most size - 1 bytes.
        char buf[kMaxText];
        const std::size_t n = strnlen(reinterpret_cast<const char*>(rec_ + offset), size - 1u);
        std::memcpy(buf, rec_ + offset, n);
        buf[n] = '\0';
        write_csman_str(h_, key, buf);
        break;
      }
      case Kind::ZeroU32:
        write_csman_uint(h_, key, 0);
        break;
      case Kind::EmptyText:
        write_csman_str(h_, key, "");
        break;
      case Kind::Clear:
        write_csman(h_, key, nullptr, 0, CSM_KIND_CLEAR);
        break;
      default:  // 16-bit fields are never published
        break;
    }
  }

  void perform(const Item& it, bool reading) const {
    if (it.skip_flag != kNone && (rec_[it.skip_flag] & 1u) != 0) return;
    if (it.only_if_set != kNone && get<int>(it.only_if_set) == 0) return;
    switch (it.kind) {
      case Kind::BandNames:
      case Kind::BandNamesEmpty:
        for (uint32_t r = 0; r < CELLULAR_BAND_ROWS; ++r) {
          for (uint8_t c = 0; c < it.count; ++c) {
            const uint32_t key = kBandColumns[c].key + r;
            const auto offset = static_cast<uint16_t>(kBandColumns[c].offset + CELLULAR_BAND_NAME_SIZE * r);
            if (it.kind == Kind::BandNamesEmpty)
              write_value(Kind::EmptyText, key, 0, 0);
            else if (reading)
              read_value(Kind::Text, key, offset, CELLULAR_BAND_NAME_SIZE);
            else
              write_value(Kind::Text, key, offset, CELLULAR_BAND_NAME_SIZE);
          }
        }
        return;
      case Kind::ApnProfiles:
        if (reading) read_apn_profiles(static_cast<ApnKeys>(it.count));
        return;
      default:
        break;
    }
    for (uint32_t i = 0; i < it.count; ++i) {
      const uint32_t key = it.key + i * it.key_step;
      const auto offset = static_cast<uint16_t>(it.offset + i * it.size);
      if (reading)
        read_value(it.kind, key, offset, it.size);
      else
        write_value(it.kind, key, offset, it.size);
    }
  }

 private:
  template <typename T>
  void put(uint16_t offset, T v) const {
    std::memcpy(rec_ + offset, &v, sizeof v);
  }
  template <typename T>
  T get(uint16_t offset) const {
    T v;
    std::memcpy(&v, rec_ + offset, sizeof v);
    return v;
  }

  void read_apn_profiles(ApnKeys keys) const {
    if (keys == kApnFixedIntKeys) {
      // The host writes the index file just before it asks for this group; give it a moment.
      const timespec pause{0, 20 * 1000 * 1000};
      nanosleep(&pause, nullptr);
    }
    const uint32_t p = active_apn_profile();
    for (const ApnItem& a : kApnItems) {
      const bool fixed_key = a.kind == Kind::I32 && keys == kApnFixedIntKeys;
      const uint32_t key = fixed_key ? a.key : a.key + kApnKeyStride * p;
      read_value(a.kind, key, static_cast<uint16_t>(a.offset + a.size * p), a.size);
    }
  }

  // The profile the host selected for modem 0. No file, -1 and 255 all mean profile 0; an index
  // the 32 profile slots cannot hold would land outside them, so it falls back to profile 0 too.
  static uint32_t active_apn_profile() {
    char path[64];
    std::snprintf(path, sizeof path, MODEMKIT_APN_PROFILE_INDEX_FILE, 0);
    const support::File f{std::fopen(path, "r")};
    if (!f) return 0;
    int p = 0;
    if (std::fscanf(f.get(), "%3d", &p) != 1) return 0;
    if (p == -1 || p == 255) return 0;
    if (p < 0 || p >= CELLULAR_APN_PROFILES) {
      support::log("apn profile index %d has no profile slot, profile 0 used", p);
      return 0;
    }
    return static_cast<uint32_t>(p);
  }

  int h_;
  unsigned char* rec_;
};

}  // namespace

extern "C" int modemkit_store_group(int type, cellular_info_t* record, int group) {
  if (record == nullptr) return -1;
  const int h = open_csman(nullptr, 0);
  if (h < 0) {
    support::log("Open csman fail!");
    return -1;
  }
  const bool reading = type == MODEMKIT_GROUP_READ;
  if ((reading || type == MODEMKIT_GROUP_WRITE) && group > 0 && group < kGroupCount) {
    const Exchange x(h, record);
    // Continuations never chain further than one group; the bound only guards the table.
    for (int g = group, hops = 0; g != 0 && hops < kGroupCount; ++hops) {
      const List& l =
          reading ? kGroups[static_cast<std::size_t>(g)].read : kGroups[static_cast<std::size_t>(g)].write;
      for (std::size_t i = 0; i < l.count; ++i) x.perform(l.items[i], reading);
      g = l.next;
    }
  }
  close_csman(h);
  return 0;
}
