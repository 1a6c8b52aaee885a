// acsdoc run for real in the box: every document is read back with a strict JSON parser (python3's json
// module, duplicate keys refused) and compared member by member, in document order, with the tree the
// settings call for.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "jason.h"
#include "kvstore.h"
#include "routerbox/box.h"
#include "signals.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

const std::string kDoc = "/tmp/dtca/tr_setting.json";

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

Lines split(const std::string& text) {
  Lines out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string shell_out(const std::string& cmd, int* status = nullptr) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int st = pclose(p);
  if (status != nullptr) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

// acsdoc's exit status.
int acsdoc(const std::string& env = "") {
  const int st = std::system((env + " " + routerbox::bin_dir() + "/acsdoc >/tmp/acsdoc.out 2>&1").c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// The document as the strict parser flattens it; fails the test when it is not valid JSON.
Lines parsed() {
  int status = -1;
  const std::string out = shell_out("python3 " ACSDOC_TEST_DIR "/flatten_json.py " + kDoc, &status);
  EXPECT_EQ(status, 0) << "not valid JSON:\n" << read_file(kDoc);
  return split(out);
}

std::string hex(const std::string& s) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// What one WAN entry n says.
struct Entry {
  int connections = 0;  // 1 when its change index is 99
  bool ppp = false;
  std::string ppp_name;
  bool ip = false;
  std::string ip_name;
};

// The tree, member by member: the root, the device count, "wan" with the entries "1" to "16" in order;
// each entry with its connection count and its one connection device n holding the PPP object (count,
// "ppp" / n / Enable, InterfaceName) and the IP object (count 1, "ip" / n / Enable, InterfaceName).
Lines tree(int devices, const std::array<Entry, 16>& entries) {
  Lines out = {"=o:", "/WANDeviceNumberOfEntries=n:" + std::to_string(devices), "/wan=o:"};
  for (int n = 1; n <= 16; ++n) {
    const Entry& e = entries[static_cast<std::size_t>(n - 1)];
    const std::string N = std::to_string(n);
    const std::string wan = "/wan/" + N;
    const std::string dev = wan + "/WANConnectionDevice/" + N;
    const Lines lines = {
        wan + "=o:",
        wan + "/WANConnectionNumberOfEntries=n:" + std::to_string(e.connections),
        wan + "/WANConnectionDevice=o:",
        dev + "=o:",
        dev + "/pppConnectionNumberOfEntries=n:" + (e.ppp ? "1" : "0"),
        dev + "/ppp=o:",
        dev + "/ppp/" + N + "=o:",
        dev + "/ppp/" + N + "/Enable=b:" + (e.ppp ? "true" : "false"),
        dev + "/ppp/" + N + "/InterfaceName=s:" + hex(e.ppp_name),
        dev + "/ipConnectionNumberOfEntries=n:1",
        dev + "/ip=o:",
        dev + "/ip/" + N + "=o:",
        dev + "/ip/" + N + "/Enable=b:" + (e.ip ? "true" : "false"),
        dev + "/ip/" + N + "/InterfaceName=s:" + hex(e.ip_name),
    };
    out.insert(out.end(), lines.begin(), lines.end());
  }
  return out;
}

std::array<Entry, 16> all(const Entry& e) {
  std::array<Entry, 16> a;
  a.fill(e);
  return a;
}

class Acsdoc : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(routerbox::inside_box());
    h = open_csman(nullptr, 0);
    ASSERT_GE(h, 0);
  }
  void TearDown() override { close_csman(h); }
  void i(unsigned key, int v) const { EXPECT_EQ(write_csman_int(h, key, v), 0); }
  void name(const std::string& v) const { EXPECT_EQ(write_csman_str(h, 0x8001000B, v.c_str()), 0); }
  int h = -1;
};

TEST_F(Acsdoc, DisabledLocalWanOfTypeZeroStillWritesSixteenDisabledEntries) {
  ASSERT_FALSE(fs::exists("/tmp/dtca"));  // made when missing
  i(0x10083, 0);
  i(0x10003, 0);
  name("usbnet0");
  EXPECT_EQ(acsdoc(), 0);
  EXPECT_EQ(parsed(), tree(0, all({})));
}

// The PPP and IP objects by WAN type, with the local WAN enabled.
TEST_F(Acsdoc, WanTypeSelectsThePppOrTheIpObject) {
  struct Case {
    int type;
    bool ppp;
    bool ip;
  };
  const Case cases[] = {{0x40, true, false},  {0x60, true, false}, {0x80, true, false},
                        {0x20, false, true},  {0x00, false, true}, {0xA0, false, false},
                        {0xC0, false, false}, {0x10, false, false}};
  i(0x10083, 1);
  name("usbnet0");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    i(0x10003, c.type);
    EXPECT_EQ(acsdoc(), 0);
    EXPECT_EQ(parsed(), tree(1, all({0, c.ppp, c.ppp ? "usbnet0" : "", c.ip, c.ip ? "usbnet0" : ""})));
  }
}

TEST_F(Acsdoc, Type0x20EnablesTheIpObjectWhateverTheLocalWanSwitch) {
  i(0x10083, 0);
  i(0x10003, 0x20);
  name("eth1");
  EXPECT_EQ(acsdoc(), 0);
  EXPECT_EQ(parsed(), tree(0, all({0, false, "", true, "eth1"})));
}

TEST_F(Acsdoc, OnlyTheEntryWhoseChangeIndexIs99AnnouncesAConnection) {
  i(0x80015102, 99);  // n = 3
  i(0x80015101, 98);
  i(0x80015100, 0);
  i(0x80015110, 99);  // n = 17: no such entry
  i(0x800150FF, 99);  // n = 0: no such entry
  EXPECT_EQ(acsdoc(), 0);
  std::array<Entry, 16> e = all({});
  e[2].connections = 1;
  EXPECT_EQ(parsed(), tree(0, e));
}

TEST_F(Acsdoc, InterfaceNameOf31CharactersIsWrittenWhole) {
  i(0x10003, 0x40);
  const std::string n31 = "abcdefghijklmnopqrstuvwxyz01234";
  ASSERT_EQ(n31.size(), 31u);
  name(n31);
  EXPECT_EQ(acsdoc(), 0);
  EXPECT_EQ(parsed(), tree(0, all({0, true, n31, false, ""})));
  name(n31 + "56789");  // the buffer holds 31 characters and its NUL
  EXPECT_EQ(acsdoc(), 0);
  EXPECT_EQ(parsed(), tree(0, all({0, true, n31, false, ""})));
}

// Names with JSON's special characters, control characters and bytes that are not UTF-8 give valid
// JSON; the parser reads back the name (a byte that is not UTF-8 as U+FFFD).
TEST_F(Acsdoc, AnyStoredNameGivesValidJson) {
  struct Case {
    std::string stored;
    std::string read_back;
  };
  const std::string fffd = "\xef\xbf\xbd";
  const Case cases[] = {
      {"wan\"0", "wan\"0"},
      {"wan\\0", "wan\\0"},
      {"\"}, \"x\": {\"", "\"}, \"x\": {\""},
      {"tab\there\nnl\rcr", "tab\there\nnl\rcr"},
      {"\x01\x08\x0c\x1f\x7f", "\x01\x08\x0c\x1f\x7f"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"bad\xff\xfe", "bad" + fffd + fffd},
      {"cut\xc3", "cut" + fffd},
      {"sur\xed\xa0\x80", "sur" + fffd + fffd + fffd},
      {"long\xe0\x80\xaf", "long" + fffd + fffd + fffd},
  };
  i(0x10083, 1);
  i(0x10003, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(hex(c.stored));
    name(c.stored);
    EXPECT_EQ(acsdoc(), 0);
    EXPECT_EQ(parsed(), tree(1, all({0, false, "", true, c.read_back})));
  }
}

// The document's exact text for the local WAN of type 0x20 with WAN connection 1 announced, from the
// pieces the TR-069 client's reader was written against (tabs for indentation).
TEST_F(Acsdoc, DocumentTextIsExact) {
  i(0x10083, 1);
  i(0x10003, 0x20);
  i(0x80015100, 99);
  name("usbnet0");
  EXPECT_EQ(acsdoc(), 0);
  std::string doc = "{\n\t\"WANDeviceNumberOfEntries\": 1,\n\t\"wan\": {\n";
  for (int n = 1; n <= 16; ++n) {
    const std::string N = std::to_string(n);
    doc += "\t\"" + N + "\": {\n";
    doc += std::string("\t\t\"WANConnectionNumberOfEntries\": ") + (n == 1 ? "1" : "0") + ",\n";
    doc += "\t\t\"WANConnectionDevice\": {\n\t\t\t\"" + N + "\": {\n";
    doc += "\t\t\t\t\"pppConnectionNumberOfEntries\": 0,\n\t\t\t\t\"ppp\": {\n\t\t\t\t\t\"" + N + "\": {\n";
    doc += "\t\t\t\t\t\t\"Enable\": false,\n\t\t\t\t\t\t\"InterfaceName\": \"\"\n";
    doc += "\t\t\t\t\t}\n\t\t\t\t},\n";
    doc += "\t\t\t\t\"ipConnectionNumberOfEntries\": 1,\n\t\t\t\t\"ip\": {\n\t\t\t\t\t\"" + N + "\": {\n";
    doc += "\t\t\t\t\t\t\"Enable\": true,\n\t\t\t\t\t\t\"InterfaceName\": \"usbnet0\"\n";
    doc += "\t\t\t\t\t}\n\t\t\t\t}\n\t\t\t}\n\t\t}\n";
    if (n < 16) doc += "\t},\n";
  }
  doc += "\t}\n\t}\n}\n";
  EXPECT_EQ(read_file(kDoc), doc);
  EXPECT_EQ(fs::status(kDoc).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

bool syslog_has(const std::string& text) {
  routerbox::flush_syslog();
  return read_file(routerbox::kSyslogPath).find(text) != std::string::npos;
}

TEST_F(Acsdoc, StoreThatCannotBeOpenedGives255AndLeavesTheOldFile) {
  ASSERT_EQ(std::system("mkdir -p /tmp/dtca"), 0);
  write_file(kDoc, "old document");
  EXPECT_EQ(acsdoc("KVSTORE_PATH=/proc/none/store"), 255);
  EXPECT_EQ(read_file(kDoc), "old document");
  EXPECT_TRUE(syslog_has("user.info acsdoc: ===Open csman fail!!===")) << read_file(routerbox::kSyslogPath);
}

// A full file system: the write fails, the status says so, and the old document is still there whole.
TEST_F(Acsdoc, FullFileSystemFailsAndKeepsTheOldDocument) {
  ASSERT_EQ(std::system("mkdir -p /tmp/dtca && mount -t tmpfs -o size=64k tmpfs /tmp/dtca"), 0);
  write_file(kDoc, "old document");
  std::system("dd if=/dev/zero of=/tmp/dtca/filler bs=1k count=128 2>/dev/null");
  i(0x10003, 0x40);
  name("usbnet0");
  EXPECT_EQ(acsdoc(), 1);
  EXPECT_EQ(read_file(kDoc), "old document");
  Lines files;
  for (const auto& e : fs::directory_iterator("/tmp/dtca")) files.push_back(e.path().filename());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (Lines{"filler", "tr_setting.json"}));
  EXPECT_TRUE(syslog_has("acsdoc: failed to write /tmp/dtca/tr_setting.json"));
}

TEST_F(Acsdoc, DocumentDirectoryThatCannotBeMadeGives1) {
  write_file("/tmp/dtca", "not a directory");
  EXPECT_EQ(acsdoc(), 1);
  EXPECT_TRUE(syslog_has("acsdoc: failed to open /tmp/dtca/tr_setting.json"));
}

// The handler in a child process of the test: what it prints, how the child ends.
struct Ended {
  bool by_signal = false;
  int code = -1;  // exit status or signal number
  std::string out;
};

template <typename F>
Ended in_child(F body) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    body();
    _exit(99);
  }
  close(fds[1]);
  Ended e;
  char buf[256];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) e.out.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  e.by_signal = WIFSIGNALED(st);
  e.code = e.by_signal ? WTERMSIG(st) : WEXITSTATUS(st);
  return e;
}

TEST(AcsdocSignals, CrashSignalsNameThemselvesAndEndByTheSignal) {
  for (int sig : {SIGSEGV, SIGBUS}) {
    SCOPED_TRACE(sig);
    const Ended e = in_child([sig] {
      acsdoc::init_signal();
      raise(sig);
    });
    EXPECT_TRUE(e.by_signal);
    EXPECT_EQ(e.code, sig);
    EXPECT_EQ(e.out, sig == SIGSEGV ? "SIGSEGV" : "SIGBUS");
  }
}

// A stop request waits for the next point between entries, then closes the store and ends with 0.
TEST(AcsdocSignals, StopRequestsAreTakenBetweenEntries) {
  const std::pair<int, const char*> stops[] = {{SIGHUP, "SIGHUP"}, {SIGINT, "SIGINT"}, {SIGQUIT, "SIGQUIT"}};
  for (const auto& [sig, name] : stops) {
    SCOPED_TRACE(name);
    const Ended e = in_child([sig] {
      acsdoc::init_signal();
      acsdoc::csmfd = open_csman(nullptr, 0);
      raise(sig);
      ssize_t r = write(STDOUT_FILENO, "held;", 5);
      (void)r;
      acsdoc::jason_file = open_memstream(&acsdoc::jason_data, &acsdoc::jason_size);
      acsdoc::write_jason(acsdoc::jason_file, acsdoc::csmfd);
      r = write(STDOUT_FILENO, "not reached", 11);
    });
    EXPECT_FALSE(e.by_signal);
    EXPECT_EQ(e.code, 0);
    EXPECT_EQ(e.out, std::string("held;") + name);
    EXPECT_TRUE(syslog_has(std::string("Get ") + name + " , close csman"));
  }
}

TEST(AcsdocEscape, JsonEscapeKeepsUtf8AndEscapesTheRest) {
  EXPECT_EQ(acsdoc::json_escape("usbnet0"), "usbnet0");
  EXPECT_EQ(acsdoc::json_escape("a\"b\\c"), "a\\\"b\\\\c");
  EXPECT_EQ(acsdoc::json_escape("\n\t\x01\x7f"), "\\n\\t\\u0001\\u007f");
  EXPECT_EQ(acsdoc::json_escape("\xf0\x9f\x93\xa1"), "\xf0\x9f\x93\xa1");              // four-byte UTF-8
  EXPECT_EQ(acsdoc::json_escape("\xf4\x90\x80\x80"), "\\ufffd\\ufffd\\ufffd\\ufffd");  // past U+10FFFF
}

}  // namespace
