// The store-group tables: for each group, the (key, record field, kind) rows one walker moves
// between the configuration store and a cellular_info record, and the shapes that are not plain rows
// (the band name table, the APN profile slots). Data only: groups.cpp walks them, keynames.cpp names
// the store's keys after the record fields they move. Internal to modemkit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "cellrouter/keys.h"
#include "modemkit/cellular_info.h"

namespace modemkit::tables {

// The kind decides the store call and also which Item members have a meaning, so it has to be
// looked at before offset, size or count. For the band and APN kinds, `count` is a column number
// or a key mode, not a repetition count. U32 and I32 both move four bytes, so one key may use
// either: group 15 reads 0x801E3801 as I32 and writes it as U32.
enum class Kind : uint8_t {
  U32,             // read_csman_uint / write_csman_uint
  I32,             // read_csman_int / write_csman_int
  // Keep this kind out of write lists by hand: row_fits checks its two-byte width but cannot tell
  // a read list from a write list.
  U16,             // read_csman_us (read lists only)
  Text,            // read_csman kind 4 of at most `size` bytes / write_csman_str
  ZeroU32,         // write 0, no record field
  EmptyText,       // write "", no record field
  Clear,           // clear the key, no record field
  BandNames,       // band name table, `count` columns, row by row
  BandNamesEmpty,  // "" to every name of the first `count` columns, row by row
  ApnProfiles,     // the active profile's slots of both SIMs (`count` is an ApnKeys)
};

// Unscoped and based on uint8_t on purpose: the value travels in Item::count, and apn_profiles can
// brace-initialise that member from it without a cast or a narrowing error. kApnFixedIntKeys makes
// that count 0, which is valid here because an ApnProfiles row is not repeated.
enum ApnKeys : uint8_t {
  kApnFixedIntKeys = 0,    // the two profile values come from one key each, whatever the profile
  kApnIndexedIntKeys = 1,  // every item's key moves with the profile (stride 16)
};

// Marks a condition as absent. Zero cannot do this job, because offset 0 is a real place in the
// record, its first member. Offsets are 16 bits wide throughout, so record members named in rows
// must start below this value.
constexpr uint16_t kNone = 0xFFFF;

// One table row. The helpers below fill it by position, so changing the order of the members means
// changing every helper with it. The defaults describe a plain row: one repetition, no conditions
// and no field name, which is what the rows without a record field rely on.
struct Item {
  uint32_t key = 0;
  uint16_t offset = 0;
  uint16_t size = 0;
  Kind kind = Kind::U32;
  uint8_t count = 1;  // repetitions: key + i * key_step, offset + i * size
  // Added to the key only. The record side advances by `size`, so the store's spacing and the
  // array's element width are independent: five U32 values may sit 256 keys apart yet 4 bytes
  // apart in the record.
  uint16_t key_step = 0;
  // The tested value is in the record, not in the store. Offset and width are fixed at four bytes,
  // so the member named here must be a 32-bit one.
  uint16_t only_if_set = kNone;  // run only when the i32 at this offset is not 0
  uint16_t skip_flag = kNone;    // skip when bit 0 of the byte at this offset is set
  const char* field = nullptr;   // the record member it moves, as written in the row
};

// Offset, size and name of a record member, so every row names the field it moves.
#define F(member)                                           \
  static_cast<uint16_t>(offsetof(cellular_info_t, member)), \
      static_cast<uint16_t>(sizeof(std::declval<cellular_info_t&>().member)), #member
// Bare offset for the places that need no size or name: the two row conditions and the band
// columns. It accepts nested members and array elements, such as band_table[4][0].
#define AT(member) static_cast<uint16_t>(offsetof(cellular_info_t, member))

// F(member) expands to three arguments, offset, size and name, so a row is written with two
// arguments but fills all four parameters. The size comes from the member itself and is not forced
// to 4 here; row_fits rejects a member of another width at compile time.
constexpr Item u32(uint32_t key, uint16_t offset, uint16_t size, const char* field) {
  return {key, offset, size, Kind::U32, 1, 0, kNone, kNone, field};
}
constexpr Item i32(uint32_t key, uint16_t offset, uint16_t size, const char* field) {
  return {key, offset, size, Kind::I32, 1, 0, kNone, kNone, field};
}
constexpr Item u16(uint32_t key, uint16_t offset, uint16_t size, const char* field) {
  return {key, offset, size, Kind::U16, 1, 0, kNone, kNone, field};
}
// The size is the whole capacity of the member, since F takes sizeof of the array. It limits how
// many bytes a read may bring in, and row_fits holds it between 1 and kMaxText.
constexpr Item txt(uint32_t key, uint16_t offset, uint16_t size, const char* field) {
  return {key, offset, size, Kind::Text, 1, 0, kNone, kNone, field};
}
// A zero offset and size here mean that no field takes part. row_fits lets such rows through
// without a bounds check, so the walker must not use their offset.
constexpr Item zero(uint32_t key) { return {key, 0, 0, Kind::ZeroU32}; }
constexpr Item empty(uint32_t key) { return {key, 0, 0, Kind::EmptyText}; }
constexpr Item clear(uint32_t key) { return {key, 0, 0, Kind::Clear}; }
// The key stays 0 because the keys of a band row come from kBandColumns. `count` says how many
// columns to take from the front of that table, so a subset can only be a leading one.
constexpr Item band_names(uint8_t columns) { return {0, 0, 0, Kind::BandNames, columns}; }
constexpr Item band_names_empty(uint8_t columns) { return {0, 0, 0, Kind::BandNamesEmpty, columns}; }
// Stands for the whole of kApnItems in one row, since the profile number is known only at run time
// and the keys and offsets depend on it.
constexpr Item apn_profiles(ApnKeys keys) { return {0, 0, 0, Kind::ApnProfiles, keys}; }
// Works on a copy, so it can wrap any plain row. The row must name the first element, as in
// key_801e0201[0], because the size found there is also the step through the record. Naming a
// whole five-element array would give a size of 20 and fail row_fits. With count 5 and step 16,
// 0x8001011D becomes 0x8001011D, 0x8001012D and so on up to 0x8001015D.
constexpr Item repeat(Item it, uint8_t count, uint16_t key_step) {
  it.count = count;
  it.key_step = key_step;
  return it;
}
// A skipped row leaves its key in the store as it was; it does not zero it. Applied to a repeated
// row, the condition covers the row as a whole. Calling it twice on one row keeps the outer
// offset, not both.
constexpr Item when_set(uint16_t offset, Item it) {
  it.only_if_set = offset;
  return it;
}
// The opposite sense to when_set: a set bit suppresses the row. The two use separate members, so a
// row can carry both, and then it runs only if the bit is clear and the 32-bit value is not 0.
constexpr Item unless_flag(uint16_t offset, Item it) {
  it.skip_flag = offset;
  return it;
}
// The flag is attached to each row rather than to the list, so a new row that belongs to the block
// has to be wrapped too, or it will be written even while the host holds the block back.
constexpr Item block_a(Item it) { return unless_flag(AT(host_block_a_flags), it); }
constexpr Item block_b(Item it) { return unless_flag(AT(host_block_b_flags), it); }

// The band name table: column c's row r is key base + r at offset of band_table[c - 1][r].
struct BandColumn {
  uint32_t key;
  uint16_t offset;
};
// The bases follow no single formula, so look them up by column: column 5 is at 0x801E9590, while
// column 6 returns to 0x801E80D0. Several bases are 32 apart, which limits a column to 32 rows. A
// 33rd row of column 6 would land on 0x801E80F0, the key of band_table_ready.
constexpr BandColumn kBandColumns[CELLULAR_BAND_COLUMNS] = {
    {0x801E8050, AT(band_table[0][0])}, {0x801E8070, AT(band_table[1][0])},
    {0x801E8090, AT(band_table[2][0])}, {0x801E80B0, AT(band_table[3][0])},
    {0x801E9590, AT(band_table[4][0])}, {0x801E80D0, AT(band_table[5][0])},
    {0x801EA480, AT(band_table[6][0])}, {0x801EA4A0, AT(band_table[7][0])},
    {0x801EA4C0, AT(band_table[8][0])},
};

// The active APN profile's slots, SIM A then SIM B. Profile p is at key + 16p and offset + size * p;
// with fixed integer keys the two profile values keep their base key.
struct ApnItem {
  // Key of profile 0. Profile 3 of the first item, for example, is 0x001E6200 + 48 = 0x001E6230.
  uint32_t key;
  uint16_t offset;
  uint16_t size;
  const char* field;
  Kind kind;
};
// The SIM A and SIM B bases of each value are 256 apart, so this stride leaves room for sixteen
// profiles. Profile 16 of SIM A's APN would be 0x001E6300, which is SIM B's profile 0.
constexpr uint32_t kApnKeyStride = 16;
// Each row names slot 0, so its size is that of one slot and serves as the step through the
// record. For profile 2, profile_value1 of SIM A goes to offset + 2 * size in either mode, but its
// key is 0x001E6A20 with indexed integer keys and stays 0x001E6A00 with fixed ones. The text items
// move with the profile in both modes.
constexpr ApnItem kApnItems[] = {
    {0x001E6200, F(sim_profile_simA.profile_apn[0]), Kind::Text},
    {0x001E6800, F(sim_profile_simA.profile_password[0]), Kind::Text},
    {0x001E6600, F(sim_profile_simA.profile_user[0]), Kind::Text},
    {0x001E6A00, F(sim_profile_simA.profile_value1[0]), Kind::I32},
    {0x001E7800, F(sim_profile_simA.profile_value2[0]), Kind::I32},
    {0x001E6300, F(sim_profile_simB.profile_apn[0]), Kind::Text},
    {0x001E6900, F(sim_profile_simB.profile_password[0]), Kind::Text},
    {0x001E6700, F(sim_profile_simB.profile_user[0]), Kind::Text},
    {0x001E6B00, F(sim_profile_simB.profile_value1[0]), Kind::I32},
    {0x001E7900, F(sim_profile_simB.profile_value2[0]), Kind::I32},
};

// ---- Read lists (store -> record), in the order they are performed.

constexpr Item kRead1[] = {
    u32(CSID_DUALSIM_ENABLE, F(dualsim_enable)),
    u32(CSID_PORT_3G, F(key_801e0701)),
};

constexpr Item kRead2[] = {
    u32(0x8000F240, F(key_8000f240)),
    u32(0x8000F250, F(key_8000f250)),
    u32(0x8000F260, F(key_8000f260)),
    u32(0x8000F270, F(key_8000f270)),
    u32(CSID_SIM_STATUS, F(sim_status)),
    u32(0x8000F280, F(key_8000f280)),
    u32(CSID_DUALSIM_CARD_STATUS, F(dualsim_card_status)),
    u32(CSID_DUALSIM_ENABLE, F(dualsim_enable)),
    u32(CSID_PORT_3G, F(key_801e0701)),
    u32(0x801E8950, F(key_801e8950)),
};

constexpr Item kRead6[] = {
    u32(CSID_SIM_STATUS, F(sim_status)),
    u32(CSID_DUALSIM_CARD_STATUS, F(dualsim_card_status)),
    u32(0x801E80F0, F(band_table_ready)),
    u32(CSID_BAND_SELECT_ENABLE_SIMA, F(band_select_simA.enable)),
    u32(0x001E7030, F(band_select_simB.enable)),
    u32(CSID_PREFER_MODE_SIMA, F(band_select_simA.prefer_mode)),
    u32(0x001E7080, F(band_select_simB.prefer_mode)),
    u32(CSID_DUALSIM_ENABLE, F(dualsim_enable)),
    u32(0x001E2870, F(key_001e2870)),
    txt(CSID_HW_VERSION, F(hw_version)),
    txt(CSID_MODEL_NAME, F(model_name)),
    txt(CSID_FW_VERSION, F(fw_version)),
    txt(0x801E8600, F(manufacturer)),
    txt(0x801E2B81, F(imei)),
    txt(0x801E5301, F(imsi)),
    band_names(CELLULAR_BAND_COLUMNS),
};

constexpr Item kRead7[] = {
    u32(CSID_PORT_3G, F(key_801e0701)),
    u32(0x801E7570, F(key_801e7570)),
    u32(CSID_DUALSIM_CARD_STATUS, F(dualsim_card_status)),
    u32(CSID_DUALSIM_ENABLE, F(dualsim_enable)),
    u32(0x001E0099, F(key_001e0099)),
    u32(0x801E8950, F(key_801e8950)),
    u32(CSID_SIM_STATUS, F(sim_status)),
    u32(0x801E7FE3, F(key_801e7fe3)),
    u32(0x001E2730, F(key_001e2730)),
    u32(0x801E7120, F(key_801e7120)),
    u32(0x801E7F10, F(key_801e7f10)),
    u32(0x8000F280, F(key_8000f280)),
    u32(0x8000F240, F(key_8000f240)),
    u32(0x8000F250, F(key_8000f250)),
    u32(0x8000F260, F(key_8000f260)),
    u32(0x8000F270, F(key_8000f270)),
    u32(0x801E9500, F(key_801e9500)),
};

constexpr Item kRead8[] = {
    txt(0x001E4090, F(sim_lock.pin_code_simA)),
    txt(0x001E40A0, F(sim_lock.pin_code_simB)),
    txt(0x801E75B0, F(sim_lock.key_801e75b0)),
    i32(CSID_DUALSIM_CARD_STATUS, F(sim_lock.dualsim_card_status)),
    i32(0x801E3601, F(sim_lock.key_801e3601)),
};

constexpr Item kRead9[] = {
    u32(0x801E7C50, F(key_801e7c50)),
    txt(0x801E9050, F(key_801e9050)),
    txt(0x801E9060, F(key_801e9060)),
    txt(0x801E9070, F(key_801e9070)),
    u32(0x801E9080, F(key_801e9080)),
    u32(0x801E90B0, F(key_801e90b0)),
    u32(0x801E8940, F(key_801e8940)),
    u32(CSID_DUALSIM_ENABLE, F(dualsim_enable)),
    u32(CSID_DUALSIM_CARD_STATUS, F(dualsim_card_status)),
    txt(0x001E40F0, F(sim_profile_simA.key_001e40f0)),
    u32(0x001E2390, F(sim_profile_simA.key_001e2390)),
    u32(0x001E4120, F(sim_profile_simA.key_001e4120)),
    u32(0x001E7CC0, F(sim_profile_simA.key_001e7cc0)),
    u32(0x001E7CD0, F(sim_profile_simB.key_001e7cd0)),
    u32(0x001E7CF0, F(sim_profile_simB.key_001e7cf0)),
    u32(0x001E4180, F(sim_profile_simA.apn_mode)),
    txt(0x001E4010, F(sim_profile_simA.apn)),
    txt(0x001E40D0, F(sim_profile_simA.key_001e40d0)),
    u32(0x001E7CE0, F(sim_profile_simA.key_001e7ce0)),
    u32(0x001E4190, F(sim_profile_simB.apn_mode)),
    txt(0x001E4050, F(sim_profile_simB.apn)),
    txt(0x001E40E0, F(sim_profile_simB.key_001e40e0)),
    txt(0x001E4110, F(sim_profile_simB.key_001e4110)),
    u32(0x001E23A0, F(sim_profile_simB.key_001e23a0)),
    u32(0x001E4130, F(sim_profile_simB.key_001e4130)),
    apn_profiles(kApnFixedIntKeys),
};

constexpr Item kRead10[] = {
    txt(0x001E4010, F(sim_profile_simA.apn)),
    u32(CSID_SIM_STATE, F(modem_ready)),
    u32(CSID_PS_REG_STAT, F(ps_reg_stat)),
    u32(CSID_SERVICE_TYPE, F(service_type)),
    u32(CSID_PORT_3G, F(key_801e0701)),
    u32(CSID_DUALSIM_CARD_STATUS, F(dualsim_card_status)),
    u32(0x801E0C01, F(key_801e0c01)),
    u32(0x801E90C0, F(key_801e90c0)),
    u32(0x001E21D0, F(key_001e21d0)),
    u32(CSID_SIM_STATUS, F(sim_status)),
    u32(CSID_DUALSIM_ENABLE, F(dualsim_enable)),
    u32(0x801E9630, F(key_801e9630)),
    u32(0x001E7F00, F(key_001e7f00)),
    i32(0x801E9640, F(key_801e9640)),
    u32(0x001E41A0, F(key_001e41a0)),
    u32(0x001E41B0, F(key_001e41b0)),
    i32(CSID_PORT_USE3G, F(sim_lock.key_001e4200)),
    u32(0x001E20B0, F(key_001e20b0)),
    txt(0x805500B0, F(key_805500b0)),
    txt(0x001E40F0, F(sim_profile_simA.key_001e40f0)),
    u32(0x001E2390, F(sim_profile_simA.key_001e2390)),
    u32(0x001E4120, F(sim_profile_simA.key_001e4120)),
    u32(0x001E7A00, F(key_001e7a00)),
    u32(0x001E7A20, F(key_001e7a20)),
    u32(0x001E7A40, F(key_001e7a40)),
    u32(0x001E7A10, F(key_001e7a10)),
    u32(0x001E7A30, F(key_001e7a30)),
    u32(0x001E7A50, F(key_001e7a50)),
    u32(0x001E7A70, F(key_001e7a70)),
    txt(0x801E75A0, F(key_801e75a0)),
    txt(0x801E7580, F(key_801e7580)),
    txt(0x801E7590, F(key_801e7590)),
    u32(0x001E4180, F(sim_profile_simA.apn_mode)),
    txt(0x001E40D0, F(sim_profile_simA.key_001e40d0)),
    u32(0x001E7A60, F(key_001e7a60)),
    u32(0x001E4190, F(sim_profile_simB.apn_mode)),
    txt(0x001E4050, F(sim_profile_simB.apn)),
    txt(0x001E40E0, F(sim_profile_simB.key_001e40e0)),
    txt(0x001E4110, F(sim_profile_simB.key_001e4110)),
    u32(0x001E23A0, F(sim_profile_simB.key_001e23a0)),
    u32(0x001E4130, F(sim_profile_simB.key_001e4130)),
    apn_profiles(kApnIndexedIntKeys),
};

constexpr Item kRead11[] = {
    u32(CSID_SIM_STATE, F(modem_ready)), u32(0x801E0C01, F(key_801e0c01)),
    u32(0x001E24A1, F(key_001e24a1)),    u32(0x001E7DA0, F(key_001e7da0)),
    u32(CSID_SIM_STATUS, F(sim_status)), txt(CSID_MODEL_NAME, F(model_name)),
};

constexpr Item kRead12[] = {
    u32(CSID_DUALSIM_ENABLE, F(dualsim_enable)),
    u32(CSID_DUALSIM_CARD_STATUS, F(dualsim_card_status)),
    u32(CSID_PREFER_MODE_SIMA, F(band_select_simA.prefer_mode)),
    u32(0x001E7080, F(band_select_simB.prefer_mode)),
};

constexpr Item kRead13[] = {
    u32(0x805500F0, F(key_805500f0)), u32(0x80550110, F(key_80550110)), u32(0x80550120, F(key_80550120)),
    u32(0x80550130, F(key_80550130)), u32(0x80550140, F(key_80550140)), txt(0x805500B0, F(key_805500b0)),
};

constexpr Item kRead15[] = {
    i32(CSID_PORT_USE3G, F(sim_lock.key_001e4200)),
    i32(0x801E4100, F(sim_lock.key_801e4100)),
    i32(0x801E5010, F(sim_lock.key_801e5010)),
    i32(0x001E2491, F(sim_lock.key_001e2491)),
    u32(0x801E2D01, F(sim_lock.key_801e2d01)),
    i32(CSID_DUALSIM_CARD_STATUS, F(sim_lock.dualsim_card_status)),
    i32(CSID_SIM_STATUS, F(sim_lock.key_801e3c01)),
    i32(0x801E3601, F(sim_lock.key_801e3601)),
    txt(0x801E2E01, F(sim_lock.key_801e2e01)),
    i32(0x801E3B01, F(sim_lock.key_801e3b01)),
    i32(0x001E24B0, F(sim_lock.key_001e24b0)),
    txt(0x801E3301, F(sim_lock.key_801e3301)),
    txt(0x801E3401, F(sim_lock.key_801e3401)),
    txt(0x801E2F01, F(sim_lock.key_801e2f01)),
    txt(0x801E3001, F(sim_lock.key_801e3001)),
    txt(0x801E3101, F(sim_lock.key_801e3101)),
    txt(0x80550080, F(sim_lock.key_80550080)),
    i32(0x801E3801, F(sim_lock.key_801e3801)),
    i32(0x801E3501, F(sim_lock.key_801e3501)),
};

constexpr Item kRead16[] = {
    i32(0x801E5010, F(group16_table.key_801e5010)),
    i32(0x801E7F50, F(group16_table.key_801e7f50)),
    txt(0x80550080, F(group16_table.key_80550080)),
    i32(0x801E8400, F(group16_table.key_801e8400)),
};

constexpr Item kRead17[] = {
    i32(0x801E0C01, F(networks_select_table.key_801e0c01)),
    i32(CSID_PORT_3G, F(networks_select_table.key_801e0701)),
    i32(0x001E71D0, F(networks_select_table.key_001e71d0)),
    txt(0x80550080, F(networks_select_table.key_80550080)),
    txt(0x80550070, F(networks_select_table.key_80550070)),
    i32(0x00420270, F(networks_select_table.key_00420270)),
    i32(CSID_SIM_STATE, F(networks_select_table.key_801e5020)),
    u32(0x001E21A0, F(networks_select_table.key_001e21a0)),
    u32(0x001E2210, F(networks_select_table.key_001e2210)),
    i32(CSID_DUALSIM_ENABLE, F(networks_select_table.key_001e4000)),
    i32(CSID_DUALSIM_CARD_STATUS, F(networks_select_table.dualsim_card_status)),
    i32(0x001E2150, F(networks_select_table.key_001e2150)),
    i32(0x001E2270, F(networks_select_table.sle_mode)),
    i32(0x001E7090, F(networks_select_table.sle_mode_simA)),
    i32(CSID_PREFER_MODE_SIMA, F(networks_select_table.prefer_mode_simA)),
    i32(0x001E2270, F(networks_select_table.sle_mode_copy)),
    i32(0x001E7080, F(networks_select_table.prefer_mode_simB)),
    i32(0x001E70A0, F(networks_select_table.sle_mode_simB)),
    i32(0x001E2870, F(networks_select_table.key_001e2870)),
    txt(0x001E2280, F(networks_select_table.key_001e2280)),
    i32(0x001E2290, F(networks_select_table.key_001e2290)),
    txt(0x001E22A0, F(networks_select_table.key_001e22a0)),
    txt(0x001E70F0, F(networks_select_table.key_001e70f0)),
    i32(0x001E70B0, F(networks_select_table.key_001e70b0)),
    txt(0x001E70D0, F(networks_select_table.key_001e70d0)),
    txt(0x001E7100, F(networks_select_table.key_001e7100)),
    i32(0x001E70C0, F(networks_select_table.key_001e70c0)),
    txt(0x001E70E0, F(networks_select_table.key_001e70e0)),
};

constexpr Item kRead19[] = {
    i32(0x801E5010, F(group19_table.key_801e5010)),
    txt(0x801E2311, F(group19_table.key_801e2311)),
    txt(0x80550080, F(group19_table.key_80550080)),
};

constexpr Item kRead21[] = {
    u32(CSID_DUALSIM_CARD_STATUS, F(dualsim_card_status)),
    u32(0x001E4180, F(sim_profile_simA.apn_mode)),
    u32(0x001E4190, F(sim_profile_simB.apn_mode)),
};

constexpr Item kRead22[] = {
    u16(0x80550040, F(usb_vendor_id)),
    u16(0x80550050, F(usb_product_id)),
};

constexpr Item kRead20[] = {
    i32(0x00B60001, F(gnss_enable)),
    i32(0x00B6000B, F(gnss_mode)),
    i32(0x00B60002, F(gnss_nmea_set)),
};

constexpr Item kRead23[] = {
    i32(0x8002F006, F(key_8002f006)),
    i32(0x001E41C0, F(key_001e41c0)),
    u32(CSID_DUALSIM_ENABLE, F(dualsim_enable)),
    i32(0x001E7DB0, F(key_001e7db0)),
    i32(0x001E7DC0, F(key_001e7dc0)),
    i32(0x001E7F30, F(key_001e7f30)),
    i32(0x80550010, F(key_80550010)),
    i32(0x80550020, F(key_80550020)),
    txt(0x80550070, F(networks_select_table.key_80550070)),
    txt(0x80550080, F(networks_select_table.key_80550080)),
    i32(0x801E5010, F(sim_lock.key_801e5010)),
    i32(0x80550000, F(key_80550000)),
    u16(0x80550040, F(usb_vendor_id)),
    u16(0x80550050, F(usb_product_id)),
    i32(0x001E7F50, F(key_001e7f50)),
    u32(CSID_TEMPERATURE, F(temperature)),
    u32(CSID_PORT_3G, F(key_801e0701)),
    i32(0x001E7F10, F(key_001e7f10)),
    i32(0x001E7F20, F(key_001e7f20)),
    u32(CSID_DUALSIM_CARD_STATUS, F(dualsim_card_status)),
    i32(CSID_PREFER_MODE_SIMA, F(networks_select_table.prefer_mode_simA)),
    i32(0x001E7080, F(networks_select_table.prefer_mode_simB)),
    u32(CSID_SERVICE_TYPE, F(service_type)),
    i32(0x001E7F40, F(key_001e7f40)),
    u32(CSID_PS_REG_STAT, F(ps_reg_stat)),
    u32(CSID_RSSI, F(rssi_dbm)),
};

// The keys of the two SIMs interleave: 0x001E6FE0 and 0x001E7000 belong to SIM A, 0x001E6FF0 and
// 0x001E7010 to SIM B. Sorting the rows by key would mix the SIMs.
constexpr Item kRead24[] = {
    u32(0x001E6FE0, F(band_select_simA.lte_1_32)),
    u32(0x001E7000, F(band_select_simA.lte_33_64)),
    u32(0x001E6FF0, F(band_select_simB.lte_1_32)),
    u32(0x001E7010, F(band_select_simB.lte_33_64)),
};

constexpr Item kRead25[] = {
    u32(CSID_PORT_3G, F(key_801e0701)), u32(CSID_DUALSIM_CARD_STATUS, F(dualsim_card_status)),
    u32(0x801E9630, F(key_801e9630)),   u32(0x001E7F00, F(key_001e7f00)),
    u32(0x801E9600, F(key_801e9600)),   u32(0x801E9610, F(key_801e9610)),
};

// ---- Write lists (record -> store), in the order they are performed.

constexpr Item kWrite1[] = {
    u32(CSID_DUALSIM_CARD_STATUS, F(dualsim_card_status)),
    u32(0x801E7C60, F(key_801e7c60)),
};

constexpr Item kWrite2[] = {
    u32(CSID_PORT_3G, F(key_801e0701)),
    u32(0x801E7C60, F(key_801e7c60)),
    u32(0x801E8950, F(key_801e8950)),
};

constexpr Item kWrite6[] = {
    u32(CSID_DUALSIM_CARD_STATUS, F(dualsim_card_status)),
    u32(0x801E80F0, F(band_table_ready)),
    u32(CSID_SIM_STATE, F(modem_ready)),
    u32(CSID_BAND_SELECT_ENABLE_SIMA, F(band_select_simA.enable)),
    u32(0x001E7030, F(band_select_simB.enable)),
    u32(CSID_PREFER_MODE_SIMA, F(band_select_simA.prefer_mode)),
    u32(0x001E7080, F(band_select_simB.prefer_mode)),
    u32(CSID_DUALSIM_ENABLE, F(dualsim_enable)),
    u32(0x001E2870, F(key_001e2870)),
    txt(CSID_HW_VERSION, F(hw_version)),
    txt(CSID_MODEL_NAME, F(model_name)),
    txt(CSID_FW_VERSION, F(fw_version)),
    txt(0x801E8600, F(manufacturer)),
    txt(0x801E2B81, F(imei)),
    txt(0x801E5301, F(imsi)),
    u32(0x801E3501, F(pin_retries)),
    u32(0x801E3601, F(puk_retries)),
    txt(0x801E5311, F(iccid)),
    u32(0x801E8700, F(key_801e8700)),
    u32(0x801E8720, F(prefer_mode_show[0])),
    u32(0x801E8760, F(prefer_mode_show[1])),
    u32(0x801E8740, F(prefer_mode_show[2])),
    u32(0x801E8780, F(prefer_mode_show[3])),
    u32(0x801E87A0, F(prefer_mode_show[4])),
    u32(0x801EA900, F(key_801ea900)),
    u32(0x801E8000, F(band_capability[0])),
    u32(0x801E8010, F(band_capability[1])),
    u32(0x801E8020, F(band_capability[2])),
    u32(0x801E8030, F(band_capability[3])),
    u32(0x801E9580, F(band_capability[4])),
    u32(0x801E8040, F(band_capability[5])),
    u32(0x801EA450, F(band_capability[6])),
    u32(0x801EA460, F(band_capability[7])),
    u32(0x801EA470, F(band_capability[8])),
    u32(0x801E2380, F(ussd_unsupported)),
    band_names(CELLULAR_BAND_COLUMNS),
};

constexpr Item kWrite7[] = {
    u32(0x801E7570, F(key_801e7570)),    u32(CSID_DUALSIM_ENABLE, F(dualsim_enable)),
    u32(0x001E0099, F(key_001e0099)),    u32(0x801E8950, F(key_801e8950)),
    u32(CSID_SIM_STATUS, F(sim_status)), u32(CSID_DUALSIM_CARD_STATUS, F(dualsim_card_status)),
    u32(0x801E7C60, F(key_801e7c60)),    u32(0x801E7FE3, F(key_801e7fe3)),
    u32(0x001E2730, F(key_001e2730)),    u32(0x801E7120, F(key_801e7120)),
    u32(0x801E7F10, F(key_801e7f10)),    u32(0x8000F280, F(key_8000f280)),
    u32(0x8000F240, F(key_8000f240)),    u32(0x8000F250, F(key_8000f250)),
    u32(0x8000F260, F(key_8000f260)),    u32(0x8000F270, F(key_8000f270)),
    u32(0x801E9500, F(key_801e9500)),    u32(CSID_PS_REG_STAT, F(ps_reg_stat)),
};

constexpr Item kWrite8[] = {
    u32(CSID_SIM_STATUS, F(sim_status)),
    u32(0x801E1101, F(sim_lock.pin_state)),
};

constexpr Item kWrite9[] = {
    txt(0x801E9050, F(key_801e9050)),
    txt(0x801E9060, F(key_801e9060)),
    txt(0x801E9070, F(key_801e9070)),
    u32(0x801E9080, F(key_801e9080)),
    u32(0x801E90B0, F(key_801e90b0)),
    u32(0x801E8940, F(key_801e8940)),
    u32(CSID_DUALSIM_ENABLE, F(dualsim_enable)),
    u32(CSID_DUALSIM_CARD_STATUS, F(dualsim_card_status)),
    txt(0x001E4010, F(sim_profile_simA.apn)),
    txt(0x001E40D0, F(sim_profile_simA.key_001e40d0)),
    txt(0x001E40F0, F(sim_profile_simA.key_001e40f0)),
    u32(0x001E2390, F(sim_profile_simA.key_001e2390)),
    u32(0x001E4120, F(sim_profile_simA.key_001e4120)),
    u32(0x001E7CC0, F(sim_profile_simA.key_001e7cc0)),
    u32(0x001E7CE0, F(sim_profile_simA.key_001e7ce0)),
    txt(0x001E4050, F(sim_profile_simB.apn)),
    txt(0x001E40E0, F(sim_profile_simB.key_001e40e0)),
    txt(0x001E4110, F(sim_profile_simB.key_001e4110)),
    u32(0x001E23A0, F(sim_profile_simB.key_001e23a0)),
    u32(0x001E4130, F(sim_profile_simB.key_001e4130)),
    u32(0x001E7CD0, F(sim_profile_simB.key_001e7cd0)),
    u32(0x001E7CF0, F(sim_profile_simB.key_001e7cf0)),
    txt(0x801E75A0, F(key_801e75a0)),
    txt(0x801E7580, F(key_801e7580)),
    txt(0x801E7590, F(key_801e7590)),
    txt(0x801E75C0, F(key_801e75c0)),
    u32(0x801E7100, F(key_801e7100)),
    i32(0x80900010, F(key_80900010)),
};

constexpr Item kWrite10[] = {
    u32(CSID_PORT_3G, F(key_801e0701)),
    u32(0x801E90C0, F(key_801e90c0)),
    u32(0x801E9630, F(key_801e9630)),
    u32(0x8001016D, F(key_8001016d)),
    u32(0x801E5080, F(key_801e5080)),
    txt(0x8001019D, F(key_8001019d)),
    repeat(u32(0x801E0201, F(key_801e0201[0])), 5, 256),
    repeat(u32(0x8001011D, F(key_8001011d[0])), 5, 16),
};

constexpr Item kWrite11[] = {
    u32(0x001E7DA0, F(key_001e7da0)),
    u32(CSID_TEMPERATURE, F(temperature)),
    txt(CSID_SERVICE_NAME, F(service_name)),
    txt(CSID_OPERATOR_NAME, F(operator_name)),
    txt(0x801E2B71, F(smsc)),
    txt(0x801E5301, F(key_801e5301_copy)),
    u32(CSID_SERVICE_TYPE, F(service_type)),
    u32(0x801E1300, F(service_type_copy)),
    u32(CSID_CSQ, F(csq)),
    u32(CSID_SIGNAL_PERCENT, F(signal_percent)),
    u32(0x801E2B31, F(ps_attached)),
    u32(0x801E87E0, F(channel)),
    u32(0x801E2BB1, F(tac)),
    u32(0x801E2B61, F(lac)),
    txt(CSID_RSCP_TEXT, F(rscp)),
    u32(CSID_ECIO, F(ecio)),
    u32(0x801E2BA1, F(cell_id)),
    txt(0x801EA940, F(cell_id_text)),
    u32(CSID_RSRQ, F(rsrq)),
    txt(CSID_RSRP_TEXT, F(rsrp)),
    u32(CSID_RSSI, F(rssi_dbm)),
    u32(0x801E1A01, F(creg_stat)),
    u32(CSID_PS_REG_STAT, F(ps_reg_stat)),
    u32(0x801E2B41, F(mcc)),
    u32(0x801E2B51, F(mnc)),
    u32(CSID_SINR, F(sinr)),
    txt(CSID_BAND_NAME, F(band_name)),
    txt(0x801E89C0, F(scc_band)),
    u32(0x801E88C0, F(scc_rssi)),
    u32(0x801E88E0, F(scc_rsrp)),
    u32(0x801E95B0, F(scc_rsrq)),
    u32(0x801E95D0, F(scc_sinr)),
    u32(0x801E95F0, F(scc_active)),
    // Block A: the host may keep these keys to itself (bit 0 of host_block_a_flags).
    block_a(txt(0x801EA510, F(key_801ea510))),
    block_a(when_set(AT(key_801ea520), i32(0x801EA530, F(key_801ea530)))),
    block_a(when_set(AT(key_801ea520), i32(0x801EA540, F(key_801ea540)))),
    block_a(i32(0x801EA520, F(key_801ea520))),
    block_a(when_set(AT(key_801ea550), i32(0x801EA560, F(key_801ea560)))),
    block_a(when_set(AT(key_801ea550), i32(0x801EA570, F(key_801ea570)))),
    block_a(when_set(AT(key_801ea550), i32(0x801EA580, F(key_801ea580)))),
    block_a(when_set(AT(key_801ea550), i32(0x801EA590, F(key_801ea590)))),
    block_a(i32(0x801EA550, F(key_801ea550))),
    block_a(when_set(AT(key_801ea5a0), repeat(i32(0x801EA5B0, F(key_801ea5b0[0])), 5, 16))),
    block_a(i32(0x801EA5A0, F(key_801ea5a0))),
    block_a(when_set(AT(key_801ea600), repeat(i32(0x801EA610, F(key_801ea610[0])), 5, 16))),
    block_a(when_set(AT(key_801ea600), i32(0x801EA670, F(key_801ea670)))),
    block_a(when_set(AT(key_801ea600), i32(0x801EA680, F(key_801ea680)))),
    block_a(when_set(AT(key_801ea600), i32(0x801EA690, F(key_801ea690)))),
    block_a(when_set(AT(key_801ea600), i32(0x801EA6A0, F(key_801ea6a0)))),
    block_a(i32(0x801EA600, F(key_801ea600))),
    block_a(i32(0x801EA660, F(key_801ea600))),
    // Block B: a count and up to sixteen texts (bit 0 of host_block_b_flags keeps them back).
    block_b(when_set(AT(key_801ea780), repeat(txt(0x801EA790, F(key_801ea790[0])), 16, 16))),
    block_b(i32(0x801EA780, F(key_801ea780))),
};

constexpr Item kWrite14[] = {
    u32(CSID_SIM_STATE, F(modem_ready)),
    u32(CSID_SIM_STATUS, F(sim_status)),
    u32(CSID_PS_REG_STAT, F(ps_reg_stat)),
    // Nothing may still claim a connection, a signal or an identity after a power cycle.
    zero(CSID_TEMPERATURE),
    zero(CSID_SERVICE_TYPE),
    zero(0x801E1300),
    zero(CSID_CSQ),
    zero(CSID_SIGNAL_PERCENT),
    zero(0x801E2B31),
    zero(0x801E87E0),
    zero(0x801E2BB1),
    zero(0x801E2B61),
    zero(CSID_ECIO),
    zero(0x801E2BA1),
    zero(CSID_RSRQ),
    zero(CSID_RSSI),
    zero(0x801E1A01),
    zero(0x801E2B41),
    zero(0x801E2B51),
    zero(CSID_SINR),
    zero(0x801E80F0),
    zero(0x801E3501),
    zero(0x801E3601),
    zero(0x801E8700),
    zero(0x801E8720),
    zero(0x801E8760),
    zero(0x801E8740),
    zero(0x801E8780),
    zero(0x801E87A0),
    zero(0x801EA900),
    zero(0x801E8000),
    zero(0x801E8010),
    zero(0x801E8020),
    zero(0x801E8030),
    zero(0x801E9580),
    zero(0x801E8040),
    empty(CSID_SERVICE_NAME),
    empty(CSID_OPERATOR_NAME),
    empty(0x801E2B71),
    empty(CSID_RSCP_TEXT),
    empty(0x801EA940),
    empty(CSID_RSRP_TEXT),
    empty(CSID_BAND_NAME),
    empty(CSID_HW_VERSION),
    empty(CSID_MODEL_NAME),
    empty(CSID_FW_VERSION),
    empty(0x801E8600),
    empty(0x801E2B81),
    empty(0x801E5301),
    empty(0x801E5311),
    band_names_empty(6),
};

constexpr Item kWrite15[] = {
    u32(0x801E3701, F(sim_lock.key_801e3701)), u32(0x801E3901, F(sim_lock.key_801e3901)),
    u32(0x801E3801, F(sim_lock.key_801e3801)), u32(0x801E3501, F(sim_lock.key_801e3501)),
    u32(0x801E3601, F(sim_lock.key_801e3601)), u32(CSID_SIM_STATUS, F(sim_lock.key_801e3c01)),
    txt(0x801E75B0, F(sim_lock.key_801e75b0)), u32(0x801E3B01, F(sim_lock.key_801e3b01)),
    u32(0x801E2D01, F(sim_lock.key_801e2d01)), u32(0x801E1101, F(sim_lock.pin_state)),
    txt(0x801E3201, F(sim_lock.key_801e3201)), txt(0x801E2E01, F(sim_lock.key_801e2e01)),
};

constexpr Item kWrite16[] = {
    txt(0x801E5210, F(group16_table.key_801e5210)),
    u32(0x801E7F50, F(group16_table.key_801e7f50)),
    u32(0x801E8400, F(group16_table.key_801e8400)),
};

constexpr Item kWrite17[] = {
    u32(0x801E7F50, F(networks_select_table.key_801e0c01)),
    u32(CSID_SIM_STATE, F(networks_select_table.key_801e5020)),
    u32(0x001E7090, F(networks_select_table.sle_mode_simA)),
    u32(0x001E2270, F(networks_select_table.sle_mode)),
    u32(0x001E70A0, F(networks_select_table.sle_mode_simB)),
};

// Clears twelve keys that kRead17 loads, but leaves the prefer-mode keys 0x001E7070 and 0x001E7080
// alone. The fields in networks_select_table are not touched, so they hold the old values until
// the group is read again.
constexpr Item kWrite18[] = {
    clear(0x001E2280), clear(0x001E22A0), clear(0x001E2290), clear(0x001E70F0),
    clear(0x001E70D0), clear(0x001E70B0), clear(0x001E7100), clear(0x001E70E0),
    clear(0x001E70C0), clear(0x001E2270), clear(0x001E7090), clear(0x001E70A0),
};

constexpr Item kWrite19[] = {
    txt(0x801E2321, F(group19_table.key_801e2321)),
    u32(0x801E2301, F(group19_table.key_801e2301)),
};

// The same key is read by group 15 into sim_lock.key_801e4100, so this write does not update that
// copy in the record. kWrite20 follows through the group table.
constexpr Item kWrite22[] = {
    u32(0x801E4100, F(sim_check_done)),
};

constexpr Item kWrite20[] = {
    u32(0x80B60050, F(key_80b60050)),
};

constexpr Item kWrite23[] = {
    u32(CSID_PORT_3G, F(key_801e0701)),
    u32(0x801E9640, F(key_801e9640)),
    u32(0x80150100, F(key_80150100)),
};

constexpr Item kWrite25[] = {
    u32(0x801E9630, F(key_801e9630)),
    u32(0x801E9600, F(key_801e9600)),
    u32(0x801E9610, F(key_801e9610)),
};

// ---- The group table: group number -> read list and write list, each with its continuation.

struct List {
  // Points into one of the arrays above without owning it. Those arrays have static storage, so
  // the pointer stays valid for the whole run. It is null when count is 0, so loop on count.
  const Item* items = nullptr;
  std::size_t count = 0;
  // Zero can mean "none" because group 0 has no lists. The link stays within one direction: a read
  // continues with the target's read list and a write with its write list. Following the links
  // must end at 0, so do not build a loop; tables_fit checks just the range of the number.
  int next = 0;  // group whose list of the same type follows this one (0: none)
};

// Taking the array by reference lets the compiler deduce its length, so adding or removing a row
// needs no count to be updated. A plain pointer would not compile here.
template <std::size_t N>
constexpr List list(const Item (&items)[N], int next = 0) {
  return {items, N, next};
}

struct Group {
  List read;
  List write;
};

// One more than the highest group number, because groups are used directly as indexes. Raise it
// when adding group 26.
constexpr int kGroupCount = 26;

// Built by a lambda at compile time so that groups can be assigned by number. Groups 0, 3, 4 and 5
// are not assigned and keep two empty lists, so looking them up finds nothing to do. Groups 12,
// 13, 21 and 24 have no write list, and 14 and 18 have no read list. An index outside the array
// would stop the build, since this is a constant expression.
constexpr std::array<Group, kGroupCount> kGroups = [] {
  std::array<Group, kGroupCount> g{};
  // Writing group 1 runs kWrite1 and then kWrite2; reading it does not continue.
  g[1] = {list(kRead1), list(kWrite1, 2)};
  g[2] = {list(kRead2), list(kWrite2)};
  g[6] = {list(kRead6), list(kWrite6)};
  g[7] = {list(kRead7), list(kWrite7)};
  g[8] = {list(kRead8), list(kWrite8)};
  g[9] = {list(kRead9), list(kWrite9)};
  g[10] = {list(kRead10), list(kWrite10)};
  g[11] = {list(kRead11), list(kWrite11)};
  g[12] = {list(kRead12, 13), {}};
  g[13] = {list(kRead13), {}};
  g[14] = {{}, list(kWrite14)};
  g[15] = {list(kRead15), list(kWrite15)};
  g[16] = {list(kRead16), list(kWrite16)};
  g[17] = {list(kRead17), list(kWrite17)};
  g[18] = {{}, list(kWrite18)};
  g[19] = {list(kRead19), list(kWrite19)};
  g[20] = {list(kRead20), list(kWrite20)};
  g[21] = {list(kRead21), {}};
  // Both directions continue with group 20, which can also be used on its own.
  g[22] = {list(kRead22, 20), list(kWrite22, 20)};
  g[23] = {list(kRead23), list(kWrite23)};
  g[24] = {list(kRead24), {}};
  g[25] = {list(kRead25), list(kWrite25)};
  return g;
}();

// Largest text any row moves; the walker's buffers are this big.
constexpr std::size_t kMaxText = 2048;

// Every row must stay inside the record, fit the text buffers and have the width its kind moves;
// checked once at compile time so the walker can copy without runtime bounds arithmetic.
constexpr bool row_fits(const Item& it) {
  // The kinds that move a field leave the switch by break and go on to the bounds checks. The
  // others return early: they have no field, or their offsets come from another table. A condition
  // placed on one of those rows is therefore not range-checked.
  switch (it.kind) {
    case Kind::U32:
    case Kind::I32:
      if (it.size != 4) return false;
      break;
    case Kind::U16:
      if (it.size != 2) return false;
      break;
    case Kind::Text:
      if (it.size < 1 || it.size > kMaxText) return false;
      break;
    case Kind::BandNames:
    case Kind::BandNamesEmpty:
      return it.count >= 1 && it.count <= CELLULAR_BAND_COLUMNS;
    default:
      return true;
  }
  // Widened to size_t before adding, because the sum may exceed the 16 bits of an offset. The end
  // is exclusive: five 4-byte values at offset 100 give 120, and an end equal to the record size
  // is still valid for the last member.
  const std::size_t end = std::size_t{it.offset} + std::size_t{it.count} * it.size;
  if (end > sizeof(cellular_info_t)) return false;
  // The condition is read as a 32-bit value, hence four bytes must fit. The flag below is one
  // byte, so its offset merely has to lie inside the record.
  if (it.only_if_set != kNone && std::size_t{it.only_if_set} + 4 > sizeof(cellular_info_t)) return false;
  if (it.skip_flag != kNone && it.skip_flag >= sizeof(cellular_info_t)) return false;
  return true;
}

constexpr bool tables_fit() {
  for (const Group& g : kGroups) {
    for (const List* l : {&g.read, &g.write}) {
      for (std::size_t i = 0; i < l->count; ++i)
        if (!row_fits(l->items[i])) return false;
      // Zero passes, as it means no continuation. An empty list is checked as well, although its
      // rows loop runs zero times.
      if (l->next < 0 || l->next >= kGroupCount) return false;
    }
  }
  // row_fits accepts an ApnProfiles row unseen, so its items are checked here. The end covers
  // CELLULAR_APN_PROFILES slots, which makes any profile below that number fit; the check cannot
  // cover a profile number that is out of range at run time.
  for (const ApnItem& a : kApnItems) {
    const std::size_t end = std::size_t{a.offset} + std::size_t{CELLULAR_APN_PROFILES} * a.size;
    if (end > sizeof(cellular_info_t) || a.size > kMaxText) return false;
  }
  return true;
}
// Stops the build in every source file that includes this header, so a change to cellular_info_t
// that breaks a row shows up without running anything.
static_assert(tables_fit(), "a store group row leaves the record or its buffers");
// kBandColumns holds only the offset of each column's first name, so the later rows are found by
// stepping a fixed name width. This ties that width to the actual element size of band_table.
static_assert(sizeof(cellular_info_t::band_table[0][0]) == CELLULAR_BAND_NAME_SIZE);

#undef F
#undef AT

}  // namespace modemkit::tables
