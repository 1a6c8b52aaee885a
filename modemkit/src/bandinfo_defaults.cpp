#include "bandinfo_defaults.h"

#include <cstring>
#include <span>

#include "bandinfo_settings.h"

namespace modemkit::bandinfo {

namespace {

enum class Kind : uint8_t {
  U32,   // 32-bit little-endian integer
  ZERO,  // `size` bytes set to 0
  TEXT,  // NUL-terminated text in a field of `size` bytes, the rest of the field zeroed
};

struct Row {
  uint32_t offset;
  Kind kind;
  uint32_t size;  // field size in bytes
  uint32_t value;
  const char* text;
};

constexpr Row u32(uint32_t offset, uint32_t value) { return {offset, Kind::U32, 4, value, nullptr}; }
constexpr Row zero(uint32_t offset, uint32_t size) { return {offset, Kind::ZERO, size, 0, nullptr}; }
constexpr Row text(uint32_t offset, uint32_t size, const char* t) { return {offset, Kind::TEXT, size, 0, t}; }

// Fields of the record outside the two SIM profile blocks.
constexpr Row kRecordDefaults[] = {
    u32(0, 1),              // band_table_ready
    u32(18500, 1),          // band_select_simA.enable
    u32(18504, 5),          // band_select_simA.prefer_mode
    u32(18532, 1),          // band_select_simB.enable
    u32(18536, 5),          // band_select_simB.prefer_mode
    u32(18540, 3),          // dualsim_enable
    u32(18548, 1),          // key_001e2870
    text(18588, 32, "EU"),  // hw_version
    u32(18948, 0),          // sim_status
    u32(18952, 0),          // key_801e7570
    u32(18956, 0),          // dualsim_card_status
    u32(18960, 0),          // key_801e7c60
    u32(18964, 0),          // key_801e7fe3
    u32(18968, 0),          // key_001e2730
    u32(18972, 0),          // key_801e7120
    u32(18976, 1),          // key_001e0099
    u32(18980, 0),          // key_801e8950
    u32(18984, 0),          // key_801e7f10
    u32(18988, 0),          // key_8000f280
    u32(18992, 15),         // key_8000f240
    u32(18996, 16),         // key_8000f250
    u32(19000, 1),          // key_8000f260
    u32(19004, 1),          // key_8000f270
    u32(19008, 0),          // key_801e9500
    u32(19012, 1),          // key_801e8940
    u32(19016, 1),          // reserved_19016
    zero(26328, 8),         // key_001e41a0, key_001e41b0
    u32(26336, 2),          // reserved_26336
    zero(26344, 8),         // reserved_26344, key_001e20b0
    u32(26356, 0),          // key_801e0701
    zero(26372, 8),         // reserved_26372, reserved_26376
    u32(26416, 0),          // reserved_26416
    text(26560, 32, ""),    // key_801e5301_copy
    zero(26604, 8),         // mcc, mnc
    zero(26612, 8),         // creg_stat, ps_reg_stat
    zero(26620, 8),         // rssi_dbm, cell_id
    u32(26628, 0),          // channel
    u32(26664, 0),          // tac
    text(26668, 32, ""),    // rsrp
    zero(26700, 8),         // rsrq, sinr
    u32(26708, 0),          // lac
    zero(27236, 8),         // reserved_27236, reserved_27240
    zero(33464, 8),         // gnss_enable, gnss_mode
    zero(33472, 8),         // gnss_nmea_set, key_80b60050
};

// The SIM B profile block lies this many bytes after the SIM A block.
constexpr uint32_t kSimBlockDistance = 3520;

struct SimRow {
  uint32_t offset_simA;
  Kind kind;
  uint32_t size;
  uint32_t value;  // same integer for both SIMs
  const char* text_simA;
  const char* text_simB;
};

constexpr SimRow kSimProfileDefaults[] = {
    {19260, Kind::U32, 4, 1, nullptr, nullptr},  // apn_mode
    {19264, Kind::TEXT, 32, 0, "internet", ""},  // apn
    {19296, Kind::TEXT, 32, 0, kDialDefaults.access_code, kDialDefaults.access_code},
    {19328, Kind::TEXT, 32, 0, kDialDefaults.phone_number, kDialDefaults.phone_number},
    {19360, Kind::TEXT, 32, 0, "", ""},                    // key_001e40d0 / key_001e40e0
    {19392, Kind::TEXT, 32, 0, "", ""},                    // key_001e40f0 / key_001e4110
    {19424, Kind::U32, 4, 0, nullptr, nullptr},            // key_001e2390 / key_001e23a0
    {19436, Kind::ZERO, 8, 0, nullptr, nullptr},           // key_001e4120 + reserved
    {19444, Kind::ZERO, 8, 0, nullptr, nullptr},           // reserved
    {19452, Kind::TEXT, 32, 0, "aapn00000", "bapn00000"},  // profile_apn[0]
    {19484, Kind::TEXT, 32, 0, "aapn11111", "bapn11111"},  // profile_apn[1]
    {19516, Kind::TEXT, 32, 0, "aapn22222", "bapn22222"},  // profile_apn[2]
    {20476, Kind::TEXT, 32, 0, "aanigi0", "banigi0"},      // profile_user[0]
    {20508, Kind::TEXT, 32, 0, "aanigi1", "banigi1"},      // profile_user[1]
    {20540, Kind::TEXT, 32, 0, "aanigi2", "banigi2"},      // profile_user[2]
    {21500, Kind::TEXT, 32, 0, kDialDefaults.password_simA[0], kDialDefaults.password_simB[0]},
    {21532, Kind::TEXT, 32, 0, kDialDefaults.password_simA[1], kDialDefaults.password_simB[1]},
    {21564, Kind::TEXT, 32, 0, kDialDefaults.password_simA[2], kDialDefaults.password_simB[2]},
    {22524, Kind::ZERO, 12, 0, nullptr, nullptr},  // profile_value1[0-2]
    {22652, Kind::ZERO, 12, 0, nullptr, nullptr},  // profile_value2[0-2]
};

void apply(std::span<unsigned char> rec, uint32_t offset, Kind kind, uint32_t size, uint32_t value,
           const char* t) {
  if (offset > rec.size() || size > rec.size() - offset) return;
  unsigned char* field = rec.data() + offset;
  switch (kind) {
    case Kind::U32:
      // The record file is little-endian on every board this runs on; store byte by byte anyway so
      // the image is right whatever the host.
      for (uint32_t i = 0; i < 4 && i < size; ++i) field[i] = static_cast<unsigned char>(value >> (8 * i));
      break;
    case Kind::ZERO:
      std::memset(field, 0, size);
      break;
    case Kind::TEXT: {
      std::memset(field, 0, size);
      const std::size_t n = t ? std::strlen(t) : 0;
      if (size > 0) std::memcpy(field, t ? t : "", n < size ? n : size - 1);
      break;
    }
  }
}

}  // namespace

void apply_record_defaults(unsigned char* record, std::size_t size) {
  if (!record) return;
  std::span<unsigned char> rec{record, size};
  for (const Row& r : kRecordDefaults) apply(rec, r.offset, r.kind, r.size, r.value, r.text);
  for (const SimRow& r : kSimProfileDefaults) {
    apply(rec, r.offset_simA, r.kind, r.size, r.value, r.text_simA);
    apply(rec, r.offset_simA + kSimBlockDistance, r.kind, r.size, r.value, r.text_simB);
  }
}

}  // namespace modemkit::bandinfo
