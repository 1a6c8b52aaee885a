// The interface as C callers and the dynamic linker see it.
#include <cstdio>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "storedir.h"

// Checks the library from outside: one test runs the round trip compiled as C, whose result is 0
// or the number of the step that failed, and the other compares the symbols nm lists with the
// interface's names.
extern "C" int kvstore_c_roundtrip(const char *dir);

TEST(KvstoreCApi, WorksFromC) {
  StoreDir dir;
  EXPECT_EQ(kvstore_c_roundtrip(dir.c_str()), 0);
}

// Only the store's own names leave the library.
TEST(KvstoreCApi, ExportsExactlyTheInterface) {
  const std::set<std::string> expected = {
      "open_csman",        "close_csman",         "read_csman_int",        "read_csman_uint",
      "read_csman_uc",     "read_csman_us",       "read_csman_str_l",      "read_csman",
      "read_csman_ipaddr", "read_csman_ipaddr2",  "read_csman_ipaddr_str", "write_csman_int",
      "write_csman_uint",  "write_csman_uc",      "write_csman_us",        "write_csman_str",
      "write_csman",       "write_csman_ipaddr2", "kvstore_kind_of"};
  const std::string cmd = std::string("nm -D --defined-only --format=posix '") + KVSTORE_LIBRARY + "'";
  FILE *p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::set<std::string> found;
  char line[512];
  while (std::fgets(line, sizeof line, p) != nullptr) {
    char name[256];
    char type = 0;
    // The posix format puts the name first and the type letter second. T, D and B mark global
    // code, initialised data and zeroed data; a symbol with another letter, such as a weak one, is
    // not compared.
    if (std::sscanf(line, "%255s %c", name, &type) == 2 && (type == 'T' || type == 'D' || type == 'B')) {
      found.insert(name);
    }
  }
  ASSERT_EQ(pclose(p), 0);
  EXPECT_EQ(found, expected);
}
