// The store's key names, as the group tables give them: each key after the record field it moves.
#include <gtest/gtest.h>

#include <string>

#include "modemkit/keynames.h"

namespace {

TEST(KeyNames, KeysAreNamedAfterTheirRecordFields) {
  struct Case {
    uint32_t key;
    const char* name;  // nullptr: no name
  };
  const Case cases[] = {
      {0x801E1001, "operator_name"},
      {0x801E0D01, "model_name"},
      {0x801E2B91, "fw_version"},
      {0x801E2B81, "imei"},
      {0x801E5F00, "rssi_dbm"},
      {0x801E5230, "band_name"},
      {0x801E3C01, "sim_status"},
      {0x801E1901, "ps_reg_stat"},
      {0x80550040, "usb_vendor_id"},                    // only in a read list
      {0x001E4010, "sim_profile_simA.apn"},             // a member of a nested record
      {0x801E8720, "prefer_mode_show[0]"},              // an array element named in its row
      {0x001E6210, "sim_profile_simA.profile_apn[1]"},  // APN profile 1's slot
      {0x001E6B00, "sim_profile_simB.profile_value1[0]"},
      {0x801E8050, "band_table[0][0]"},
      {0x801E8071, "band_table[1][1]"},
      {0x801EA4DF, "band_table[8][31]"},
      {0x801E0701, nullptr},  // its field only restates the key
      {0x801EA600, nullptr},
      {0x12345678, nullptr},  // in no group
  };
  for (const Case& c : cases) {
    const char* got = modemkit::key_name(c.key);
    if (c.name == nullptr)
      EXPECT_EQ(got, nullptr) << std::hex << c.key << " " << got;
    else
      EXPECT_STREQ(got, c.name) << std::hex << c.key;
  }
}

TEST(KeyNames, NamesLeadBackToTheirKey) {
  EXPECT_EQ(modemkit::key_by_name("operator_name"), 0x801E1001u);
  EXPECT_EQ(modemkit::key_by_name("band_table[1][1]"), 0x801E8071u);
  EXPECT_EQ(modemkit::key_by_name("operator"), std::nullopt);  // names are whole, not prefixes
  EXPECT_EQ(modemkit::key_by_name(""), std::nullopt);
  EXPECT_EQ(modemkit::key_by_name("key_801e0701"), std::nullopt);
  // Sorted by key, one entry per key; every name that leads back leads to its own key.
  const auto& all = modemkit::key_names();
  ASSERT_GT(all.size(), 9u * 32u);  // at least the band table
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (i > 0) {
      EXPECT_LT(all[i - 1].key, all[i].key);
    }
    if (auto back = modemkit::key_by_name(all[i].name)) {
      EXPECT_EQ(*back, all[i].key) << all[i].name;
    }
  }
}

}  // namespace
