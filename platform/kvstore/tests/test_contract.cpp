// What callers of the store rely on: kinds round-trip, missing keys, text truncation, raw lengths,
// clearing, IPv4 forms, integer reads across widths and refusal of bad arguments.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kvstore.h"
#include "storedir.h"

namespace {

// Drives the C interface against real stores in temporary directories and judges it by return
// codes and by the bytes left in the caller's buffers. Tests on the fixture work through one
// handle that is opened before the body and closed after it; the ContractOpen tests open their
// own, because locations, sharing, descriptors and file modes are what they examine. Targets are
// usually filled with a known pattern before a call, so a refused read that writes something, or a
// successful one that writes too much, shows up.
constexpr unsigned kKey = 0x801E5F00;

class Contract : public ::testing::Test {
 protected:
  void SetUp() override {
    h_ = open_csman(dir_.c_str(), 0);
    ASSERT_GE(h_, 0);
  }
  void TearDown() override {
    // Runs even when an ASSERT in SetUp or in the test body has failed, so the handle may still be
    // negative; closing it then would only add a second failure.
    if (h_ >= 0) {
      EXPECT_EQ(close_csman(h_), 0);
    }
  }
  // Closes the old handle before opening the new one, so what is read afterwards cannot depend on
  // a handle that stayed open. A failed ASSERT returns from this function only, not from the test
  // that called it.
  void reopen() {
    ASSERT_EQ(close_csman(h_), 0);
    h_ = open_csman(dir_.c_str(), 0);
    ASSERT_GE(h_, 0);
  }
  // Removed with all its files by its destructor, which runs after TearDown has closed the handle.
  // GoogleTest builds a new fixture object for each test, so each one starts with an empty store.
  StoreDir dir_;
  // Negative means no handle is open. Zero cannot serve for that, since SetUp accepts it as a
  // valid handle.
  int h_ = -1;
};

// --- every kind round-trips, also through a close and a new open -------------------------------

struct RoundTrip {
  const char *name;
  // Returns the interface's own result, so the test can require 0 from it.
  std::function<int(int h, unsigned key)> write;
  std::function<void(int h, unsigned key)> check;  // asserts the value read back
  // What kvstore_kind_of must report once the row has been written.
  int kind;
};

// Builds 23 rows that are run only after this function has returned. Each lambda therefore
// captures its value by copy; a reference to the loop variable would dangle by then.
std::vector<RoundTrip> round_trips() {
  std::vector<RoundTrip> t;
  for (int v : {INT_MIN, -1, 0, 73, INT_MAX}) {
    t.push_back({"int", [v](int h, unsigned k) { return write_csman_int(h, k, v); },
                 [v](int h, unsigned k) {
                   // The starting value is none of the values in the rows, so a read that returns
                   // 0 without storing anything fails the comparison. The unsigned and narrower
                   // rows below use the same trick.
                   int got = 12345;
                   ASSERT_EQ(read_csman_int(h, k, &got), 0);
                   EXPECT_EQ(got, v);
                 },
                 KVSTORE_KIND_INT});
  }
  for (unsigned v : {0u, 1u, 0x80000000u, 0xFFFFFFFFu}) {
    t.push_back({"uint", [v](int h, unsigned k) { return write_csman_uint(h, k, v); },
                 [v](int h, unsigned k) {
                   unsigned got = 12345;
                   ASSERT_EQ(read_csman_uint(h, k, &got), 0);
                   EXPECT_EQ(got, v);
                 },
                 KVSTORE_KIND_UINT});
  }
  for (unsigned char v : {0, 1, 255}) {
    t.push_back({"u8", [v](int h, unsigned k) { return write_csman_uc(h, k, v); },
                 [v](int h, unsigned k) {
                   unsigned char got = 77;
                   ASSERT_EQ(read_csman_uc(h, k, &got), 0);
                   EXPECT_EQ(got, v);
                 },
                 KVSTORE_KIND_U8});
  }
  for (unsigned short v : {0, 256, 65535}) {
    t.push_back({"u16", [v](int h, unsigned k) { return write_csman_us(h, k, v); },
                 [v](int h, unsigned k) {
                   unsigned short got = 77;
                   ASSERT_EQ(read_csman_us(h, k, &got), 0);
                   EXPECT_EQ(got, v);
                 },
                 KVSTORE_KIND_U16});
  }
  // The rows cover an empty text, plain text, characters that would need escaping along with a
  // two-byte UTF-8 sequence, and 300 characters, which with the NUL still fit the 512-byte buffer
  // below.
  for (std::string v : {std::string(""), std::string("usbnet0"), std::string("a b\\c\n\"d\"\t\xC3\xA9"),
                        std::string(300, 'x')}) {
    t.push_back({"str", [v](int h, unsigned k) { return write_csman_str(h, k, v.c_str()); },
                 [v](int h, unsigned k) {
                   char got[512];
                   std::memset(got, '#', sizeof got);
                   ASSERT_EQ(read_csman_str_l(h, k, got, sizeof got), 0);
                   EXPECT_EQ(std::string(got), v);
                   // Filled again so that the second form of the read cannot pass on the text the
                   // first one left behind.
                   std::memset(got, '#', sizeof got);
                   ASSERT_EQ(read_csman(h, k, got, sizeof got, CSM_KIND_STR), 0);
                   EXPECT_EQ(std::string(got), v);
                 },
                 KVSTORE_KIND_STR});
  }
  // The lengths are spelled out because these values contain or start with a zero byte; built from
  // the bare literal, the first would be an empty string. Raw values must keep such bytes.
  for (std::string v :
       {std::string("\x00\x1E\x42\x0A\xBC\xDE", 6), std::string("\x00", 1), std::string(1000, '\xFF')}) {
    t.push_back({"raw",
                 [v](int h, unsigned k) {
                   return write_csman(h, k, v.data(), static_cast<int>(v.size()), CSM_KIND_RAW);
                 },
                 [v](int h, unsigned k) {
                   std::string got(v.size(), '#');
                   ASSERT_EQ(read_csman(h, k, got.data(), static_cast<int>(got.size()), CSM_KIND_RAW), 0);
                   EXPECT_EQ(got, v);
                 },
                 KVSTORE_KIND_RAW});
  }
  // inet_addr returns network byte order, so the bytes in memory are 192, 168, 1, 254 on any host,
  // and the check compares them by position.
  t.push_back({"ip", [](int h, unsigned k) { return write_csman_ipaddr2(h, k, inet_addr("192.168.1.254")); },
               [](int h, unsigned k) {
                 unsigned char got[4] = {0};
                 ASSERT_EQ(read_csman_ipaddr(h, k, got), 0);
                 EXPECT_EQ(got[0], 192);
                 EXPECT_EQ(got[1], 168);
                 EXPECT_EQ(got[2], 1);
                 EXPECT_EQ(got[3], 254);
               },
               KVSTORE_KIND_IP});
  return t;
}

TEST_F(Contract, EveryKindRoundTrips) {
  const auto table = round_trips();
  for (std::size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(std::string(table[i].name) + " row " + std::to_string(i));
    // Each row gets its own key, 0x80010000 for row 0 up to 0x80010016 for row 22, so all the
    // values are in the store together when the second pass reads them.
    const unsigned key = 0x80010000u + static_cast<unsigned>(i);
    ASSERT_EQ(table[i].write(h_, key), 0);
    // An ASSERT that fails inside the lambda leaves only the lambda. The loop goes on with the
    // next row, and the trace above names the one that failed.
    table[i].check(h_, key);
    EXPECT_EQ(kvstore_kind_of(h_, key), table[i].kind);
  }
  reopen();
  for (std::size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(std::string("after reopen: ") + table[i].name + " row " + std::to_string(i));
    table[i].check(h_, 0x80010000u + static_cast<unsigned>(i));
  }
}

TEST_F(Contract, BoundaryKeysAndOverwrites) {
  // All five keys are written before any is read, so two keys that were mixed up, for instance by
  // a sign or a lost bit, would show as an overwritten value. The XOR gives each key a different
  // value: 0 stores 0x5A5A5A5A and 0xFFFFFFFF stores 0xA5A5A5A5.
  for (unsigned key : {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(key);
    ASSERT_EQ(write_csman_uint(h_, key, key ^ 0x5A5A5A5Au), 0);
  }
  for (unsigned key : {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
    unsigned got = 0;
    ASSERT_EQ(read_csman_uint(h_, key, &got), 0);
    EXPECT_EQ(got, key ^ 0x5A5A5A5Au);
  }
  // A later write replaces the value and its kind.
  ASSERT_EQ(write_csman_int(h_, kKey, 5), 0);
  ASSERT_EQ(write_csman_str(h_, kKey, "five"), 0);
  EXPECT_EQ(kvstore_kind_of(h_, kKey), KVSTORE_KIND_STR);
  char text[8];
  ASSERT_EQ(read_csman_str_l(h_, kKey, text, sizeof text), 0);
  EXPECT_STREQ(text, "five");
}

// --- missing keys: negative, target untouched ----------------------------------------------------

TEST_F(Contract, MissingKeyLeavesTargetUntouched) {
  unsigned char buf[32];
  // Looks at all 32 bytes, not just the width of the read, so a stray write behind a one-byte or
  // four-byte target is noticed too.
  const auto untouched = [&] {
    for (unsigned char c : buf) {
      if (c != 0xA5) return false;
    }
    return true;
  };
  const std::vector<std::pair<const char *, std::function<int()>>> reads = {
      {"int", [&] { return read_csman_int(h_, kKey, reinterpret_cast<int *>(buf)); }},
      {"uint", [&] { return read_csman_uint(h_, kKey, reinterpret_cast<unsigned *>(buf)); }},
      {"uc", [&] { return read_csman_uc(h_, kKey, buf); }},
      {"us", [&] { return read_csman_us(h_, kKey, reinterpret_cast<unsigned short *>(buf)); }},
      {"str_l", [&] { return read_csman_str_l(h_, kKey, reinterpret_cast<char *>(buf), sizeof buf); }},
      {"text", [&] { return read_csman(h_, kKey, buf, sizeof buf, CSM_KIND_STR); }},
      {"raw", [&] { return read_csman(h_, kKey, buf, 6, CSM_KIND_RAW); }},
      {"ipaddr", [&] { return read_csman_ipaddr(h_, kKey, buf); }},
      {"ipaddr2", [&] { return read_csman_ipaddr2(h_, kKey, buf); }},
      {"ipaddr_str", [&] { return read_csman_ipaddr_str(h_, kKey, 0, reinterpret_cast<char *>(buf)); }},
  };
  for (const auto &[name, read] : reads) {
    SCOPED_TRACE(name);
    // Set afresh for each row, so one read that writes to the buffer does not make the following
    // rows fail as well.
    std::memset(buf, 0xA5, sizeof buf);
    EXPECT_LT(read(), 0);
    EXPECT_TRUE(untouched());
  }
  // Asking for the kind of an unset key is answered with KVSTORE_KIND_NONE, whereas the reads
  // above report the same state as a negative result.
  EXPECT_EQ(kvstore_kind_of(h_, kKey), KVSTORE_KIND_NONE);
}

// --- text reads: at most size-1 characters plus NUL ----------------------------------------------

TEST_F(Contract, TextReadsTruncateToSizeMinusOne) {
  ASSERT_EQ(write_csman_str(h_, kKey, "abcdef"), 0);
  struct Row {
    int size;
    const char *expect;
  };
  for (const Row &r :
       {Row{1, ""}, Row{2, "a"}, Row{4, "abc"}, Row{6, "abcde"}, Row{7, "abcdef"}, Row{64, "abcdef"}}) {
    SCOPED_TRACE(r.size);
    // Both ways to read text must obey the same limit. The size includes the NUL: with "abcdef"
    // stored, size 6 gives "abcde" and size 7 the whole text, and a shortened read still returns
    // 0.
    for (int kind_form = 0; kind_form < 2; ++kind_form) {
      char buf[80];
      std::memset(buf, '#', sizeof buf);
      const int rc = kind_form == 0 ? read_csman_str_l(h_, kKey, buf, r.size)
                                    : read_csman(h_, kKey, buf, r.size, CSM_KIND_STR);
      ASSERT_EQ(rc, 0);
      EXPECT_STREQ(buf, r.expect);
      // Everything behind the NUL must keep its fill. For size 64 the text and its NUL take 7
      // bytes, so bytes 7 to 79 are checked: the read does not pad the rest of the buffer as
      // strncpy would.
      const std::size_t used = std::strlen(r.expect) + 1;
      for (std::size_t i = used; i < sizeof buf; ++i) ASSERT_EQ(buf[i], '#') << "byte " << i << " written";
    }
  }
}

TEST_F(Contract, TextWritesStopAtNulOrLength) {
  struct Row {
    const char *buf;
    int length;
    const char *stored;
  };
  const Row rows[] = {
      {"abcdef", 7, "abcdef"},  // NUL inside the length
      {"abcdef", 3, "abc"},     // no NUL within the length: the length's bytes
      {"ab\0cd", 5, "ab"},      // text ends at its NUL
      {"", 1, ""},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.stored);
    // The length is an upper bound and the first NUL inside it ends the text. In the last row,
    // length 1 covers just the NUL and stores an empty text; a length of 0 is refused, as
    // BadBuffersLengthsAndKindsAreRefused checks.
    ASSERT_EQ(write_csman(h_, kKey, r.buf, r.length, CSM_KIND_STR), 0);
    char got[16];
    ASSERT_EQ(read_csman_str_l(h_, kKey, got, sizeof got), 0);
    EXPECT_STREQ(got, r.stored);
  }
}

// --- raw reads: exactly the length asked -----------------------------------------------------------

TEST_F(Contract, RawReadsGiveExactlyTheLengthAsked) {
  const unsigned char mac[6] = {0x00, 0x1E, 0x42, 0x0A, 0xBC, 0xDE};
  ASSERT_EQ(write_csman(h_, kKey, mac, 6, CSM_KIND_RAW), 0);
  struct Row {
    int length;
    bool ok;
  };
  // Six bytes are stored. Asking for 4 or 1 gives the leading bytes, while 7 or 32 asks for more
  // than there is and must fail.
  for (const Row &r : {Row{6, true}, Row{4, true}, Row{1, true}, Row{7, false}, Row{32, false}}) {
    SCOPED_TRACE(r.length);
    unsigned char buf[40];
    std::memset(buf, 0xA5, sizeof buf);
    const int rc = read_csman(h_, kKey, buf, r.length, CSM_KIND_RAW);
    if (r.ok) {
      ASSERT_EQ(rc, 0);
      EXPECT_EQ(std::memcmp(buf, mac, static_cast<std::size_t>(r.length)), 0);
    } else {
      EXPECT_LT(rc, 0);  // a shorter value is not padded out
    }
    // After a refusal nothing may be written, so checking starts at byte 0; after a successful
    // read of 4 bytes it starts at byte 4.
    const std::size_t first_untouched = r.ok ? static_cast<std::size_t>(r.length) : 0;
    for (std::size_t i = first_untouched; i < sizeof buf; ++i)
      ASSERT_EQ(buf[i], 0xA5) << "byte " << i << " written";
  }
}

TEST_F(Contract, RawReadOfOtherKindsGivesTheirBytes) {
  // An integer's bytes in host order, an address's in network order, a text's characters.
  ASSERT_EQ(write_csman_uint(h_, 1, 0x0A0B0C0Du), 0);
  ASSERT_EQ(write_csman_ipaddr2(h_, 2, inet_addr("10.1.2.3")), 0);
  ASSERT_EQ(write_csman_str(h_, 3, "eth0"), 0);
  unsigned x = 0;
  // The bytes go straight into an integer of the same host, so the comparison holds for either
  // byte order.
  ASSERT_EQ(read_csman(h_, 1, &x, 4, CSM_KIND_RAW), 0);
  EXPECT_EQ(x, 0x0A0B0C0Du);
  unsigned char a[4];
  ASSERT_EQ(read_csman(h_, 2, a, 4, CSM_KIND_RAW), 0);
  EXPECT_EQ(std::memcmp(a, "\x0A\x01\x02\x03", 4), 0);
  char t[4];
  ASSERT_EQ(read_csman(h_, 3, t, 4, CSM_KIND_RAW), 0);
  // Four characters fill the array and leave no NUL, so they are compared by length and not as a C
  // string.
  EXPECT_EQ(std::memcmp(t, "eth0", 4), 0);
}

// --- clearing -------------------------------------------------------------------------------------

TEST_F(Contract, ClearingRemovesTheValue) {
  ASSERT_EQ(write_csman_int(h_, kKey, 1), 0);
  ASSERT_EQ(write_csman(h_, kKey, nullptr, 0, CSM_KIND_CLEAR), 0);
  int v = 99;
  EXPECT_LT(read_csman_int(h_, kKey, &v), 0);
  EXPECT_EQ(v, 99);
  EXPECT_EQ(kvstore_kind_of(h_, kKey), KVSTORE_KIND_NONE);
  // Clearing what is not set is no error; a clear with a buffer or a length is refused and keeps the value.
  EXPECT_EQ(write_csman(h_, kKey, nullptr, 0, CSM_KIND_CLEAR), 0);
  ASSERT_EQ(write_csman_int(h_, kKey, 2), 0);
  const char b[1] = {0};
  // This call and the next each break one half of the rule that a clear takes a null buffer and
  // length 0. The value 2 read afterwards shows that neither of them cleared the key.
  EXPECT_LT(write_csman(h_, kKey, b, 0, CSM_KIND_CLEAR), 0);
  EXPECT_LT(write_csman(h_, kKey, nullptr, 1, CSM_KIND_CLEAR), 0);
  ASSERT_EQ(read_csman_int(h_, kKey, &v), 0);
  EXPECT_EQ(v, 2);
  // Clearing is visible to another handle.
  const int other = open_csman(dir_.c_str(), 0);
  ASSERT_GE(other, 0);
  ASSERT_EQ(write_csman(h_, kKey, nullptr, 0, CSM_KIND_CLEAR), 0);
  EXPECT_EQ(kvstore_kind_of(other, kKey), KVSTORE_KIND_NONE);
  EXPECT_EQ(close_csman(other), 0);
}

// --- IPv4 forms -------------------------------------------------------------------------------------

TEST_F(Contract, Ipv4Forms) {
  struct Row {
    const char *dotted;
    unsigned char bytes[4];
  };
  const Row rows[] = {
      {"0.0.0.0", {0, 0, 0, 0}},
      {"192.168.1.1", {192, 168, 1, 1}},
      {"10.0.0.254", {10, 0, 0, 254}},
      {"255.255.255.255", {255, 255, 255, 255}},  // 15 characters: the 16-byte buffer is full
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.dotted);
    in_addr a{};
    ASSERT_EQ(inet_pton(AF_INET, r.dotted, &a), 1);
    ASSERT_EQ(write_csman_ipaddr2(h_, kKey, a.s_addr), 0);
    // The two buffers start with different bytes, neither of which matches a row, so each read has
    // to deliver the address itself.
    unsigned char b1[4] = {1, 1, 1, 1}, b2[4] = {2, 2, 2, 2};
    ASSERT_EQ(read_csman_ipaddr(h_, kKey, b1), 0);
    ASSERT_EQ(read_csman_ipaddr2(h_, kKey, b2), 0);
    EXPECT_EQ(std::memcmp(b1, r.bytes, 4), 0);
    EXPECT_EQ(std::memcmp(b2, r.bytes, 4), 0);
    // One byte longer than the 16 that the longest address needs with its NUL; the extra byte must
    // still hold its fill afterwards.
    char text[17];
    std::memset(text, '#', sizeof text);
    ASSERT_EQ(read_csman_ipaddr_str(h_, kKey, 0, text), 0);
    EXPECT_STREQ(text, r.dotted);
    EXPECT_EQ(text[16], '#');
  }
  // Four raw bytes are an address too; an integer or a text is not.
  ASSERT_EQ(write_csman(h_, 1, "\xC0\xA8\x00\x01", 4, CSM_KIND_RAW), 0);
  char text[16];
  ASSERT_EQ(read_csman_ipaddr_str(h_, 1, 0, text), 0);
  EXPECT_STREQ(text, "192.168.0.1");
  // On a little-endian host this integer has the same four bytes, C0 A8 00 01, as the raw value
  // above. It is still refused as an address, because the stored kind decides and not the bytes.
  ASSERT_EQ(write_csman_uint(h_, 2, 0x0100A8C0u), 0);
  ASSERT_EQ(write_csman_str(h_, 3, "192.168.0.1"), 0);
  unsigned char b[4];
  EXPECT_LT(read_csman_ipaddr(h_, 2, b), 0);
  EXPECT_LT(read_csman_ipaddr(h_, 3, b), 0);
  // The third argument is 0.
  EXPECT_LT(read_csman_ipaddr_str(h_, 1, 16, text), 0);
}

// --- integer reads across kinds ---------------------------------------------------------------------

TEST_F(Contract, IntegerReadsAcrossKinds) {
  // Says which write call puts a row's value into the store; the numbers 4 and 1 are the raw
  // lengths.
  enum Stored { kInt, kUint, kU8, kU16, kRaw4, kRaw1, kStr, kIp };
  // Lies outside the range of every 32-bit result, so -1 and INT_MIN remain usable as expected
  // values.
  constexpr long long kFail = LLONG_MIN;
  struct Row {
    Stored kind;
    long long value;
    // expected value read as int, uint, u8 and u16; kFail: the read fails
    long long as_int, as_uint, as_u8, as_u16;
  };
  // A narrower read works only if the value fits: 300 is above 255 and fails as u8 but reads as
  // u16, and -1 fails as both. A raw value must have exactly the target's width, so four bytes
  // read as int and uint only and one byte as u8 only. In the text and address rows the value
  // column is not used.
  const Row rows[] = {
      {kInt, -1, -1, 0xFFFFFFFFll, kFail, kFail},  // same width reads bit for bit; no narrower form
      {kInt, 200, 200, 200, 200, 200},
      {kInt, 300, 300, 300, kFail, 300},
      {kInt, 70000, 70000, 70000, kFail, kFail},
      {kInt, INT_MIN, INT_MIN, 0x80000000ll, kFail, kFail},
      {kUint, 0x80000000ll, INT_MIN, 0x80000000ll, kFail, kFail},
      {kUint, 65535, 65535, 65535, kFail, 65535},
      {kU8, 255, 255, 255, 255, 255},
      {kU16, 65535, 65535, 65535, kFail, 65535},
      {kU16, 7, 7, 7, 7, 7},
      {kRaw4, 3, 3, 3, kFail, kFail},  // an integer written as its four raw bytes
      {kRaw1, 9, kFail, kFail, 9, kFail},
      {kStr, 5, kFail, kFail, kFail, kFail},
      {kIp, 0, kFail, kFail, kFail, kFail},
  };
  // Each row overwrites the same key, so the reads also have to follow the kind of the latest
  // write, not that of the row before.
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row &r = rows[i];
    SCOPED_TRACE("row " + std::to_string(i));
    switch (r.kind) {
      case kInt:
        ASSERT_EQ(write_csman_int(h_, kKey, static_cast<int>(r.value)), 0);
        break;
      case kUint:
        ASSERT_EQ(write_csman_uint(h_, kKey, static_cast<unsigned>(r.value)), 0);
        break;
      case kU8:
        ASSERT_EQ(write_csman_uc(h_, kKey, static_cast<unsigned char>(r.value)), 0);
        break;
      case kU16:
        ASSERT_EQ(write_csman_us(h_, kKey, static_cast<unsigned short>(r.value)), 0);
        break;
      case kRaw4: {
        const int v = static_cast<int>(r.value);
        // Stores the integer's bytes in host order, which is how a raw value is read back as an
        // integer.
        ASSERT_EQ(write_csman(h_, kKey, &v, 4, CSM_KIND_RAW), 0);
        break;
      }
      case kRaw1: {
        const unsigned char v = static_cast<unsigned char>(r.value);
        ASSERT_EQ(write_csman(h_, kKey, &v, 1, CSM_KIND_RAW), 0);
        break;
      }
      case kStr:
        ASSERT_EQ(write_csman_str(h_, kKey, "5"), 0);
        break;
      case kIp:
        ASSERT_EQ(write_csman_ipaddr2(h_, kKey, inet_addr("1.2.3.4")), 0);
        break;
    }
    // 11 is not an expected result in any row, so it exposes both a failed read that writes its
    // target and a successful one that does not.
    int si = 11;
    unsigned ui = 11;
    unsigned char u8 = 11;
    unsigned short u16 = 11;
    const int rc_i = read_csman_int(h_, kKey, &si), rc_u = read_csman_uint(h_, kKey, &ui);
    const int rc_8 = read_csman_uc(h_, kKey, &u8), rc_16 = read_csman_us(h_, kKey, &u16);
    if (r.as_int == kFail) {
      EXPECT_LT(rc_i, 0);
      EXPECT_EQ(si, 11);
    } else {
      EXPECT_EQ(rc_i, 0);
      EXPECT_EQ(si, static_cast<int>(r.as_int));
    }
    if (r.as_uint == kFail) {
      EXPECT_LT(rc_u, 0);
      EXPECT_EQ(ui, 11u);
    } else {
      EXPECT_EQ(rc_u, 0);
      EXPECT_EQ(ui, static_cast<unsigned>(r.as_uint));
    }
    if (r.as_u8 == kFail) {
      EXPECT_LT(rc_8, 0);
      EXPECT_EQ(u8, 11);
    } else {
      EXPECT_EQ(rc_8, 0);
      EXPECT_EQ(u8, r.as_u8);
    }
    if (r.as_u16 == kFail) {
      EXPECT_LT(rc_16, 0);
      EXPECT_EQ(u16, 11);
    } else {
      EXPECT_EQ(rc_16, 0);
      EXPECT_EQ(u16, r.as_u16);
    }
  }
}

TEST_F(Contract, TextReadsRefuseOtherKinds) {
  ASSERT_EQ(write_csman_int(h_, 1, 5), 0);
  // These bytes would make a readable text, yet they were stored as raw, and a text read does not
  // convert them.
  const unsigned char raw[3] = {'a', 'b', 'c'};
  ASSERT_EQ(write_csman(h_, 2, raw, 3, CSM_KIND_RAW), 0);
  for (unsigned key : {1u, 2u}) {
    char buf[8] = "keep";
    EXPECT_LT(read_csman_str_l(h_, key, buf, sizeof buf), 0);
    EXPECT_LT(read_csman(h_, key, buf, sizeof buf, CSM_KIND_STR), 0);
    EXPECT_STREQ(buf, "keep");
  }
}

// --- bad handles, lengths, buffers and kinds -------------------------------------------------------

TEST_F(Contract, BadHandlesAreRefused) {
  // A number that was valid a moment ago. The store itself is still open through h_, so it is the
  // handle that has to be refused, not the store.
  const int closed = open_csman(dir_.c_str(), 0);
  ASSERT_GE(closed, 0);
  ASSERT_EQ(close_csman(closed), 0);
  ASSERT_EQ(write_csman_int(h_, kKey, 1), 0);
  for (int bad : {-1, INT_MIN, INT_MAX, closed, h_ + 1, 0}) {
    // Handle numbers may start at 0, so the 0 in the list can be the fixture's own handle. Without
    // this check the loop would write through it and then close it.
    if (bad == h_) continue;
    SCOPED_TRACE(bad);
    int i = 0;
    unsigned u = 0;
    unsigned char c = 0, a[4];
    unsigned short s = 0;
    char t[16];
    EXPECT_LT(read_csman_int(bad, kKey, &i), 0);
    EXPECT_LT(read_csman_uint(bad, kKey, &u), 0);
    EXPECT_LT(read_csman_uc(bad, kKey, &c), 0);
    EXPECT_LT(read_csman_us(bad, kKey, &s), 0);
    EXPECT_LT(read_csman_str_l(bad, kKey, t, sizeof t), 0);
    EXPECT_LT(read_csman(bad, kKey, t, 4, CSM_KIND_RAW), 0);
    EXPECT_LT(read_csman_ipaddr(bad, kKey, a), 0);
    EXPECT_LT(read_csman_ipaddr_str(bad, kKey, 0, t), 0);
    EXPECT_LT(write_csman_int(bad, kKey, 2), 0);
    EXPECT_LT(write_csman_uint(bad, kKey, 2), 0);
    EXPECT_LT(write_csman_uc(bad, kKey, 2), 0);
    EXPECT_LT(write_csman_us(bad, kKey, 2), 0);
    EXPECT_LT(write_csman_str(bad, kKey, "x"), 0);
    EXPECT_LT(write_csman(bad, kKey, "x", 1, CSM_KIND_RAW), 0);
    EXPECT_LT(write_csman(bad, kKey, nullptr, 0, CSM_KIND_CLEAR), 0);
    EXPECT_LT(write_csman_ipaddr2(bad, kKey, 1), 0);
    EXPECT_LT(kvstore_kind_of(bad, kKey), 0);
    EXPECT_LT(close_csman(bad), 0);
  }
  int v = 0;
  // The refused writes used 2 or "x" and one was a clear, so reading 1 here shows that none of
  // them, nor the refused close, reached the good handle.
  ASSERT_EQ(read_csman_int(h_, kKey, &v), 0);  // the good handle was not disturbed
  EXPECT_EQ(v, 1);
}

TEST_F(Contract, BadBuffersLengthsAndKindsAreRefused) {
  ASSERT_EQ(write_csman_str(h_, kKey, "value"), 0);
  char buf[16] = "keep";
  const std::vector<std::pair<const char *, std::function<int()>>> calls = {
      {"read int NULL", [&] { return read_csman_int(h_, kKey, nullptr); }},
      {"read uint NULL", [&] { return read_csman_uint(h_, kKey, nullptr); }},
      {"read uc NULL", [&] { return read_csman_uc(h_, kKey, nullptr); }},
      {"read us NULL", [&] { return read_csman_us(h_, kKey, nullptr); }},
      {"str_l NULL", [&] { return read_csman_str_l(h_, kKey, nullptr, 16); }},
      {"str_l size 0", [&] { return read_csman_str_l(h_, kKey, buf, 0); }},
      {"str_l size -1", [&] { return read_csman_str_l(h_, kKey, buf, -1); }},
      {"read text length 0", [&] { return read_csman(h_, kKey, buf, 0, CSM_KIND_STR); }},
      {"read raw length 0", [&] { return read_csman(h_, kKey, buf, 0, CSM_KIND_RAW); }},
      {"read raw length -4", [&] { return read_csman(h_, kKey, buf, -4, CSM_KIND_RAW); }},
      {"read raw NULL", [&] { return read_csman(h_, kKey, nullptr, 4, CSM_KIND_RAW); }},
      {"read kind 0", [&] { return read_csman(h_, kKey, buf, 4, 0); }},
      {"read kind 2", [&] { return read_csman(h_, kKey, buf, 4, 2); }},
      {"read kind clear", [&] { return read_csman(h_, kKey, buf, 4, CSM_KIND_CLEAR); }},
      {"read kind -1", [&] { return read_csman(h_, kKey, buf, 4, -1); }},
      {"ipaddr NULL", [&] { return read_csman_ipaddr(h_, kKey, nullptr); }},
      {"ipaddr2 NULL", [&] { return read_csman_ipaddr2(h_, kKey, nullptr); }},
      {"ipaddr_str NULL", [&] { return read_csman_ipaddr_str(h_, kKey, 0, nullptr); }},
      {"write str NULL", [&] { return write_csman_str(h_, kKey, nullptr); }},
      {"write raw length 0", [&] { return write_csman(h_, kKey, "ab", 0, CSM_KIND_RAW); }},
      {"write raw length -1", [&] { return write_csman(h_, kKey, "ab", -1, CSM_KIND_RAW); }},
      {"write raw NULL", [&] { return write_csman(h_, kKey, nullptr, 2, CSM_KIND_RAW); }},
      {"write text length 0", [&] { return write_csman(h_, kKey, "ab", 0, CSM_KIND_STR); }},
      {"write text NULL", [&] { return write_csman(h_, kKey, nullptr, 3, CSM_KIND_STR); }},
      {"write kind 0", [&] { return write_csman(h_, kKey, "ab", 2, 0); }},
      {"write kind 3", [&] { return write_csman(h_, kKey, "ab", 2, 3); }},
      {"write kind 0x101", [&] { return write_csman(h_, kKey, "ab", 2, 0x101); }},
  };
  for (const auto &[name, call] : calls) {
    SCOPED_TRACE(name);
    EXPECT_LT(call(), 0);
    // The rows share this buffer, so it is compared after each call; the first trace that reports
    // a change names the call that made it.
    EXPECT_STREQ(buf, "keep");
  }
  // None of the refused writes touched the value.
  char got[16];
  ASSERT_EQ(read_csman_str_l(h_, kKey, got, sizeof got), 0);
  EXPECT_STREQ(got, "value");
}

TEST_F(Contract, OversizedValuesAreRefused) {
  // One byte over the limit kMaxPayload, 1048577 against 1048576. The text further down has
  // exactly the limit and must be accepted.
  const std::string big((1u << 20) + 1, 'x');
  EXPECT_LT(write_csman_str(h_, kKey, big.c_str()), 0);
  EXPECT_LT(write_csman(h_, kKey, big.data(), static_cast<int>(big.size()), CSM_KIND_RAW), 0);
  EXPECT_EQ(kvstore_kind_of(h_, kKey), KVSTORE_KIND_NONE);
  const std::string fits(1u << 20, 'y');
  ASSERT_EQ(write_csman_str(h_, kKey, fits.c_str()), 0);
  // Room for the NUL as well: a size of 1048577 lets the read return all 1048576 characters, where
  // a size equal to the text's length would cut the last one.
  std::string got(fits.size() + 1, '\0');
  ASSERT_EQ(read_csman_str_l(h_, kKey, got.data(), static_cast<int>(got.size())), 0);
  EXPECT_EQ(std::strlen(got.c_str()), fits.size());
}

// A full store refuses the write that does not fit and goes on serving what it holds.
TEST_F(Contract, FullStoreRefusesWritesAndKeepsWorking) {
  ASSERT_EQ(write_csman_int(h_, kKey, 5), 0);
  const std::string chunk(1u << 20, 'f');
  int refused_at = -1;
  // Each round uses a new key, so the store grows by one value of the largest allowed size until a
  // write is refused, and the loop stops at that first refusal.
  for (unsigned i = 0; i < 100 && refused_at < 0; ++i) {
    if (write_csman_str(h_, 0x90000000u + i, chunk.c_str()) < 0) refused_at = static_cast<int>(i);
  }
  // Fails both when no write was refused, which leaves -1, and when the very first one was, which
  // gives 0.
  ASSERT_GT(refused_at, 0) << "a 64 MiB store takes some but not all of 100 MiB";
  int v = 0;
  ASSERT_EQ(read_csman_int(h_, kKey, &v), 0);
  EXPECT_EQ(v, 5);
  // A refused write must leave no trace, so its key still counts as not set.
  EXPECT_EQ(kvstore_kind_of(h_, 0x90000000u + static_cast<unsigned>(refused_at)), KVSTORE_KIND_NONE);
  // Room made by clearing is used again.
  ASSERT_EQ(write_csman(h_, 0x90000000u, nullptr, 0, CSM_KIND_CLEAR), 0);
  ASSERT_EQ(write_csman(h_, 0x90000001u, nullptr, 0, CSM_KIND_CLEAR), 0);
  EXPECT_EQ(write_csman_int(h_, kKey, 6), 0);
  ASSERT_EQ(read_csman_int(h_, kKey, &v), 0);
  EXPECT_EQ(v, 6);
}

// --- handles and the store location ------------------------------------------------------------------

TEST(ContractOpen, HandlesShareOneStoreAndCloseIndependently) {
  StoreDir dir;
  const int a = open_csman(dir.c_str(), 0);
  const int b = open_csman(dir.c_str(), 0);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_NE(a, b);
  ASSERT_EQ(write_csman_int(a, kKey, 42), 0);
  ASSERT_EQ(close_csman(a), 0);
  int v = 0;
  // b was opened before the write and outlives the handle that made it, so the value must belong
  // to the store and not to a.
  ASSERT_EQ(read_csman_int(b, kKey, &v), 0);
  EXPECT_EQ(v, 42);
  // A second close of a must fail without releasing anything b relies on; the close of b after it
  // still has to succeed.
  EXPECT_LT(close_csman(a), 0);  // already released
  EXPECT_EQ(close_csman(b), 0);
}

TEST(ContractOpen, LocationComesFromTheEnvironmentAndIsCreated) {
  StoreDir dir;
  // None of these three directory levels exists yet, so opening the store has to create the whole
  // path.
  const std::string nested = dir.path() + "/var/lib/kvstore";
  ASSERT_EQ(setenv(KVSTORE_PATH_ENV, nested.c_str(), 1), 0);
  const int h = open_csman(nullptr, 0);
  // Removed before the result is checked, since a failed ASSERT would return and leave the
  // variable set for later tests in the same process.
  unsetenv(KVSTORE_PATH_ENV);
  ASSERT_GE(h, 0);
  ASSERT_EQ(write_csman_str(h, kKey, "here"), 0);
  ASSERT_EQ(close_csman(h), 0);
  struct stat st {};
  EXPECT_EQ(stat((nested + "/data.mdb").c_str(), &st), 0);
  const int again = open_csman(nested.c_str(), 0);  // the same store, named directly
  ASSERT_GE(again, 0);
  char t[8];
  ASSERT_EQ(read_csman_str_l(again, kKey, t, sizeof t), 0);
  EXPECT_STREQ(t, "here");
  EXPECT_EQ(close_csman(again), 0);
}

TEST(ContractOpen, StoresInDifferentDirectoriesAreSeparate) {
  StoreDir d1, d2;
  // Both stores are open at once in one process, so a value written through a would show up in b
  // if the handles were tied to the same store.
  const int a = open_csman(d1.c_str(), 0), b = open_csman(d2.c_str(), 0);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ASSERT_EQ(write_csman_int(a, kKey, 1), 0);
  EXPECT_EQ(kvstore_kind_of(b, kKey), KVSTORE_KIND_NONE);
  EXPECT_EQ(close_csman(a), 0);
  EXPECT_EQ(close_csman(b), 0);
}

}  // namespace

namespace {

// Services run shell commands while their handle is open; the commands must not inherit the store.
TEST(ContractOpen, StoreFilesAreNotInheritedByCommands) {
  // The listing needs a directory of its own. The command may have the listing file open while it
  // runs, and inside the store's directory that path would look like an inherited store file.
  StoreDir dir, work;
  const int h = open_csman(dir.c_str(), 0);
  ASSERT_GE(h, 0);
  ASSERT_EQ(write_csman_int(h, kKey, 1), 0);
  const std::string listing = work.file("fds");
  // $$ is the process number of the shell that std::system starts, so the listing shows the
  // descriptors that came through its exec.
  const std::string cmd = "ls -l /proc/$$/fd > '" + listing + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  FILE *f = std::fopen(listing.c_str(), "r");
  ASSERT_NE(f, nullptr);
  std::string text;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  // Makes sure there is a listing at all; the search after it looks for something absent and would
  // pass on an empty text.
  EXPECT_NE(text.find(" 0 -> "), std::string::npos) << "no descriptor listing: " << text;
  EXPECT_EQ(text.find(dir.path()), std::string::npos) << text;
  EXPECT_EQ(close_csman(h), 0);
}

}  // namespace

namespace {

// The count includes the entries "." and ".." and the descriptor opendir itself uses. They are the
// same in each call, so only the difference between two calls has a meaning.
int open_descriptors() {
  int n = 0;
  if (DIR *d = opendir("/proc/self/fd")) {
    while (readdir(d) != nullptr) ++n;
    closedir(d);
  }
  return n;
}

// A process that goes through many stores keeps only a few of them open after their last handle
// closes, and each store still holds its own values when opened again.
TEST(ContractOpen, ClosedStoresDoNotPileUp) {
  std::vector<std::unique_ptr<StoreDir>> dirs;
  // StoreDir cannot be copied or moved, so the vector holds pointers to the directories.
  for (int i = 0; i < 20; ++i) dirs.push_back(std::make_unique<StoreDir>());
  // A baseline is needed because earlier tests in the same process may have left descriptors open.
  // Twenty stores kept open would add about 60 to it, far above the 12 allowed at the end.
  const int before = open_descriptors();
  // The first round stores i in store i and the second reads it back after the other 19 have been
  // opened in between. A mix-up of directories would show as a wrong number, such as store 7 not
  // giving 7.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 20; ++i) {
      const int h = open_csman(dirs[i]->c_str(), 0);
      ASSERT_GE(h, 0);
      if (round == 0) {
        ASSERT_EQ(write_csman_int(h, kKey, i), 0);
      } else {
        int v = -1;
        ASSERT_EQ(read_csman_int(h, kKey, &v), 0);
        EXPECT_EQ(v, i);
      }
      ASSERT_EQ(close_csman(h), 0);
    }
  }
  // Each open store has three descriptors (the data file for reading and the map, the data file
  // for writing header pages, the lock file); at most a handful of stores stay open.
  EXPECT_LE(open_descriptors() - before, 3 * 4);
}

}  // namespace

// Settings include PIN codes and passwords: a store the library creates is readable by its owner only.
TEST(ContractOpen, NewStoreIsItsOwnersOnly) {
  StoreDir dir;
  const std::string parent = dir.path() + "/lib";
  const std::string store = parent + "/kvstore";
  const int h = open_csman(store.c_str(), 0);
  ASSERT_GE(h, 0);
  ASSERT_EQ(write_csman_str(h, kKey, "1234"), 0);
  struct Want {
    std::string path;
    mode_t mode;
  } wants[] = {{store, 0700}, {store + "/data.mdb", 0600}, {store + "/lock.mdb", 0600}};
  for (const Want &w : wants) {
    struct stat st {};
    ASSERT_EQ(stat(w.path.c_str(), &st), 0) << w.path;
    // The mask drops the file type bits and keeps the permissions, which must match exactly: extra
    // rights for group or others fail, and so do missing rights for the owner.
    EXPECT_EQ(st.st_mode & 0777, w.mode) << w.path;
  }
  EXPECT_EQ(close_csman(h), 0);
}
