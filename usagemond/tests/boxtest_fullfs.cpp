// The daemon's documents on a file system that fills up: the web page must never read a torn document,
// the daemon says once that it cannot publish, and publishing resumes by itself when space is back.
#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kvstore.h"
#include "routerbox/box.h"
#include "testutil.h"

using ::testing::HasSubstr;
using namespace std::chrono_literals;
using usagemond_test::count_of;
using usagemond_test::slurp;
using usagemond_test::wait_until;
using usagemond_test::xml_well_formed;

routerbox::BoxOptions routerbox::test_box_options() { return {}; }

namespace {

constexpr unsigned kMaster = 0x150780, kLogMode = 0x150781;
constexpr unsigned kCpuEnable = 0x150783, kMemEnable = 0x150784;
constexpr unsigned kCpuView = 0x80150431, kMemView = 0x80150432;
constexpr const char* kDir = "/tmp/dashboard";
constexpr const char* kFiller = "/tmp/dashboard/filler";

void set_int(unsigned k, int v) {
  int h = open_csman(nullptr, 0);
  ASSERT_GE(h, 0);
  ASSERT_EQ(write_csman_int(h, k, v), 0);
  close_csman(h);
}

std::string messages() {
  routerbox::flush_syslog();
  return slurp(routerbox::kSyslogPath);
}

// The published documents (not the temporary files the daemon writes them under).
std::vector<std::string> documents() {
  std::vector<std::string> out;
  DIR* d = ::opendir(kDir);
  if (d == nullptr) return out;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n.size() > 4 && n.substr(n.size() - 4) == ".xml" && n.find("_tmp") == std::string::npos)
      out.push_back(std::string(kDir) + "/" + n);
  }
  ::closedir(d);
  return out;
}

int start_daemon() {
  EXPECT_EQ(std::system("usagemond logs >/var/log/usagemond.out 2>&1"), 0);
  int pid = 0;
  wait_until(
      [&] {
        std::string text = slurp("/var/run/usagemond.pid");
        pid = text.size() < 12 ? std::atoi(text.c_str()) : 0;
        return pid > 0 && slurp("/proc/" + std::to_string(pid) + "/comm") == "usagemond\n";
      },
      5s);
  return pid;
}

TEST(FullFileSystem, DocumentsStayWholeAndPublishingResumesWhenSpaceIsBack) {
  ASSERT_TRUE(routerbox::inside_box());
  ::mkdir(kDir, 0755);
  ASSERT_EQ(::mount("tmpfs", kDir, "tmpfs", 0, "size=256k"), 0);
  set_int(kMaster, 1);
  set_int(kCpuEnable, 1);
  set_int(kMemEnable, 1);
  set_int(kLogMode, 3);
  int pid = start_daemon();
  ASSERT_GT(pid, 0);
  const std::string mem = std::string(kDir) + "/mem_usage_sec_0.xml";
  ASSERT_TRUE(wait_until([&] { return ::access(mem.c_str(), F_OK) == 0; }, 10s));
  // Live views: the per-second documents are written every second.
  set_int(kCpuView, 1);
  set_int(kMemView, 1);
  ASSERT_TRUE(wait_until([&] { return count_of(slurp(mem), "<time>") >= 2; }, 10s)) << slurp(mem);
  const std::vector<std::string> before = documents();
  ASSERT_GE(before.size(), 2u);

  // Every block of the file system taken: no new document can be written whole.
  std::system("dd if=/dev/zero of=/tmp/dashboard/filler bs=4k >/dev/null 2>&1");
  const auto full_until = std::chrono::steady_clock::now() + 30s;
  int rounds = 0;
  while (std::chrono::steady_clock::now() < full_until) {
    for (const std::string& doc : before) {
      std::string why;
      ASSERT_TRUE(xml_well_formed(doc, &why)) << doc << " after " << rounds << " rounds: " << why;
    }
    ++rounds;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_GT(rounds, 50);
  const std::string frozen = slurp(mem);
  const std::string log = messages();
  EXPECT_EQ(count_of(log, "documents keep their last copy until space is back"), 1) << log;

  // Space back: the documents move on again, whole.
  ASSERT_EQ(::unlink(kFiller), 0);
  EXPECT_TRUE(wait_until([&] { return slurp(mem) != frozen && xml_well_formed(mem); }, 5s));
  EXPECT_THAT(messages(), HasSubstr("publishing resumed"));
  for (const std::string& doc : documents()) {
    std::string why;
    EXPECT_TRUE(xml_well_formed(doc, &why)) << doc << ": " << why;
  }
  ::kill(pid, SIGTERM);
  EXPECT_TRUE(wait_until([&] { return ::kill(pid, 0) != 0; }, 8s));
}

}  // namespace
