// GSM 7-bit side of the SMS codec: alphabet lookups, septet encoding, packing and user-data decoding.
// Expected values are written from the GSM default alphabet and its packing rule (septet k at bits
// 7k..7k+6, least significant bit first); round trips compare against glibc's iconv for UTF-8.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <string>
#include <vector>

#include "modemkit/smscodec.h"

extern "C" int c_sms_encode(const unsigned short *codes, int count, unsigned char *pdu, int *septets);
extern "C" void c_sms_decode(const char *hex, int septets, char *out);

namespace {

using u16s = std::vector<unsigned short>;

// The default alphabet as the standard prints it, septet by septet (0x1B is the escape).
const unsigned short kDefaultAlphabet[128] = {
    0x0040, 0x00A3, 0x0024, 0x00A5, 0x00E8, 0x00E9, 0x00F9, 0x00EC, 0x00F2, 0x00C7, 0x000A, 0x00D8, 0x00F8,
    0x000D, 0x00C5, 0x00E5, 0x0394, 0x005F, 0x03A6, 0x0393, 0x039B, 0x03A9, 0x03A0, 0x03A8, 0x03A3, 0x0398,
    0x039E, 0x0000, 0x00C6, 0x00E6, 0x00DF, 0x00C9, ' ',    '!',    '"',    '#',    0x00A4, '%',    '&',
    '\'',   '(',    ')',    '*',    '+',    ',',    '-',    '.',    '/',    '0',    '1',    '2',    '3',
    '4',    '5',    '6',    '7',    '8',    '9',    ':',    ';',    '<',    '=',    '>',    '?',    0x00A1,
    'A',    'B',    'C',    'D',    'E',    'F',    'G',    'H',    'I',    'J',    'K',    'L',    'M',
    'N',    'O',    'P',    'Q',    'R',    'S',    'T',    'U',    'V',    'W',    'X',    'Y',    'Z',
    0x00C4, 0x00D6, 0x00D1, 0x00DC, 0x00A7, 0x00BF, 'a',    'b',    'c',    'd',    'e',    'f',    'g',
    'h',    'i',    'j',    'k',    'l',    'm',    'n',    'o',    'p',    'q',    'r',    's',    't',
    'u',    'v',    'w',    'x',    'y',    'z',    0x00E4, 0x00F6, 0x00F1, 0x00FC, 0x00E0};

struct Extension {
  unsigned short code;
  unsigned char septet;
};
const Extension kExtensions[] = {{'[', 0x3C}, {'\\', 0x2F}, {']', 0x3E}, {'^', 0x14},   {'{', 0x28},
                                 {'|', 0x40}, {'}', 0x29},  {'~', 0x3D}, {0x20AC, 0x65}};

// UTF-8 of UTF-16 text, by glibc.
std::string iconv_utf8(const u16s &text) {
  iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  std::string in(reinterpret_cast<const char *>(text.data()), text.size() * 2);
  std::string out(text.size() * 4 + 4, '\0');
  char *ip = in.data();
  char *op = out.data();
  size_t il = in.size(), ol = out.size();
  EXPECT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<size_t>(-1));
  iconv_close(cd);
  out.resize(out.size() - ol);
  return out;
}

std::string hex_upper(const unsigned char *p, int n) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  for (int i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

std::string decode(const std::string &hex, int n, int type = 0) {
  std::vector<char> out(3 * 256 + 1, '\x7f');
  toASCII(hex.c_str(), n, out.data(), type);
  return std::string(out.data());
}

TEST(SmsAlphabet, UnicharToGsm7FindsTheSeptetOfEachDefaultCharacter) {
  struct Case {
    int code;
    int septet;
  };
  const Case cases[] = {
      {'@', 0},
      {'$', 2},
      {0x00A3, 1},
      {0x00C7, 9},
      {'\n', 10},
      {'\r', 13},
      {0x0394, 16},
      {'_', 17},
      {0x039E, 26},
      {0x00C9, 31},
      {' ', 32},
      {0x00A4, 36},
      {0x00A1, 64},
      {'A', 65},
      {'Z', 90},
      {0x00A7, 95},
      {0x00BF, 96},
      {'a', 97},
      {0x00E4, 123},
      {0x00E0, 127},
      // Not in the default alphabet: extension characters, others, the escape position, out of range.
      {0x20AC, -1},
      {'[', -1},
      {'`', -1},
      {0x00E2, -1},
      {0, -1},
      {0x1B, -1},
      {0x10040, -1},
      {-5, -1},
  };
  for (const Case &c : cases) EXPECT_EQ(unichar_to_gsm7(c.code), c.septet) << std::hex << c.code;
}

TEST(SmsAlphabet, UnicharToGsm7AgreesWithTheWholeAlphabet) {
  for (int septet = 0; septet < 128; ++septet) {
    if (septet == 27) continue;
    EXPECT_EQ(unichar_to_gsm7(kDefaultAlphabet[septet]), septet);
  }
}

TEST(SmsAlphabet, CheckIfGsm7BitChar) {
  struct Case {
    u16s text;
    int expected;
  };
  const Case cases[] = {
      {{'K', 0x00E4, 's', 'e'}, 1},                            // ä is in the default alphabet
      {{'p', 0x00E2, 't', 'e'}, 0},                            // â is not
      {{'[', '\\', ']', '^', '{', '|', '}', '~', 0x20AC}, 1},  // the nine extension characters
      {{'a', 0x000C}, 0},                                      // form feed is not offered
      {{'a', '`'}, 0},
      {{0x03A9, 0x00DF, '@'}, 1},
      {{'x', 0x4E2D}, 0},
      {{}, 1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(check_if_GSM_7bit_char(c.text.data(), static_cast<int>(c.text.size())), c.expected);
}

TEST(SmsEncode, AsciiToGsmWritesSeptetsEscapesAndDropsTheRest) {
  struct Case {
    u16s text;
    std::vector<unsigned char> septets;
  };
  const Case cases[] = {
      {{'a', 0x20AC, 'b'}, {0x61, 27, 0x65, 0x62}},
      {{'a', 0x00E2, 'b'}, {0x61, 0x62}},  // â has no septet: dropped
      {{'@', '$', 0x00E4}, {0x00, 0x02, 0x7B}},
      {{'[', '\\', ']', '^', '{', '|', '}', '~'},
       {27, 0x3C, 27, 0x2F, 27, 0x3E, 27, 0x14, 27, 0x28, 27, 0x40, 27, 0x29, 27, 0x3D}},
      {{0x4E2D, 0x000C}, {}},
  };
  for (const Case &c : cases) {
    std::vector<unsigned char> out(2 * c.text.size() + 2, 0xEE);
    const int n = ASCII_to_GSM(c.text.data(), static_cast<int>(c.text.size()), out.data());
    ASSERT_EQ(n, static_cast<int>(c.septets.size()));
    EXPECT_EQ(std::vector<unsigned char>(out.begin(), out.begin() + n), c.septets);
    EXPECT_EQ(out[n], 0);
  }
}

TEST(SmsEncode, AsciiToGsmOfNoCharactersIsEmpty) {
  const unsigned short text[] = {'a'};
  for (int count : {0, -1}) {
    unsigned char out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(ASCII_to_GSM(text, count, out), 0);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0xEE);
  }
}

TEST(SmsPack, OctetCountIsCeilingOfSevenEighths) {
  struct Case {
    int septets, octets;
  };
  const Case cases[] = {{0, 0}, {1, 1}, {7, 7}, {8, 7}, {9, 8}, {15, 14}, {16, 14}, {160, 140}};
  for (const Case &c : cases) {
    std::vector<unsigned char> in(static_cast<size_t>(c.septets) + 1, 'A');
    std::vector<unsigned char> out(160, 0xEE);
    EXPECT_EQ(toPDU(in.data(), c.septets, out.data()), c.octets) << c.septets;
    // Nothing after the packed octets is touched.
    for (size_t i = static_cast<size_t>(c.octets); i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE);
  }
}

TEST(SmsPack, PacksLeastSignificantBitFirst) {
  struct Case {
    std::vector<unsigned char> septets;
    std::string hex;
  };
  const Case cases[] = {
      {{'h', 'e', 'l', 'l', 'o'}, "E8329BFD06"},
      {{'h', 'e', 'l', 'l', 'o', 'h', 'e', 'l', 'l', 'o'}, "E8329BFD4697D9EC37"},
      {std::vector<unsigned char>(8, 0x7F), "FFFFFFFFFFFFFF"},
      {{0x7F}, "7F"},
      {{0xFF, 0x80}, "7F00"},  // only the low 7 bits of each septet count
      {{27, 0x65, 0x7B, 0x10}, "9BF21E02"},
  };
  for (const Case &c : cases) {
    // The byte after the last septet is not NUL here: it must not leak into the last octet.
    std::vector<unsigned char> in = c.septets;
    in.push_back(0x7F);
    std::vector<unsigned char> out(c.septets.size() + 1, 0);
    const int n = toPDU(in.data(), static_cast<int>(c.septets.size()), out.data());
    EXPECT_EQ(hex_upper(out.data(), n), c.hex);
  }
}

TEST(SmsDecode, DecodesUserDataAsUtf8) {
  struct Case {
    std::string hex;
    int septets;
    int type;
    std::string text;
  };
  const Case cases[] = {
      {"E8329BFD06", 5, 0, "hello"},
      {"E8329BFD4697D9EC37", 10, 0, "hellohello"},
      {"9BF21E02", 4, 0, "\xE2\x82\xAC\xC3\xA4\xCE\x94"},  // € ä Δ
      // Lower-case digits carry no bits: e8 32 9b fd 06 is read as 08 32 90 00 06, septets
      // 08 64 40 04 60 = ò d ¡ è ¿.
      {"e8329bfd06", 5, 0,
       "\xC3\xB2"
       "d"
       "\xC2\xA1"
       "\xC3\xA8"
       "\xC2\xBF"},
      // Concatenation header with an 8-bit reference (05 00 03 2A 02 01, one fill bit), then "Hi".
      {"0500032A02019069", 9, 1, "Hi"},
      // Concatenation header with a 16-bit reference (06 08 04 00 2A 02 01), then "Hi".
      {"060804002A0201C834", 10, 2, "Hi"},
      // Segment 108 of 110: the header's last septet happens to be 27; it is still header, not an escape.
      {"0500032A6E6C9069", 9, 1, "Hi"},
      // Other types skip nothing; type 1 on a text shorter than a header leaves nothing.
      {"E8329BFD06", 5, 3, "hello"},
      {"E8329BFD06", 5, 1, ""},
      // An escape before a septet the extension table lacks shows the default character; two escapes
      // show a space; an escape at the very end shows nothing.
      {"9BE0662306", 5, 0, "A b"},
      {"E10D", 2, 0, "a"},
      // Septets beyond what the text holds are not decoded; an odd last digit is ignored.
      {"E8329BFD06", 160, 0, "hello"},
      {"E8329BFD067", 5, 0, "hello"},
      {"", 5, 0, ""},
      {"E8329BFD06", 0, 0, ""},
      {"E8329BFD06", -3, 0, ""},
  };
  for (const Case &c : cases) EXPECT_EQ(decode(c.hex, c.septets, c.type), c.text) << c.hex;
}

TEST(SmsDecode, ReadsAtMost280HexCharacters) {
  // 300 characters of zeros: 140 octets, 160 septets of '@'; the rest is never read.
  const std::string hex(300, '0');
  EXPECT_EQ(decode(hex, 1000), std::string(160, '@'));
  // A text that is not NUL-terminated within 280 characters: the copy of exactly 280 bytes ends the
  // heap block, so reading the 281st would be caught by the address sanitizer.
  std::vector<char> block(280, '0');
  std::vector<char> out(3 * 256 + 1);
  toASCII(block.data(), 160, out.data(), 0);
  EXPECT_EQ(std::string(out.data()), std::string(160, '@'));
}

// ASCII_to_GSM -> toPDU -> upper-case hex -> toASCII gives the text back as UTF-8.
std::string round_trip(const u16s &text, int *septet_count = nullptr) {
  std::vector<unsigned char> septets(2 * text.size() + 1);
  const int n = ASCII_to_GSM(text.data(), static_cast<int>(text.size()), septets.data());
  std::vector<unsigned char> pdu(static_cast<size_t>(n) + 1);
  const int octets = toPDU(septets.data(), n, pdu.data());
  if (septet_count != nullptr) *septet_count = n;
  return decode(hex_upper(pdu.data(), octets), n);
}

TEST(SmsRoundTrip, EveryCharacterAlone) {
  for (int septet = 0; septet < 128; ++septet) {
    if (septet == 27) continue;
    const u16s text{kDefaultAlphabet[septet]};
    EXPECT_EQ(round_trip(text), iconv_utf8(text)) << septet;
  }
  for (const Extension &e : kExtensions) {
    const u16s text{e.code};
    int n = 0;
    EXPECT_EQ(round_trip(text, &n), iconv_utf8(text)) << e.code;
    EXPECT_EQ(n, 2);
  }
}

TEST(SmsRoundTrip, WholeAlphabetInOneMessage) {
  u16s text;
  for (int septet = 0; septet < 128; ++septet)
    if (septet != 27) text.push_back(kDefaultAlphabet[septet]);
  for (const Extension &e : kExtensions) text.push_back(e.code);
  int n = 0;
  EXPECT_EQ(round_trip(text, &n), iconv_utf8(text));
  EXPECT_EQ(n, 127 + 2 * 9);
  // The same text backwards, so that each character meets other bit offsets.
  const u16s reversed(text.rbegin(), text.rend());
  EXPECT_EQ(round_trip(reversed), iconv_utf8(reversed));
}

TEST(SmsHeader, CompilesAndWorksFromC) {
  const unsigned short text[] = {'a', 0x20AC, 'b'};
  unsigned char pdu[8] = {};
  int septets = 0;
  EXPECT_EQ(c_sms_encode(text, 3, pdu, &septets), 4);
  EXPECT_EQ(septets, 4);
  char out[16];
  c_sms_decode(hex_upper(pdu, 4).c_str(), septets, out);
  EXPECT_STREQ(out,
               "a\xE2\x82\xAC"
               "b");
}

}  // namespace
