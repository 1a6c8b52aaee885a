// The record file operations, the record defaults, the set-up list tables and the small checks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kvstore.h"
#include "modemkit/bandinfo.h"
#include "test_bandinfo_util.h"

// Checks, byte by byte, what get_modem_init_para does to a caller's record, to the image file in
// /tmp and to the key store, then checks the set-up lists, the SMS count parser and the USSD flag.
// The record tests fill a buffer with a non-zero pattern, view it as a cellular_info_t, run one
// operation and compare buffer, file, logged messages and shell commands with what is expected.
// The first argument selects file (0) or store (1), and the second selects read (0), write (1) or,
// for the file, initialise (2). Expected defaults are kept as offsets and bytes, so a change in
// the record's layout shows up here. The tests share fixed paths and the log, so state has to be
// cleared before each one that counts messages.
extern "C" int c_init_and_read_back(unsigned* dualsim_enable, char* apn, std::size_t size, int* lists_ok);

namespace {

namespace fs = std::filesystem;
using bandinfo_test::bandinfo_commands;
using bandinfo_test::logged;

constexpr const char* kFile = "/tmp/cellular_info_file";
// Size in bytes of the record and of its image on disk. The buffers viewed as a cellular_info_t
// have this length, and the offsets in expected_defaults count from its start.
constexpr std::size_t kSize = 37680;

// Gives bytes from 1 to 251 and never 0, so a field expected to be zero passes only if the code
// really cleared it. With seed 7, byte 0 is 7 % 251 + 1 = 8 and byte 1 is 138 % 251 + 1 = 139.
// Seeds less than 251 apart differ at every offset, so a partial copy between two patterns is
// visible.
std::vector<unsigned char> pattern(unsigned seed) {
  std::vector<unsigned char> v(kSize);
  for (std::size_t i = 0; i < kSize; ++i) v[i] = static_cast<unsigned char>((i * 131u + seed) % 251u + 1u);
  return v;
}

// The result points into the vector's own storage: writes through it show up in the vector, and it
// must not be used after the vector is resized or destroyed.
cellular_info_t* as_record(std::vector<unsigned char>& v) {
  return reinterpret_cast<cellular_info_t*>(v.data());
}

// A file that cannot be opened gives an empty vector, so a size check or comparison fails rather
// than throwing. The stream buffer iterators take raw bytes and skip no whitespace.
std::vector<unsigned char> file_bytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is closed when the function returns, so the operation called next finds the bytes in
// the file.
void put_file(const char* path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Files next to the record file that carry its name: a temporary image left behind would show here.
std::vector<std::string> stray_tmp_files() {
  std::vector<std::string> stray;
  for (const auto& e : fs::directory_iterator("/tmp")) {
    const std::string name = e.path().filename();
    // The exact name is the record file itself and is allowed; a longer name such as
    // "cellular_info_file.tmp" is reported. A temporary file whose name lacks "cellular_info"
    // would go unnoticed.
    if (name != "cellular_info_file" && name.find("cellular_info") != std::string::npos)
      stray.push_back(name);
  }
  return stray;
}

class RecordFile : public ::testing::Test {
 protected:
  // The tests expect exact message counts, and one requires that no record file exists at its
  // start, so leftovers from an earlier test would make them fail.
  void SetUp() override { bandinfo_test::clear_state(); }
};

// What the initialise operation must leave, written from the record's defaults: (offset, bytes).
struct Want {
  // Used only in failure messages; the comparison goes by offset and bytes.
  const char* field;
  std::size_t offset;
  std::vector<unsigned char> bytes;
};

// Lays the value out with its lowest byte first, as a little-endian machine stores it: 3 becomes
// 3, 0, 0, 0.
Want u32(const char* f, std::size_t off, uint32_t v) {
  return {f,
          off,
          {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
           static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)}};
}
Want zeros(const char* f, std::size_t off, std::size_t n) {
  return {f, off, std::vector<unsigned char>(n, 0)};
}
// A text field holds the text, its NUL, and no leftover bytes of an older text.
Want text(const char* f, std::size_t off, const std::string& t) {
  // Text fields are 32 bytes wide. The text must be at most 31 characters so that a NUL remains,
  // and the copy does not check this.
  std::vector<unsigned char> b(32, 0);
  std::memcpy(b.data(), t.data(), t.size());
  return {f, off, b};
}

// Every byte listed here must be set by the initialise operation, and every byte not listed must
// keep its old value, apart from the two phone numbers, which are checked separately. A new
// default therefore has to be added here too.
std::vector<Want> expected_defaults() {
  std::vector<Want> w = {
      u32("band_table_ready", 0, 1),
      u32("band_select_simA.enable", 18500, 1),
      u32("band_select_simA.prefer_mode", 18504, 5),
      u32("band_select_simB.enable", 18532, 1),
      u32("band_select_simB.prefer_mode", 18536, 5),
      u32("dualsim_enable", 18540, 3),
      u32("key_001e2870", 18548, 1),
      text("hw_version", 18588, "EU"),
      zeros("sim_status .. key_801e7120", 18948, 28),
      u32("key_001e0099", 18976, 1),
      zeros("key_801e8950, key_801e7f10, key_8000f280", 18980, 12),
      u32("key_8000f240", 18992, 15),
      u32("key_8000f250", 18996, 16),
      u32("key_8000f260", 19000, 1),
      u32("key_8000f270", 19004, 1),
      u32("key_801e9500", 19008, 0),
      u32("key_801e8940", 19012, 1),
      u32("reserved_19016", 19016, 1),
      zeros("key_001e41a0 (8 bytes)", 26328, 8),
      u32("reserved_26336", 26336, 2),
      zeros("reserved_26344 (8 bytes)", 26344, 8),
      u32("key_801e0701", 26356, 0),
      zeros("reserved_26372 (8 bytes)", 26372, 8),
      u32("reserved_26416", 26416, 0),
      text("key_801e5301_copy", 26560, ""),
      zeros("mcc (8 bytes)", 26604, 8),
      zeros("creg_stat (8 bytes)", 26612, 8),
      zeros("rssi_dbm (8 bytes)", 26620, 8),
      u32("channel", 26628, 0),
      u32("tac", 26664, 0),
      text("rsrp", 26668, ""),
      zeros("rsrq (8 bytes)", 26700, 8),
      u32("lac", 26708, 0),
      zeros("reserved_27236 (8 bytes)", 27236, 8),
      zeros("gnss_enable (8 bytes)", 33464, 8),
      zeros("gnss_nmea_set (8 bytes)", 33472, 8),
  };
  // The two SIM profile blocks, SIM B 3520 bytes after SIM A.
  const char* sim_names[2] = {"A", "B"};
  const std::string apn[2] = {"internet", ""};
  const std::string apn_prefix[2] = {"a", "b"};
  const std::string password_prefix[2] = {"brvyl", "crwzm"};
  for (int s = 0; s < 2; ++s) {
    // Both blocks have the same layout, so one set of offsets serves both: the apn field is at
    // 19264 for SIM A and at 19264 + 3520 = 22784 for SIM B.
    const std::size_t base = s == 0 ? 0 : 3520;
    (void)sim_names[s];
    w.push_back(u32("apn_mode", 19260 + base, 1));
    w.push_back(text("apn", 19264 + base, apn[s]));
    w.push_back(text("access_code", 19296 + base, "5186"));
    w.push_back(zeros("key_001e40d0/e0", 19360 + base, 32));
    w.push_back(zeros("key_001e40f0/4110", 19392 + base, 32));
    w.push_back(u32("key_001e2390/23a0", 19424 + base, 0));
    w.push_back(zeros("key_001e4120/4130 (8 bytes)", 19436 + base, 8));
    w.push_back(zeros("reserved_19444/22964 (8 bytes)", 19444 + base, 8));
    // Three profiles are filled, in slots 32 bytes apart. For SIM A and p = 2 the name is
    // "aapn22222" at 19452 + 64 = 19516.
    for (int p = 0; p < 3; ++p) {
      const std::string d = std::to_string(p);
      w.push_back(text("profile_apn", 19452 + base + 32 * p, apn_prefix[s] + "apn" + std::string(5, d[0])));
      w.push_back(text("profile_user", 20476 + base + 32 * p, apn_prefix[s] + "anigi" + d));
      w.push_back(text("profile_password", 21500 + base + 32 * p, password_prefix[s] + d));
    }
    w.push_back(zeros("profile_value1[0-2]", 22524 + base, 12));
    w.push_back(zeros("profile_value2[0-2]", 22652 + base, 12));
  }
  return w;
}

// The phone number's value is the implementer's: ten digits, NUL, nothing after it in the field.
void expect_phone_number(const unsigned char* field) {
  // The search stops at 32 bytes, so a field without a NUL gives length 32 and fails the next
  // check instead of running into the neighbouring field.
  std::size_t len = strnlen(reinterpret_cast<const char*>(field), 32);
  // A fatal failure here leaves only this helper; the calling test goes on with its remaining
  // checks.
  ASSERT_EQ(len, 10u);
  for (std::size_t i = 0; i < 10; ++i) EXPECT_TRUE(field[i] >= '0' && field[i] <= '9') << i;
  for (std::size_t i = 10; i < 32; ++i) EXPECT_EQ(field[i], 0) << i;
}

TEST_F(RecordFile, InitialiseSetsExactlyTheDefaultsAndWritesTheImage) {
  auto rec = pattern(7);
  const auto before = rec;
  ASSERT_FALSE(fs::exists(kFile));

  // The group number in the last argument is 0 in all the file operations here; only the store
  // operation is tested with other numbers.
  EXPECT_EQ(get_modem_init_para(0, 2, as_record(rec), 0), 0);

  // Marks each byte that an expectation covers. What stays unmarked is compared with the copy
  // taken before the call, so a stray write outside the defaults is caught as well.
  std::vector<bool> named(kSize, false);
  for (const Want& w : expected_defaults()) {
    for (std::size_t i = 0; i < w.bytes.size(); ++i) {
      EXPECT_EQ(rec[w.offset + i], w.bytes[i]) << w.field << " at " << w.offset << " byte " << i;
      named[w.offset + i] = true;
    }
  }
  // The phone number fields of SIM A and SIM B, again 3520 bytes apart. They are checked by shape
  // instead of value, but must still be marked as covered.
  for (std::size_t base : {19328u, 22848u}) {
    expect_phone_number(&rec[base]);
    for (std::size_t i = 0; i < 32; ++i) named[base + i] = true;
  }
  std::size_t untouched_changed = 0;
  for (std::size_t i = 0; i < kSize; ++i)
    if (!named[i] && rec[i] != before[i]) ++untouched_changed;
  EXPECT_EQ(untouched_changed, 0u) << "bytes outside the defaults changed";

  const auto image = file_bytes(kFile);
  ASSERT_EQ(image.size(), kSize);
  EXPECT_TRUE(image == rec) << "the file is the initialised record";
  EXPECT_TRUE(stray_tmp_files().empty());

  // The touch command is expected exactly once, because the file did not exist before the call.
  // InitialiseOverAnExistingFileRunsNoTouch covers the opposite case.
  EXPECT_EQ(bandinfo_commands(),
            std::vector<std::string>{"get_modem_init_para: touch /tmp/cellular_info_file"});
  EXPECT_EQ(logged("initial parameter"), 1);
  EXPECT_EQ(logged("initial write parameter success"), 1);
  EXPECT_EQ(logged("initial write parameter fail"), 0);
}

TEST_F(RecordFile, InitialiseOverAnExistingFileRunsNoTouch) {
  // The old content comes from a different seed than the record, so a file left as it was cannot
  // pass the final comparison.
  put_file(kFile, pattern(1));
  auto rec = pattern(2);
  EXPECT_EQ(get_modem_init_para(0, 2, as_record(rec), 0), 0);
  EXPECT_TRUE(bandinfo_commands().empty());
  EXPECT_TRUE(file_bytes(kFile) == rec);
}

TEST_F(RecordFile, WriteThenReadRoundTrips) {
  auto written = pattern(3);
  EXPECT_EQ(get_modem_init_para(0, 1, as_record(written), 0), 0);
  EXPECT_TRUE(file_bytes(kFile) == written);

  // Starts from a pattern that differs from the written one at every byte, so the comparison holds
  // only if the read replaced the whole record.
  auto read_back = pattern(200);
  EXPECT_EQ(get_modem_init_para(0, 0, as_record(read_back), 0), 0);
  EXPECT_TRUE(read_back == written);
  EXPECT_EQ(logged("write path error"), 0);
  EXPECT_EQ(logged("read path error"), 0);
  EXPECT_TRUE(stray_tmp_files().empty());
  EXPECT_TRUE(bandinfo_commands().empty());
}

// A process that has the old image open keeps reading the whole old image: the new one arrives by rename,
// never by rewriting the file in place.
TEST_F(RecordFile, WriteReplacesTheFileWhole) {
  const auto old_image = pattern(11);
  put_file(kFile, old_image);
  // The open descriptor keeps the old file alive after its name is taken over. Its inode number
  // cannot be reused meanwhile, which makes the later inode comparison reliable.
  const int reader = ::open(kFile, O_RDONLY);
  ASSERT_GE(reader, 0);
  struct stat old_st {};
  ASSERT_EQ(::fstat(reader, &old_st), 0);

  auto rec = pattern(12);
  EXPECT_EQ(get_modem_init_para(0, 1, as_record(rec), 0), 0);

  // One byte larger than an image, so an old file that had grown would return more than kSize and
  // fail.
  std::vector<unsigned char> seen(kSize + 1);
  EXPECT_EQ(::pread(reader, seen.data(), seen.size(), 0), static_cast<ssize_t>(kSize));
  seen.resize(kSize);
  EXPECT_TRUE(seen == old_image);
  ::close(reader);

  struct stat new_st {};
  ASSERT_EQ(::stat(kFile, &new_st), 0);
  EXPECT_NE(new_st.st_ino, old_st.st_ino);
  EXPECT_EQ(new_st.st_size, static_cast<off_t>(kSize));
  // PIN codes and passwords are in the image: readable by its owner only.
  EXPECT_EQ(new_st.st_mode & 0777, 0600u);
  EXPECT_TRUE(file_bytes(kFile) == rec);
  EXPECT_TRUE(stray_tmp_files().empty());
}

TEST_F(RecordFile, ReadThatCannotTakeAWholeImageLeavesTheRecord) {
  struct Case {
    const char* name;
    std::size_t file_size;  // 0: no file
  } cases[] = {{"missing", 0}, {"short", 1000}, {"one byte short", kSize - 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the log for each case, since each expects exactly one "read path error".
    bandinfo_test::clear_state();
    if (c.file_size) {
      auto bytes = pattern(5);
      bytes.resize(c.file_size);
      put_file(kFile, bytes);
    }
    auto rec = pattern(6);
    const auto before = rec;
    // The return value is 0 although nothing was read; only the log message tells a failed read
    // from a good one.
    EXPECT_EQ(get_modem_init_para(0, 0, as_record(rec), 0), 0);
    EXPECT_TRUE(rec == before);
    EXPECT_EQ(logged("read path error"), 1);
  }
}

TEST_F(RecordFile, FailedWriteLeavesNoTemporaryFile) {
  // A directory in the file's place: the image cannot be renamed over it.
  ASSERT_TRUE(fs::create_directory(kFile));
  auto rec = pattern(8);
  // A failed write also returns 0, so callers cannot detect it from the result.
  EXPECT_EQ(get_modem_init_para(0, 1, as_record(rec), 0), 0);
  EXPECT_TRUE(fs::is_directory(kFile));
  EXPECT_TRUE(stray_tmp_files().empty());
  EXPECT_EQ(logged("write path error"), 1);

  // Initialising still sets the defaults in the caller's record.
  EXPECT_EQ(get_modem_init_para(0, 2, as_record(rec), 0), 0);
  // The record still held the pattern before this call, so these values show that the defaults are
  // set even when the image cannot be saved.
  EXPECT_EQ(as_record(rec)->dualsim_enable, 3u);
  EXPECT_STREQ(as_record(rec)->sim_profile_simA.apn, "internet");
  EXPECT_TRUE(stray_tmp_files().empty());
  EXPECT_EQ(logged("initial parameter"), 1);
  EXPECT_EQ(logged("initial write parameter fail"), 1);
}

TEST_F(RecordFile, UnknownOperationsAndTypesDoNothing) {
  // The first three cases have an operation other than 0 or 1 with a type that is valid for the
  // file; the last two have a valid operation with a type outside 0 to 2. All return 0, the same
  // as success.
  struct Case {
    int operation;
    int type;
  } cases[] = {{2, 0}, {-1, 1}, {7, 2}, {0, 3}, {0, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "operation " << c.operation << " type " << c.type);
    auto rec = pattern(9);
    const auto before = rec;
    EXPECT_EQ(get_modem_init_para(c.operation, c.type, as_record(rec), 0), 0);
    EXPECT_TRUE(rec == before);
    EXPECT_FALSE(fs::exists(kFile));
    EXPECT_TRUE(bandinfo_commands().empty());
  }
}

// Operation 1 moves a numbered group between the record and the configuration store.
TEST_F(RecordFile, StoreOperationExchangesAGroup) {
  int h = open_csman(nullptr, 0);
  ASSERT_GE(h, 0);
  // The pattern puts 86 in the first byte of dualsim_enable (seed 21, offset 18540), so the 2
  // expected after the call can only have come from the store.
  ASSERT_EQ(write_csman_uint(h, 0x001E4000, 2), 0);  // dualsim_enable, read by group 12
  close_csman(h);

  auto rec = pattern(21);
  EXPECT_EQ(get_modem_init_para(1, 0, as_record(rec), 12), 0);
  EXPECT_EQ(as_record(rec)->dualsim_enable, 2u);

  as_record(rec)->key_801e0701 = 0x5A5A;  // written by group 2
  // Type 1 goes the other way, from record to store. The value is read back through a newly opened
  // handle, so it must have reached the store itself.
  EXPECT_EQ(get_modem_init_para(1, 1, as_record(rec), 2), 0);
  h = open_csman(nullptr, 0);
  ASSERT_GE(h, 0);
  unsigned int v = 0;
  EXPECT_EQ(read_csman_uint(h, 0x801E0701, &v), 0);
  EXPECT_EQ(v, 0x5A5Au);
  close_csman(h);
  // Store operations must not create the record file.
  EXPECT_FALSE(fs::exists(kFile));
}

TEST_F(RecordFile, StoreOperationWithoutAStoreFails) {
  // A plain file where the store directory should be: the store cannot be opened.
  std::ofstream("/tmp/not-a-store") << "x";
  const char* old = getenv("KVSTORE_PATH");
  // Copied because setenv may invalidate the pointer from getenv; afterwards the old pointer
  // serves only to tell whether the variable was set.
  const std::string saved = old ? old : "";
  setenv("KVSTORE_PATH", "/tmp/not-a-store", 1);
  auto rec = pattern(22);
  const auto before = rec;
  // Unlike the file operations, which return 0 even on failure, a store that cannot be opened
  // gives -1. The checks here are non-fatal, so the environment is restored for later tests even
  // if one fails.
  EXPECT_EQ(get_modem_init_para(1, 0, as_record(rec), 12), -1);
  EXPECT_TRUE(rec == before);
  if (old)
    setenv("KVSTORE_PATH", saved.c_str(), 1);
  else
    unsetenv("KVSTORE_PATH");
}

TEST_F(RecordFile, HostWrittenInCUsesTheRecordFile) {
  unsigned dualsim = 0;
  // Starting values that differ from the expected ones, so each result must really be filled in by
  // the C function.
  char apn[32] = "x";
  int lists_ok = 0;
  EXPECT_EQ(c_init_and_read_back(&dualsim, apn, sizeof apn, &lists_ok), 1);
  EXPECT_EQ(dualsim, 3u);
  EXPECT_STREQ(apn, "internet");
  EXPECT_EQ(lists_ok, 1);
}

struct ListWant {
  const char* name;
  const at_init_item* items;
  std::size_t count;
  // Each pair is the exact text sent, including the closing carriage return, and the function that
  // judges the answer.
  std::vector<std::pair<std::string, int (*)(const char*)>> commands;
};

TEST(InitLists, HoldTheSetUpCommandsInOrderWithTheirChecks) {
  const std::string cpms = "AT+CPMS=\"SM\",\"SM\",\"SM\"\r";
  // The lists must hold these very functions: the checks below compare addresses, not behaviour.
  auto* ok = &check_ok;
  auto* sms = &get_sms_capacity;
  const ListWant lists[] = {
      {"init_item", init_item, std::size(init_item), {{"ATE1\r", ok}, {cpms, sms}, {"AT+CNMI=2,1\r", ok}}},
      {"init_item_1",
       init_item_1,
       std::size(init_item_1),
       {{"ATE1\r", ok}, {cpms, sms}, {"AT+CNMI=2,1\r", ok}, {"AT+CREG=1\r", ok}}},
      {"init_item_2",
       init_item_2,
       std::size(init_item_2),
       {{"ATE1\r", ok},
        {cpms, sms},
        {"AT+CNMI=2,1\r", ok},
        {"AT+CREG=1\r", ok},
        {"AT+CGREG=1\r", ok},
        {"AT*QIND=1\r", ok}}},
      {"init_item_innocomm",
       init_item_innocomm,
       std::size(init_item_innocomm),
       {{"ATE1\r", ok}, {cpms, sms}, {"AT+CNMI=1,1\r", ok}, {"AT+CREG=1\r", ok}}},
      {"init_item_fibocom",
       init_item_fibocom,
       std::size(init_item_fibocom),
       {{"ATV1\r", ok}, {cpms, sms}, {"AT+CNMI=2,1\r", ok}}},
  };
  for (const ListWant& l : lists) {
    SCOPED_TRACE(l.name);
    // Fatal on purpose: with different lengths the loop below would index past the end of the
    // shorter list.
    ASSERT_EQ(l.count, l.commands.size());
    for (std::size_t i = 0; i < l.count; ++i) {
      EXPECT_EQ(std::string(l.items[i].cmd), l.commands[i].first) << i;
      EXPECT_EQ(l.items[i].check, l.commands[i].second) << i;
      // A fresh list has nothing marked done. Code that ran the lists earlier in the same process
      // and left the marks set would make this fail.
      EXPECT_EQ(l.items[i].done, 0) << i;
    }
  }
}

TEST(SmsCapacity, FindsUsedCountAndCapacity) {
  constexpr int kNone = -1;  // no such message
  constexpr int kAny = -2;   // not looked at
  // Matches neither branch of the check on the used count, so that message may appear or not. It
  // works only for the used column; the capacity column needs kNone or a real number.
  struct Case {
    const char* answer;
    int result;
    int used;      // the "SMS received" message
    int capacity;  // the "SMS capacity" message
  } cases[] = {
      {"AT+CPMS=\"SM\",\"SM\",\"SM\"\r\r\n+CPMS: 3,50,3,50,3,50\r\n\r\nOK\r\n", 1, 3, 50},
      {"+CPMS: 12,50\r\nOK\r\n", 1, 12, 50},
      {"+CPMS: 0,30,0,30,0,30", 1, 0, 30},
      {"CPMS: 4,25", 1, 4, 25},            // no "+CPMS:": the number 2 characters after the first ':'
      {"+CME ERROR: 310", 0, 310, kNone},  // a count but no capacity
      {"+CPMS: 7\r\nOK\r\n", 0, 7, kNone},
      {"OK\r\n", 0, kNone, kNone},  // no ':' at all
      {"", 0, kNone, kNone},
      {"+CPMS:", 0, kAny, kNone},  // ends before the count
      {"x:", 0, kAny, kNone},
  };
  // In the first case the echoed command comes before the answer. It contains "+CPMS=" and a comma
  // list but not "+CPMS:", so the parser must pass over it to find 3 and 50. An error such as
  // "+CME ERROR: 310" still logs 310 as the count, but returns 0 because no capacity follows.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    bandinfo_test::clear_state();
    EXPECT_EQ(get_sms_capacity(c.answer), c.result);
    if (c.used == kNone) {
      EXPECT_EQ(bandinfo_test::logged_containing("SMS received"), 0);
    } else if (c.used >= 0) {
      EXPECT_EQ(logged("get_sms_capacity():::SMS received: [" + std::to_string(c.used) + "] "), 1);
    }
    if (c.capacity == kNone) {
      EXPECT_EQ(bandinfo_test::logged_containing("SMS capacity"), 0);
    } else {
      EXPECT_EQ(logged("get_sms_capacity():::SMS capacity: [" + std::to_string(c.capacity) + "] "), 1);
    }
  }
  EXPECT_EQ(get_sms_capacity(nullptr), 0);
}

TEST(UssdFlag, MarksOnlyModulesWithoutUssd) {
  // The same vendor numbers appear with both results, so the vendor alone must not decide. The
  // last case swaps a listed pair, 0x1199 and 0x9071, and must not match.
  struct Case {
    uint16_t vendor, product;
    bool unsupported;
  } cases[] = {
      {0x19D2, 0x1432, true},  {0x1199, 0x9071, true},  {0x1199, 0x9091, true},  {0x2C7C, 0x0800, true},
      {0x2C7C, 0x0801, true},  {0x05C6, 0x90DB, true},  {0x2C7C, 0x0125, false}, {0x2C7C, 0x0306, false},
      {0x1199, 0x68C0, false}, {0x19D2, 0x0396, false}, {0x9071, 0x1199, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.vendor << ":" << c.product);
    auto rec = pattern(4);
    // The flag starts as 7, a value that is neither set nor cleared. Listed modules must turn it
    // into 1, and for the others it must stay 7: the function does not reset it to 0.
    rec[18944] = 7;
    // With these three bytes at zero, the expected result is the same whether the function writes
    // one byte or a four-byte little-endian 1.
    rec[18945] = rec[18946] = rec[18947] = 0;
    auto want = rec;
    if (c.unsupported) {
      want[18944] = 1;
    }
    usb_device dev{};
    dev.idVendor = c.vendor;
    dev.idProduct = c.product;
    write_CSID_to_remove_USSD_page(as_record(rec), &dev);
    // Compares the whole record, so a write anywhere outside the flag fails too.
    EXPECT_TRUE(rec == want);
  }
}

}  // namespace
