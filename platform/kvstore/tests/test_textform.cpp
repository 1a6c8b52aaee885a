// The text form of keys and values shared by `kvstore get/set` and the dump/load files.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "textform.h"

namespace {

using kvs::text::Line;

// Sends the bytes 1 to 255 through quote and unquote, one at a time. NUL is left out because a
// text cannot hold it. The letters on both sides put the byte inside the text, where a space or a
// quote mark has to come back as well.
TEST(TextForm, EveryByteOfATextRoundTripsAndStaysOnOneLine) {
  for (int c = 1; c < 256; ++c) {
    const std::string text = std::string("a") + static_cast<char>(c) + "z";
    const std::string quoted = kvs::text::quote(text);
    SCOPED_TRACE(c);
    EXPECT_EQ(quoted.find('\n'), std::string::npos);
    for (char q : quoted) {
      // Where char is signed, a byte of 0x80 or above is negative and fails the lower bound; where
      // it is unsigned, it fails the upper one. Either way an unescaped high byte is caught.
      EXPECT_TRUE(q >= 0x20 && q <= 0x7E) << "quoted form is plain ASCII";
    }
    std::string why;
    const auto back = kvs::text::unquote(quoted, why);
    ASSERT_TRUE(back.has_value()) << why;
    EXPECT_EQ(*back, text);
  }
}

TEST(TextForm, QuotedForms) {
  struct Row {
    const char *raw, *quoted;
  };
  // Quote marks, backslash, newline, carriage return and tab have short escapes; other bytes
  // outside printable ASCII become \x and two lower-case digits, so 0xC3 is written \xc3.
  const Row rows[] = {
      {"", "\"\""},
      {"usb net0", "\"usb net0\""},
      {"a\\b", "\"a\\\\b\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"1\n2\r3\t4", "\"1\\n2\\r3\\t4\""},
      {"\x01\x7F\xC3\xA9", "\"\\x01\\x7f\\xc3\\xa9\""},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.quoted);
    EXPECT_EQ(kvs::text::quote(r.raw), r.quoted);
    std::string why;
    const auto back = kvs::text::unquote(r.quoted, why);
    ASSERT_TRUE(back.has_value()) << why;
    EXPECT_EQ(*back, r.raw);
  }
  // A NUL byte, escaped or not, cannot be part of a text.
  for (const std::string &bad : {std::string("\"a\\x00b\""), std::string("\"a\0b\"", 5)}) {
    std::string why;
    EXPECT_FALSE(kvs::text::unquote(bad, why).has_value()) << bad;
  }
  // Upper-case hex escapes are read too.
  std::string why;
  // A refused text becomes "?" here, so a failure shows as a mismatch instead of reading an empty
  // optional.
  EXPECT_EQ(kvs::text::unquote("\"\\xC3\\xA9\"", why).value_or("?"), "\xC3\xA9");
}

TEST(TextForm, Keys) {
  struct Row {
    const char *text;
    bool ok;
    uint32_t key;
  };
  // The 0x prefix is required and at least one digit must follow. The limit is the value:
  // 0xFFFFFFFF is the largest key and 0x100000000 is one too many.
  const Row rows[] = {
      {"0x801E5F00", true, 0x801E5F00},
      {"0x801e5f00", true, 0x801E5F00},
      {"0X1", true, 1},
      {"0x00000000", true, 0},
      {"0xFFFFFFFF", true, 0xFFFFFFFF},
      {"0x100000000", false, 0},
      {"801E5F00", false, 0},
      {"0x", false, 0},
      {"0x12G4", false, 0},
      {"", false, 0},
      {"-0x1", false, 0},
      {"0x 1", false, 0},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.text);
    const auto k = kvs::text::parse_key(r.text);
    EXPECT_EQ(k.has_value(), r.ok);
    if (r.ok && k) {
      EXPECT_EQ(*k, r.key);
    }
  }
  // Keys print as eight upper-case digits, padded with zeros on the left.
  EXPECT_EQ(kvs::text::format_key(0x1E4200), "0x001E4200");
}

TEST(TextForm, LinesParseIntoEntries) {
  // One Line and one flag serve all the calls below, so each check must follow the parse it
  // belongs to.
  Line l;
  bool blank = false;
  std::string why;
  ASSERT_TRUE(kvs::text::parse_line("0x801E5F00 int 73", l, blank, why)) << why;
  EXPECT_FALSE(blank);
  EXPECT_EQ(l.key, 0x801E5F00u);
  EXPECT_EQ(l.kind, KVSTORE_KIND_INT);
  int v = 0;
  ASSERT_EQ(l.payload.size(), 4u);
  // An int payload is the four bytes of the number in host order, copied out because the string's
  // buffer need not be aligned for an int.
  std::memcpy(&v, l.payload.data(), 4);
  EXPECT_EQ(v, 73);
  ASSERT_TRUE(kvs::text::parse_line("0x10004 ip 192.168.1.1", l, blank, why)) << why;
  // An address is stored in the order it is written, 192 first as 0xC0. The explicit length
  // matters most for the raw value below, whose first byte is NUL.
  EXPECT_EQ(l.payload, std::string("\xC0\xA8\x01\x01", 4));
  ASSERT_TRUE(kvs::text::parse_line("0x8000F341 raw 00:1e:42:0A:BC:DE", l, blank, why)) << why;
  EXPECT_EQ(l.payload, std::string("\x00\x1E\x42\x0A\xBC\xDE", 6));
  // The spaces after the closing quote are dropped, while the two inside the quotes belong to the
  // value.
  ASSERT_TRUE(kvs::text::parse_line("0x8001000B str \"a  b\"  ", l, blank, why)) << why;
  EXPECT_EQ(l.payload, "a  b");
  for (const char *skip : {"", "   ", "# comment", "  # indented comment", "\r"}) {
    // A skipped line counts as success with blank set, so a caller must look at blank before using
    // the entry. The lone carriage return is what an empty line of a CRLF file leaves.
    ASSERT_TRUE(kvs::text::parse_line(skip, l, blank, why)) << skip;
    EXPECT_TRUE(blank) << skip;
  }
}

TEST(TextForm, IntegerRanges) {
  struct Row {
    uint8_t kind;
    const char *text;
    bool ok;
  };
  // Pairs on either side of each limit. Hex for an int is read as a 32-bit pattern, so 0xFFFFFFFF
  // passes although decimal 2147483648 does not, and a sign before hex is refused. Leading zeros
  // in an address are accepted, and a raw value needs two digits for each byte.
  const Row rows[] = {
      {KVSTORE_KIND_INT, "2147483647", true},  {KVSTORE_KIND_INT, "2147483648", false},
      {KVSTORE_KIND_INT, "-2147483648", true}, {KVSTORE_KIND_INT, "-2147483649", false},
      {KVSTORE_KIND_INT, "0xFFFFFFFF", true},  {KVSTORE_KIND_INT, "-0x1", false},
      {KVSTORE_KIND_INT, "+1", false},         {KVSTORE_KIND_INT, "1 2", false},
      {KVSTORE_KIND_UINT, "4294967295", true}, {KVSTORE_KIND_UINT, "4294967296", false},
      {KVSTORE_KIND_UINT, "-1", false},        {KVSTORE_KIND_U16, "65535", true},
      {KVSTORE_KIND_U16, "65536", false},      {KVSTORE_KIND_U8, "0xFF", true},
      {KVSTORE_KIND_U8, "0x100", false},       {KVSTORE_KIND_U8, "", false},
      {KVSTORE_KIND_IP, "1.2.3.4", true},      {KVSTORE_KIND_IP, "1.2.3.4.5", false},
      {KVSTORE_KIND_IP, "1..3.4", false},      {KVSTORE_KIND_IP, "01.002.3.4", true},
      {KVSTORE_KIND_IP, "1.2.3.1000", false},  {KVSTORE_KIND_RAW, "0", false},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.text);
    std::string why;
    EXPECT_EQ(kvs::text::parse_value(r.kind, r.text, false, why).has_value(), r.ok) << why;
  }
}

}  // namespace
