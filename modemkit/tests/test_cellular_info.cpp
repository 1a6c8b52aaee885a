// The record layout: a C translation unit (test_cellular_info_c.c) reports where a C compiler puts
// every field; each must be at the offset and of the size the record file format gives it.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <type_traits>

#include "modemkit/cellular_info.h"
#include "test_cellular_info_c.h"

namespace {

// Pins the byte layout of cellular_info_t by comparing a hand-written table, kLayout, with what a
// C compiler reports through c_fields, and by checking that table and the record against each
// other. Control runs from the total size, to each named field, to the ordering of the fields, and
// last to array strides and the distance between the two SIM blocks. kLayout is the shared
// reference of the second and third tests, so a change to the record has to be made in kLayout and
// in the C table together. The tests keep no state between them and can run in any order.
struct Field {
  // Serves as the lookup key into the C table, so it must be spelled exactly as there, including
  // the dotted path of a nested member and the index of a listed element, as in
  // "band_capability[0]".
  const char* name;
  // Counted in bytes from the start of the whole record, also for nested members:
  // band_select_simA.wcdma is 18480, not 4.
  size_t offset;
  // In bytes. The overlap test adds it to the offset to find where the field ends, so a size that
  // is too large shows up there as a clash with the next field.
  size_t size;
};

// Offset and size of every named field of the record (arrays of like fields by their first
// element's size where the format lists them one by one).
const Field kLayout[] = {
    {"band_table_ready", 0, 4},
    {"band_table", 4, 18432},
    {"band_capability[0]", 18436, 4},
    {"band_capability[1]", 18440, 4},
    {"band_capability[2]", 18444, 4},
    {"band_capability[3]", 18448, 4},
    {"band_capability[4]", 18452, 4},
    {"band_capability[5]", 18456, 4},
    {"band_capability[6]", 18460, 4},
    {"band_capability[7]", 18464, 4},
    {"band_capability[8]", 18468, 4},
    {"band_select_simA.gsm", 18476, 4},
    {"band_select_simA.wcdma", 18480, 4},
    {"band_select_simA.cdma", 18484, 4},
    {"band_select_simA.lte_1_32", 18488, 4},
    {"band_select_simA.lte_65_96", 18492, 4},
    {"band_select_simA.lte_33_64", 18496, 4},
    {"band_select_simA.enable", 18500, 4},
    {"band_select_simA.prefer_mode", 18504, 4},
    {"band_select_simB.gsm", 18508, 4},
    {"band_select_simB.wcdma", 18512, 4},
    {"band_select_simB.cdma", 18516, 4},
    {"band_select_simB.lte_1_32", 18520, 4},
    {"band_select_simB.lte_65_96", 18524, 4},
    {"band_select_simB.lte_33_64", 18528, 4},
    {"band_select_simB.enable", 18532, 4},
    {"band_select_simB.prefer_mode", 18536, 4},
    {"dualsim_enable", 18540, 4},
    {"model_query_state", 18544, 4},
    {"key_001e2870", 18548, 4},
    {"modem_ready", 18552, 4},
    {"model_name", 18556, 32},
    {"hw_version", 18588, 32},
    {"fw_version", 18620, 160},
    {"manufacturer", 18780, 32},
    {"imei", 18812, 32},
    {"imsi", 18844, 32},
    {"iccid", 18876, 32},
    {"pin_retries", 18908, 4},
    {"puk_retries", 18912, 4},
    {"key_801e8700", 18916, 4},
    {"prefer_mode_show[0]", 18920, 4},
    {"prefer_mode_show[1]", 18924, 4},
    {"prefer_mode_show[2]", 18928, 4},
    {"prefer_mode_show[3]", 18932, 4},
    {"prefer_mode_show[4]", 18936, 4},
    {"key_801ea900", 18940, 4},
    {"ussd_unsupported", 18944, 4},
    {"sim_status", 18948, 4},
    {"key_801e7570", 18952, 4},
    {"dualsim_card_status", 18956, 4},
    {"key_801e7c60", 18960, 4},
    {"key_801e7fe3", 18964, 4},
    {"key_001e2730", 18968, 4},
    {"key_801e7120", 18972, 4},
    {"key_001e0099", 18976, 4},
    {"key_801e8950", 18980, 4},
    {"key_801e7f10", 18984, 4},
    {"key_8000f280", 18988, 4},
    {"key_8000f240", 18992, 4},
    {"key_8000f250", 18996, 4},
    {"key_8000f260", 19000, 4},
    {"key_8000f270", 19004, 4},
    {"key_801e9500", 19008, 4},
    {"key_801e8940", 19012, 4},
    {"reserved_19016", 19016, 4},
    {"key_801e7100", 19020, 4},
    {"key_801e7c50", 19024, 4},
    {"key_801e75a0", 19028, 32},
    {"key_801e75c0", 19060, 32},
    {"key_801e7580", 19092, 32},
    {"key_801e7590", 19124, 32},
    {"key_801e9050", 19156, 32},
    {"key_801e9060", 19188, 32},
    {"key_801e9070", 19220, 32},
    {"key_801e9080", 19252, 4},
    {"key_801e90b0", 19256, 4},
    {"sim_profile_simA.apn_mode", 19260, 4},
    {"sim_profile_simA.apn", 19264, 32},
    {"sim_profile_simA.access_code", 19296, 32},
    {"sim_profile_simA.phone_number", 19328, 32},
    {"sim_profile_simA.key_001e40d0", 19360, 32},
    {"sim_profile_simA.key_001e40f0", 19392, 32},
    {"sim_profile_simA.key_001e2390", 19424, 4},
    {"sim_profile_simA.key_001e7cc0", 19428, 4},
    {"sim_profile_simA.key_001e7ce0", 19432, 4},
    {"sim_profile_simA.key_001e4120", 19436, 4},
    {"sim_profile_simA.reserved_19440", 19440, 4},
    {"sim_profile_simA.reserved_19444", 19444, 4},
    {"sim_profile_simA.reserved_19448", 19448, 4},
    {"sim_profile_simA.profile_apn", 19452, 1024},
    {"sim_profile_simA.profile_user", 20476, 1024},
    {"sim_profile_simA.profile_password", 21500, 1024},
    {"sim_profile_simA.profile_value1", 22524, 128},
    {"sim_profile_simA.profile_value2", 22652, 128},
    {"sim_profile_simB.apn_mode", 22780, 4},
    {"sim_profile_simB.apn", 22784, 32},
    {"sim_profile_simB.access_code", 22816, 32},
    {"sim_profile_simB.phone_number", 22848, 32},
    {"sim_profile_simB.key_001e40e0", 22880, 32},
    {"sim_profile_simB.key_001e4110", 22912, 32},
    {"sim_profile_simB.key_001e23a0", 22944, 4},
    {"sim_profile_simB.key_001e7cd0", 22948, 4},
    {"sim_profile_simB.key_001e7cf0", 22952, 4},
    {"sim_profile_simB.key_001e4130", 22956, 4},
    {"sim_profile_simB.reserved_22960", 22960, 4},
    {"sim_profile_simB.reserved_22964", 22964, 4},
    {"sim_profile_simB.reserved_22968", 22968, 4},
    {"sim_profile_simB.profile_apn", 22972, 1024},
    {"sim_profile_simB.profile_user", 23996, 1024},
    {"sim_profile_simB.profile_password", 25020, 1024},
    {"sim_profile_simB.profile_value1", 26044, 128},
    {"sim_profile_simB.profile_value2", 26172, 128},
    {"key_801e0c01", 26300, 4},
    {"key_801e90c0", 26304, 4},
    {"key_001e21d0", 26308, 4},
    {"key_801e9630", 26312, 4},
    {"key_001e7f00", 26316, 4},
    {"key_801e9600", 26320, 4},
    {"key_801e9610", 26324, 4},
    {"key_001e41a0", 26328, 4},
    {"key_001e41b0", 26332, 4},
    {"reserved_26336", 26336, 4},
    {"reserved_26340", 26340, 4},
    {"reserved_26344", 26344, 4},
    {"key_001e20b0", 26348, 4},
    {"key_801e0701", 26356, 4},
    {"key_8001016d", 26360, 4},
    {"key_80900010", 26368, 4},
    {"reserved_26372", 26372, 4},
    {"reserved_26376", 26376, 4},
    {"key_801e5080", 26380, 4},
    {"key_001e7a00", 26384, 4},
    {"key_001e7a20", 26388, 4},
    {"key_001e7a40", 26392, 4},
    {"key_001e7a60", 26396, 4},
    {"key_001e7a10", 26400, 4},
    {"key_001e7a30", 26404, 4},
    {"key_001e7a50", 26408, 4},
    {"key_001e7a70", 26412, 4},
    {"reserved_26416", 26416, 4},
    {"temperature", 26420, 4},
    {"service_type", 26424, 4},
    {"service_type_copy", 26428, 4},
    {"service_name", 26432, 32},
    {"operator_name", 26464, 32},
    {"band_name", 26496, 32},
    {"smsc", 26528, 32},
    {"key_801e5301_copy", 26560, 32},
    {"csq", 26592, 4},
    {"signal_percent", 26596, 4},
    {"ps_attached", 26600, 4},
    {"mcc", 26604, 4},
    {"mnc", 26608, 4},
    {"creg_stat", 26612, 4},
    {"ps_reg_stat", 26616, 4},
    {"rssi_dbm", 26620, 4},
    {"cell_id", 26624, 4},
    {"channel", 26628, 4},
    {"cell_id_text", 26632, 32},
    {"tac", 26664, 4},
    {"rsrp", 26668, 32},
    {"rsrq", 26700, 4},
    {"sinr", 26704, 4},
    {"lac", 26708, 4},
    {"rscp", 26716, 32},
    {"ecio", 26748, 4},
    {"scc_band", 26752, 32},
    {"scc_rssi", 26784, 4},
    {"scc_rsrp", 26788, 4},
    {"scc_rsrq", 26792, 4},
    {"scc_sinr", 26796, 4},
    {"scc_active", 26800, 4},
    {"host_block_a_flags", 26804, 1},
    {"key_801ea510", 26805, 35},
    {"key_801ea520", 26840, 4},
    {"key_801ea530", 26844, 4},
    {"key_801ea540", 26848, 4},
    {"key_801ea550", 26852, 4},
    {"key_801ea560", 26856, 4},
    {"key_801ea570", 26860, 4},
    {"key_801ea580", 26864, 4},
    {"key_801ea590", 26868, 4},
    {"key_801ea5a0", 26872, 4},
    {"key_801ea5b0", 26876, 20},
    {"key_801ea600", 26896, 4},
    {"key_801ea670", 26900, 4},
    {"key_801ea680", 26904, 4},
    {"key_801ea690", 26908, 4},
    {"key_801ea6a0", 26912, 4},
    {"key_801ea610", 26916, 20},
    {"host_block_b_flags", 26936, 1},
    {"key_801ea780", 26944, 4},
    {"key_801ea790", 26948, 256},
    {"reserved_27236", 27236, 4},
    {"reserved_27240", 27240, 4},
    {"key_001e7da0", 27244, 4},
    {"key_001e24a1", 27248, 4},
    {"key_805500b0", 27252, 32},
    {"key_8001019d", 27284, 32},
    {"key_805500f0", 27316, 4},
    {"key_80550110", 27320, 4},
    {"key_80550120", 27324, 4},
    {"key_80550130", 27328, 4},
    {"key_80550140", 27332, 4},
    {"key_801e0201", 27336, 20},
    {"key_8001011d", 27356, 20},
    {"sim_lock.key_801e3701", 27408, 4},
    {"sim_lock.key_001e4200", 27412, 4},
    {"sim_lock.key_801e2d01", 27416, 4},
    {"sim_lock.key_801e4100", 27420, 4},
    {"sim_lock.key_801e5010", 27424, 4},
    {"sim_lock.key_001e2491", 27428, 4},
    {"sim_lock.key_801e3901", 27432, 4},
    {"sim_lock.key_801e3801", 27436, 4},
    {"sim_lock.dualsim_card_status", 27440, 4},
    {"sim_lock.key_801e3501", 27448, 4},
    {"sim_lock.key_801e3601", 27452, 4},
    {"sim_lock.key_801e3c01", 27456, 4},
    {"sim_lock.key_801e2e01", 27488, 12},
    {"sim_lock.key_801e3201", 27500, 12},  // 12: the next text starts at 27512
    {"sim_lock.key_801e75b0", 27512, 12},
    {"sim_lock.pin_code_simA", 27524, 12},
    {"sim_lock.pin_code_simB", 27536, 12},
    {"sim_lock.key_001e24b0", 27548, 4},
    {"sim_lock.key_801e3b01", 27552, 4},
    {"sim_lock.pin_state", 27560, 4},
    {"sim_lock.key_801e3301", 27564, 12},
    {"sim_lock.key_801e3401", 27576, 12},
    {"sim_lock.key_801e3001", 27588, 12},
    {"sim_lock.key_801e2f01", 27600, 12},
    {"sim_lock.key_801e3101", 27612, 12},
    {"sim_lock.key_80550080", 27624, 16},
    {"group16_table.key_801e5010", 27644, 4},
    {"group16_table.key_801e5210", 27648, 32},
    {"group16_table.key_801e7f50", 31744, 4},
    {"group16_table.key_80550080", 31752, 16},
    {"group16_table.key_801e8400", 31768, 4},
    {"networks_select_table.key_801e0c01", 31772, 4},
    {"networks_select_table.key_801e0701", 31776, 4},
    {"networks_select_table.key_001e71d0", 31780, 4},
    {"networks_select_table.key_80550070", 31784, 32},
    {"networks_select_table.key_80550080", 31816, 32},
    {"networks_select_table.key_00420270", 31848, 4},
    {"networks_select_table.key_801e5020", 31852, 4},
    {"networks_select_table.key_001e2210", 31856, 4},
    {"networks_select_table.key_001e21a0", 31860, 4},
    {"networks_select_table.key_001e4000", 31864, 4},
    {"networks_select_table.dualsim_card_status", 31868, 4},
    {"networks_select_table.key_001e2150", 31872, 4},
    {"networks_select_table.key_001e70b0", 31876, 4},
    {"networks_select_table.key_001e70c0", 31880, 4},
    {"networks_select_table.sle_mode", 31884, 4},
    {"networks_select_table.sle_mode_simA", 31888, 4},
    {"networks_select_table.prefer_mode_simA", 31892, 4},
    {"networks_select_table.sle_mode_copy", 31904, 4},
    {"networks_select_table.prefer_mode_simB", 31908, 4},
    {"networks_select_table.sle_mode_simB", 31912, 4},
    {"networks_select_table.key_001e2870", 31916, 4},
    {"networks_select_table.key_001e2280", 31920, 256},
    {"networks_select_table.key_001e22a0", 32176, 256},
    {"networks_select_table.key_001e70f0", 32432, 256},
    {"networks_select_table.key_001e70d0", 32688, 256},
    {"networks_select_table.key_001e70e0", 32944, 256},
    {"networks_select_table.key_001e7100", 33200, 256},
    {"networks_select_table.key_001e2290", 33460, 4},
    {"gnss_enable", 33464, 4},
    {"gnss_mode", 33468, 4},
    {"gnss_nmea_set", 33472, 4},
    {"key_80b60050", 33476, 4},
    {"group19_table.key_801e2301", 33480, 4},
    {"group19_table.key_80550080", 33484, 32},
    {"group19_table.key_801e2321", 33516, 32},
    {"group19_table.key_801e2311", 35564, 2048},
    {"group19_table.key_801e5010", 37612, 4},
    {"usb_vendor_id", 37616, 2},
    {"usb_product_id", 37618, 2},
    {"sim_check_done", 37620, 4},
    {"key_8002f006", 37624, 4},
    {"key_001e41c0", 37628, 4},
    {"key_001e7db0", 37632, 4},
    {"key_001e7dc0", 37636, 4},
    {"key_001e7f30", 37640, 4},
    {"key_001e7f50", 37644, 4},
    {"key_001e7f20", 37648, 4},
    {"key_001e7f10", 37652, 4},
    {"key_001e7f40", 37656, 4},
    {"key_80550000", 37660, 4},
    {"key_80550010", 37664, 4},
    {"key_80550020", 37668, 4},
    {"key_801e9640", 37672, 4},
    {"key_80150100", 37676, 4},
};

// Compares the size as seen by this C++ compiler with the one the C side stored in c_record_size.
// Both are needed, since either language could pad the struct differently while the other still
// matched. The total agrees with the table: the last field, key_80150100, starts at 37676 and
// takes 4 bytes, which gives 37680.
TEST(CellularInfoLayout, RecordIs37680BytesInCAndCxx) {
  EXPECT_EQ(sizeof(cellular_info_t), 37680u);
  EXPECT_EQ(c_record_size, 37680u);
  // Standard layout is what lets a C++ struct have the same member order and placement as its C
  // counterpart. A virtual function, or data members with mixed access, would break it, and the
  // build stops here instead of a test failing later.
  static_assert(std::is_standard_layout_v<cellular_info_t>);
  // Trivially copyable is the condition for handling the record as raw bytes with memset and
  // memcpy, as the last test here does when it clears one.
  static_assert(std::is_trivially_copyable_v<cellular_info_t>);
}

// Looks up each expected field by name, so the order of the entries in the C table does not
// matter. Together, the equal counts and the successful lookups also rule out extra C entries:
// when the names in kLayout are distinct and each one is found, no entry of the C table is left
// over.
TEST(CellularInfoLayout, CPlacesEveryFieldAtItsOffset) {
  std::map<std::string, const c_field*> c;
  // The map holds pointers into c_fields, which stay valid because that array has static storage.
  // A name that appeared twice in the C table would keep only its later entry here, while
  // c_field_count would still count both.
  for (size_t i = 0; i < c_field_count; ++i) c[c_fields[i].name] = &c_fields[i];
  // Fails when a field was added to or removed from only one of the two tables. Without it, a
  // field known only to the C side would go unnoticed, because the loop below walks kLayout alone.
  ASSERT_EQ(c_field_count, std::size(kLayout));
  for (const Field& f : kLayout) {
    const auto it = c.find(f.name);
    // Has to be an ASSERT, since the next lines dereference the iterator and a missing name leaves
    // it at end(). The offset and size checks are EXPECTs, so one run lists every field that
    // moved, which is useful when a single insertion shifts all that follow.
    ASSERT_NE(it, c.end()) << f.name << " is not in the C table";
    EXPECT_EQ(it->second->offset, f.offset) << f.name;
    EXPECT_EQ(it->second->size, f.size) << f.name;
  }
}

// Named fields never overlap, and what lies between them is reserved padding of the record.
TEST(CellularInfoLayout, NamedFieldsDoNotOverlap) {
  // Keyed by offset so that the walk below goes through the record from front to back, whatever
  // order kLayout is written in.
  std::map<size_t, const Field*> by_offset;
  for (const Field& f : kLayout) by_offset.emplace(f.offset, &f);
  // Holds the first byte after the field visited last. It goes from 0 to 4 after band_table_ready,
  // then to 4 + 18432 = 18436 after band_table, which is exactly where band_capability[0] starts.
  size_t end = 0;
  const Field* prev = nullptr;
  for (const auto& [off, f] : by_offset) {
    // Greater-or-equal lets gaps through: band_capability[8] ends at 18472 and
    // band_select_simA.gsm starts at 18476, leaving 4 bytes without a name. A field starting
    // before end would share bytes with its predecessor. The message tests prev because no field
    // precedes the first one.
    EXPECT_GE(off, end) << f->name << " overlaps " << (prev ? prev->name : "");
    end = off + f->size;
    prev = f;
  }
  // The last field must reach the end of the record, so there is no unnamed tail. Anything
  // appended to the struct needs a row in kLayout and a new total here and in the size test.
  EXPECT_EQ(end, 37680u);
}

// The two SIMs' blocks share one layout at fixed distances.
TEST(CellularInfoLayout, SimBlocksShareTheirLayout) {
  // Only addresses inside this record are used below, never its contents, so the zero fill has no
  // influence on the results.
  cellular_info_t r;
  std::memset(&r, 0, sizeof r);
  // Turns a pointer to a member into its byte offset from the start of r. Subtracting through
  // unsigned char pointers counts bytes whatever the member's type is, and the signed result
  // compares directly with the plain integers below.
  auto at = [&r](const void* p) {
    return static_cast<const unsigned char*>(p) - reinterpret_cast<const unsigned char*>(&r);
  };
  // Each block is eight 4-byte fields, hence 32 bytes: SIM A starts at 18476 and SIM B at 18508.
  EXPECT_EQ(at(&r.band_select_simB) - at(&r.band_select_simA), 32);
  // 22780 - 19260 = 3520. With this distance fixed, a SIM B field is found by adding 3520 to the
  // offset of its SIM A twin, for example apn at 19264 and 22784.
  EXPECT_EQ(at(&r.sim_profile_simB) - at(&r.sim_profile_simA), 3520);
  // Checks which index comes first: the first selects a column of 2048 bytes, the second a 64-byte
  // name within it, so [2][5] lies at 4 + 4096 + 320 = 4420. Swapping the two dimensions would
  // keep the total of 18432 bytes but move this element.
  EXPECT_EQ(at(&r.band_table[2][5]), 4 + 2048 * 2 + 64 * 5);
  // Profile texts are 32 bytes apart: 19452 + 2 * 32 = 19516.
  EXPECT_EQ(at(&r.sim_profile_simA.profile_apn[2]), 19516);
  // The last of 32 four-byte values, at 26296. It ends at 26300, where key_801e0c01 begins, so the
  // array fills its 128 bytes exactly.
  EXPECT_EQ(at(&r.sim_profile_simB.profile_value2[31]), 26172 + 4 * 31);
  // The last of sixteen 16-byte texts, at 27188. The array ends at 27204, which matches the 256
  // bytes that kLayout gives it.
  EXPECT_EQ(at(&r.key_801ea790[15]), 26948 + 16 * 15);
  // Each mirror slot of a SIM profile answers to its SIM A and its SIM B name.
  EXPECT_EQ(at(&r.sim_profile_simB.key_001e40e0), 22880);
  // Compares addresses, not contents: both names must refer to the same bytes of the SIM A block.
  // Code that uses either name therefore reads and overwrites the same slot.
  EXPECT_EQ(static_cast<const void*>(r.sim_profile_simA.key_001e40d0),
            static_cast<const void*>(r.sim_profile_simA.key_001e40e0));
}

}  // namespace
