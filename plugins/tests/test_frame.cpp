// The plug-in frame as the host sees it: loaded with dlopen, linked into a device record by
// module_init, its operations table and interface rows, and two plug-ins side by side in one process.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "kvstore.h"
#include "modemkit/cellular_info.h"
#include "modemkit/records.h"
#include "plugin_loader.h"
#include "wwanhost.h"

namespace {

namespace fs = std::filesystem;
using plugin_test::Plugin;

using init_fn = int(usb_device *);
using ops_fn = int(cell_ops_t *, usb_device *);

constexpr unsigned kKeyPluginInit = 0x001E2717;

struct Family {
  const char *name;
  bool announces;                // Quectel plug-ins print "Into init_cellular_ops"
  std::vector<dev_attr_t> rows;  // every row, the zero row included
};

const Family kFamilies[] = {
    {"modem_ec2x", true, {{4, 4, 5}, {3, 2, 10}, {2, 2, 3}, {0, 2, 0}, {0, 0, 0}}},
    {"modem_ep06", true, {{4, 4, 5}, {1, 2, 10}, {2, 2, 3}, {3, 2, 2}, {0, 2, 0}, {0, 0, 0}}},
    {"modem_mc74xx", false, {{8, 4, 5}, {1, 2, 2}, {2, 2, 10}, {3, 2, 3}, {0, 2, 0}, {0, 0, 0}}},
    {"modem_em7565", false, {{8, 4, 5}, {2, 2, 10}, {3, 2, 3}, {0, 2, 0}, {0, 0, 0}}},
};

void PrintTo(const Family &f, std::ostream *os) { *os << f.name; }

// Slot number -> the operation the host finds there, the same eleven in every plug-in.
struct Slot {
  int slot;
  const char *op;
};
const Slot kSlots[] = {
    {0, "load_device_driver"},   {1, "init_modem_start"},        {2, "init_gnss_start"},
    {3, "init_sim_switch"},      {4, "init_apn_profile_action"}, {5, "init_pdn_action"},
    {6, "init_sim_checking"},    {7, "remove_device_driver"},    {18, "get_ser_info"},
    {24, "apl_set_prefer_mode"},
};
constexpr int kNmeaSlot = 10;

// A private configuration store for the test process.
class StoreDir {
 public:
  StoreDir() {
    char tmpl[] = "/tmp/plugins_frame_XXXXXX";
    dir_ = mkdtemp(tmpl);
    setenv(KVSTORE_PATH_ENV, (dir_ + "/store").c_str(), 1);
  }
  ~StoreDir() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  const std::string &dir() const { return dir_; }

 private:
  std::string dir_;
};

bool row_eq(const dev_attr_t &a, const dev_attr_t &b) {
  return a.interface == b.interface && a.driver_type == b.driver_type && a.role == b.role;
}

class Frame : public ::testing::TestWithParam<Family> {};

TEST_P(Frame, ModuleInitLinksTheDescriptorAndFillsOnlyTheElevenSlots) {
  const Family &f = GetParam();
  StoreDir store;
  {
    const int h = open_csman(nullptr, 0);
    ASSERT_GE(h, 0);
    ASSERT_EQ(write_csman_int(h, kKeyPluginInit, 7), 0);
    close_csman(h);
  }
  Plugin p{f.name};
  auto *ops = p.obj<cell_ops_t>("cell_ops");
  auto *desc = p.obj<dev_ops_t>("dev_ops");
  for (int i = 0; i < CELL_OPS_SLOTS; ++i) ASSERT_EQ(ops->slot[i], nullptr) << "slot " << i << " before init";
  ASSERT_EQ(*p.obj<int32_t>("index_3G"), 0);

  usb_device dev{};
  testing::internal::CaptureStdout();
  EXPECT_EQ(p.fn<init_fn>("module_init")(&dev), 1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, f.announces ? "Into init_cellular_ops\n" : "");

  EXPECT_EQ(dev.dev_ops, desc);
  EXPECT_EQ(desc->flag, 1u);
  EXPECT_EQ(desc->reserved, nullptr);
  EXPECT_EQ(desc->cell_ops, ops);
  EXPECT_EQ(desc->dev_node, p.obj<dev_node_t>("dev_node"));
  EXPECT_EQ(desc->dev_attr, p.obj<const dev_attr_t>("dev_attr"));

  std::vector<bool> expected(CELL_OPS_SLOTS, false);
  for (const Slot &s : kSlots) {
    expected[s.slot] = true;
    EXPECT_NE(ops->slot[s.slot], nullptr) << "slot " << s.slot << " (" << s.op << ") is empty";
    EXPECT_EQ(reinterpret_cast<void *>(ops->slot[s.slot]), p.sym(s.op)) << "slot " << s.slot << " " << s.op;
  }
  // Slot 10 is the cellular library's NMEA reader, not a function of the plug-in.
  expected[kNmeaSlot] = true;
  // The plug-in brought the cellular library in with it; look the reader up there, not in the
  // test program's global scope (which need not hold the library).
  void *modemkit = dlopen("libmodemkit.so.0", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(modemkit, nullptr) << "the plug-in did not bring libmodemkit in";
  void *nmea = dlsym(modemkit, "nmea_read");
  dlclose(modemkit);
  EXPECT_NE(nmea, nullptr) << "the cellular library provides no nmea_read";
  EXPECT_EQ(reinterpret_cast<void *>(ops->slot[kNmeaSlot]), nmea);
  EXPECT_EQ(p.sym("nmea_read"), nmea) << "the plug-in must not bring its own NMEA reader";
  for (int i = 0; i < CELL_OPS_SLOTS; ++i) {
    if (!expected[i]) {
      EXPECT_EQ(ops->slot[i], nullptr) << "slot " << i << " must stay empty";
    }
  }

  const int h = open_csman(nullptr, 0);
  ASSERT_GE(h, 0);
  int v = -1;
  EXPECT_EQ(read_csman_int(h, kKeyPluginInit, &v), 0);
  EXPECT_EQ(v, 0);
  close_csman(h);
}

TEST_P(Frame, ModuleInitWithoutAStoreFailsButLeavesTheDescriptorUsable) {
  const Family &f = GetParam();
  StoreDir store;
  // A store below a plain file can never be opened.
  const std::string blocker = store.dir() + "/file";
  std::fclose(std::fopen(blocker.c_str(), "w"));
  setenv(KVSTORE_PATH_ENV, (blocker + "/store").c_str(), 1);

  Plugin p{f.name};
  usb_device dev{};
  testing::internal::CaptureStderr();
  EXPECT_EQ(p.fn<init_fn>("module_init")(&dev), -1);
  testing::internal::GetCapturedStderr();
  auto *desc = p.obj<dev_ops_t>("dev_ops");
  ASSERT_EQ(dev.dev_ops, desc);
  EXPECT_EQ(desc->flag, 1u);
  EXPECT_EQ(desc->cell_ops, p.obj<cell_ops_t>("cell_ops"));
  EXPECT_EQ(reinterpret_cast<void *>(desc->cell_ops->slot[0]), p.sym("load_device_driver"));
  EXPECT_EQ(reinterpret_cast<void *>(desc->cell_ops->slot[7]), p.sym("remove_device_driver"));
}

TEST_P(Frame, InterfaceRowsEndWithTheZeroRow) {
  const Family &f = GetParam();
  Plugin p{f.name};
  const auto *rows = p.obj<const dev_attr_t>("dev_attr");
  for (std::size_t i = 0; i < f.rows.size(); ++i) {
    EXPECT_TRUE(row_eq(rows[i], f.rows[i])) << "row " << i << ": (" << rows[i].interface << ", "
                                            << rows[i].driver_type << ", " << rows[i].role << ")";
  }
}

TEST_P(Frame, InitCellularOpsFillsATableOfTheHostsAndReturnsMinusOne) {
  const Family &f = GetParam();
  Plugin p{f.name};
  cell_ops_t table{};
  // A slot the host set itself is left as it was.
  auto marker = reinterpret_cast<cell_op_fn>(&row_eq);
  table.slot[9] = marker;
  testing::internal::CaptureStdout();
  EXPECT_EQ(p.fn<ops_fn>("init_cellular_ops")(&table, nullptr), -1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(table.slot[9], marker);
  EXPECT_EQ(reinterpret_cast<void *>(table.slot[1]), p.sym("init_modem_start"));
  // The plug-in's own table is not touched by a call for another table.
  EXPECT_EQ(p.obj<cell_ops_t>("cell_ops")->slot[1], nullptr);
}

INSTANTIATE_TEST_SUITE_P(Plugins, Frame, ::testing::ValuesIn(kFamilies),
                         [](const ::testing::TestParamInfo<Family> &i) { return std::string(i.param.name); });

// The names each plug-in offers the host, by the interface table: present in the plug-in itself where
// its column says so, and nowhere in the plug-in where it says not (a name found in a library the
// plug-in depends on, like the host's set_prefer_mode_ui_show, does not count as the plug-in's).
struct NameRow {
  const char *name;
  bool ec2x, ep06, mc74xx, em7565;
};

const NameRow kNames[] = {
    {"module_init", 1, 1, 1, 1},
    {"init_cellular_ops", 1, 1, 1, 1},
    {"cell_ops", 1, 1, 1, 1},
    {"dev_ops", 1, 1, 1, 1},
    {"dev_node", 1, 1, 1, 1},
    {"dev_attr", 1, 1, 1, 1},
    {"cellular_info", 1, 1, 1, 1},
    {"index_3G", 1, 1, 1, 1},
    {"load_device_driver", 1, 1, 1, 1},
    {"remove_device_driver", 1, 1, 1, 1},
    {"init_modem_start", 1, 1, 1, 1},
    {"init_gnss_start", 1, 1, 1, 1},
    {"init_sim_switch", 1, 1, 1, 1},
    {"init_sim_checking", 1, 1, 1, 1},
    {"init_apn_profile_action", 1, 1, 1, 1},
    {"init_pdn_action", 1, 1, 1, 1},
    {"get_card_model_name", 1, 1, 1, 1},
    {"get_card_version", 1, 1, 1, 1},
    {"get_fw_version", 1, 1, 1, 1},
    {"get_manufacturer", 1, 1, 1, 1},
    {"get_imei", 1, 1, 1, 1},
    {"get_imsi", 1, 1, 1, 1},
    {"get_iccid", 1, 1, 1, 1},
    {"get_pin_puk_code_remaining_time", 1, 1, 1, 1},
    {"get_modem_info", 1, 1, 1, 1},
    {"get_cops_info", 1, 1, 1, 1},
    {"get_creg_info", 1, 1, 1, 1},
    {"get_csq_info", 1, 1, 1, 1},
    {"get_temperature_info", 1, 1, 1, 1},
    {"get_ps_info", 1, 1, 1, 1},
    {"get_smsc_info", 1, 1, 1, 1},
    {"get_ser_info", 1, 1, 1, 1},
    {"get_cereg_info", 1, 0, 0, 0},
    {"get_cgreg_info", 0, 1, 1, 1},
    {"get_network_info", 1, 0, 0, 0},
    {"get_sinr_band_info", 0, 1, 1, 1},
    {"get_scc_info", 0, 1, 0, 0},
    {"get_mcc_mnc", 1, 0, 0, 0},
    {"get_mcc_mnc_info", 0, 0, 1, 1},
    {"GetBandCapabilityToOperator", 1, 1, 1, 1},
    {"set_band_mode", 1, 1, 1, 1},
    {"apl_set_prefer_mode", 1, 1, 1, 1},
    {"set_prefer_mode_ui_show", 1, 1, 1, 0},
    {"set_gnss", 1, 1, 1, 1},
    {"set_disable_quectel_auto_apn", 0, 1, 1, 0},
    {"sierra_wireless_unlock_at_command", 0, 0, 1, 1},
    // the library's reader is reached through slot 10, never offered by a plug-in
    {"nmea_read", 0, 0, 0, 0},
};

bool defined_in(const Plugin &p, const char *name) {
  void *addr = p.sym(name);
  if (addr == nullptr) return false;
  Dl_info info{};
  if (dladdr(addr, &info) == 0 || info.dli_fname == nullptr) return false;
  return fs::equivalent(info.dli_fname, plugin_test::plugin_path(p.name()));
}

TEST(Names, EachPluginOffersItsColumnOfTheTable) {
  for (int col = 0; col < 4; ++col) {
    Plugin p{kFamilies[col].name};
    for (const NameRow &r : kNames) {
      const bool want = col == 0 ? r.ec2x : col == 1 ? r.ep06 : col == 2 ? r.mc74xx : r.em7565;
      EXPECT_EQ(defined_in(p, r.name), want) << p.name() << " " << r.name;
    }
  }
}

// Two plug-ins in one process, even in the global symbol scope: each keeps its own descriptor, table,
// rows and record, and its own operations fill its own table.
TEST(TwoPlugins, KeepTheirOwnObjects) {
  StoreDir store;
  Plugin ec2x{"modem_ec2x", RTLD_LAZY | RTLD_GLOBAL};
  Plugin mc74xx{"modem_mc74xx", RTLD_LAZY | RTLD_GLOBAL};
  usb_device a{};
  usb_device b{};
  testing::internal::CaptureStdout();
  EXPECT_EQ(ec2x.fn<init_fn>("module_init")(&a), 1);
  const std::string out_a = testing::internal::GetCapturedStdout();
  testing::internal::CaptureStdout();
  EXPECT_EQ(mc74xx.fn<init_fn>("module_init")(&b), 1);
  const std::string out_b = testing::internal::GetCapturedStdout();
  // Each runs its own family's code.
  EXPECT_EQ(out_a, "Into init_cellular_ops\n");
  EXPECT_EQ(out_b, "");

  for (const char *obj : {"cell_ops", "dev_ops", "dev_node", "dev_attr", "cellular_info", "index_3G"})
    EXPECT_NE(ec2x.sym(obj), mc74xx.sym(obj)) << obj;
  ASSERT_EQ(a.dev_ops, ec2x.obj<dev_ops_t>("dev_ops"));
  ASSERT_EQ(b.dev_ops, mc74xx.obj<dev_ops_t>("dev_ops"));
  EXPECT_EQ(a.dev_ops->cell_ops, ec2x.obj<cell_ops_t>("cell_ops"));
  EXPECT_EQ(b.dev_ops->cell_ops, mc74xx.obj<cell_ops_t>("cell_ops"));
  EXPECT_EQ(a.dev_ops->dev_node, ec2x.obj<dev_node_t>("dev_node"));
  EXPECT_EQ(b.dev_ops->dev_node, mc74xx.obj<dev_node_t>("dev_node"));
  EXPECT_EQ(a.dev_ops->dev_attr[0].interface, 4);
  EXPECT_EQ(b.dev_ops->dev_attr[0].interface, 8);
  EXPECT_EQ(reinterpret_cast<void *>(a.dev_ops->cell_ops->slot[0]), ec2x.sym("load_device_driver"));
  EXPECT_EQ(reinterpret_cast<void *>(b.dev_ops->cell_ops->slot[0]), mc74xx.sym("load_device_driver"));
  EXPECT_NE(ec2x.sym("load_device_driver"), mc74xx.sym("load_device_driver"));

  // A record change in one plug-in is not seen by the other.
  auto *rec_a = ec2x.obj<cellular_info_t>("cellular_info");
  auto *rec_b = mc74xx.obj<cellular_info_t>("cellular_info");
  rec_a->gnss_enable = 1;
  EXPECT_EQ(rec_b->gnss_enable, 0);
}

}  // namespace

extern "C" {
struct frame_c_host {
  int (*pdp)(usb_device *, int, long, long, long, long, long, long);
  int (*ui)(cellular_info_t *);
  int (*index)(int);
};
void frame_c_host_functions(frame_c_host *out);
std::size_t frame_c_dev_ops_size(void);
std::size_t frame_c_usb_device_size(void);
}

namespace {

// A host written in C sees the same host functions and the same record sizes.
TEST(HostHeader, CompilesAsCWithTheSameDeclarations) {
  frame_c_host h{};
  frame_c_host_functions(&h);
  EXPECT_EQ(h.pdp, &set_pdp_and_auth);
  EXPECT_EQ(h.ui, &set_prefer_mode_ui_show);
  EXPECT_EQ(h.index, &get_apn_profile_index);
  EXPECT_EQ(frame_c_dev_ops_size(), sizeof(dev_ops_t));
  EXPECT_EQ(frame_c_usb_device_size(), sizeof(usb_device));
}

}  // namespace
