// VLAN ID allocation and the group bridge's give-up path, in-process against a fresh store (no command
// runs in either case).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string>

#include "kvstore.h"
#include "vlan.h"

namespace {

TEST(AllocVid, RequestedWhenFreeElseSmallestUnused) {
  vlan::vlan_ctx ctx;
  ctx.taken.add(1);
  ctx.taken.add(20);
  struct Step {
    int ask, get;
  } steps[] = {
      {20, 20},  // free of earlier allocations: given even though a port record uses it
      {20, 2},   // allocated already: the smallest in neither list
      {0, 3},    // no wish
      {3, 4},   {100, 100}, {0, 5},
  };
  for (const Step& s : steps) EXPECT_EQ(vlan::alloc_vid(ctx, s.ask), s.get) << s.ask;
}

TEST(SetBr, GroupWithoutLanInterfaceIsNeitherMarkedNorPublished) {
  char tmpl[] = "/tmp/vlan-setbr-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  vlan::vlan_ctx ctx;
  ctx.store = open_csman(tmpl, 0);
  ASSERT_GE(ctx.store, 0);
  ::unsetenv("CMDRUNNER_TRACE");
  EXPECT_EQ(vlan::set_br(ctx, 3, 1), -1);
  EXPECT_EQ(ctx.br_made[3], 0);
  EXPECT_STREQ(ctx.br_name[3], "");
  EXPECT_EQ(kvstore_kind_of(ctx.store, 0x9300bf + 3), KVSTORE_KIND_NONE);
  EXPECT_EQ(kvstore_kind_of(ctx.store, 0x8000f301 + 3), KVSTORE_KIND_NONE);
  // Bridge numbers outside the 64-entry tables are refused before any table is touched.
  for (int g : {-1, 64, 255}) EXPECT_EQ(vlan::set_br(ctx, g, 1), -1) << g;
  close_csman(ctx.store);
  std::string cmd = std::string("rm -rf '") + tmpl + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
}

}  // namespace
