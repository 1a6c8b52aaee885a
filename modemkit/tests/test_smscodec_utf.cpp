// UTF converters of the SMS codec against glibc's iconv (random valid texts with a fixed seed, and
// strict conversion of texts with one illegal piece: both must stop at the same unit), plus hand-made
// cases for lenient conversion, cut sequences, full targets and the UTF-8 legality rule.
#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "modemkit/smscodec.h"

namespace {

using U8 = std::vector<sms_utf8_t>;
using U16 = std::vector<sms_utf16_t>;
using U32 = std::vector<sms_utf32_t>;

struct IconvOut {
  std::string out;
  size_t consumed = 0;  // input bytes converted
  int error = 0;        // 0, EILSEQ or EINVAL
};

IconvOut run_iconv(const char *to, const char *from, const std::string &in) {
  iconv_t cd = iconv_open(to, from);
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << from << " -> " << to;
  IconvOut r;
  std::string buf = in;
  std::string out(in.size() * 4 + 16, '\0');
  char *ip = buf.data();
  char *op = out.data();
  size_t il = buf.size(), ol = out.size();
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1)) r.error = errno;
  iconv_close(cd);
  r.consumed = buf.size() - il;
  out.resize(out.size() - ol);
  r.out = out;
  return r;
}

// Byte images of unit vectors (little-endian, as iconv's *LE forms; the test hosts are little-endian).
std::string bytes(const U8 &v) { return std::string(v.begin(), v.end()); }
std::string bytes(const U16 &v) {
  std::string s;
  for (sms_utf16_t u : v) {
    s += static_cast<char>(u & 0xFF);
    s += static_cast<char>(u >> 8);
  }
  return s;
}
std::string bytes(const U32 &v) {
  std::string s;
  for (sms_utf32_t u : v)
    for (int i = 0; i < 4; ++i) s += static_cast<char>((u >> (8 * i)) & 0xFF);
  return s;
}
template <class V>
V units(const std::string &s);
template <>
U8 units<U8>(const std::string &s) {
  return U8(s.begin(), s.end());
}
template <>
U16 units<U16>(const std::string &s) {
  U16 v;
  for (size_t i = 0; i + 1 < s.size(); i += 2)
    v.push_back(static_cast<sms_utf16_t>(static_cast<unsigned char>(s[i]) |
                                         static_cast<unsigned char>(s[i + 1]) << 8));
  return v;
}
template <>
U32 units<U32>(const std::string &s) {
  U32 v;
  for (size_t i = 0; i + 3 < s.size(); i += 4) {
    sms_utf32_t u = 0;
    for (int k = 3; k >= 0; --k) u = u << 8 | static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
    v.push_back(u);
  }
  return v;
}

template <class V>
constexpr const char *form();
template <>
constexpr const char *form<U8>() {
  return "UTF-8";
}
template <>
constexpr const char *form<U16>() {
  return "UTF-16LE";
}
template <>
constexpr const char *form<U32>() {
  return "UTF-32LE";
}
template <class V>
constexpr size_t unit_bytes() {
  return std::is_same_v<V, U8> ? 1 : std::is_same_v<V, U16> ? 2 : 4;
}

template <class S, class T>
using Converter = sms_conversion_result_t (*)(const typename S::value_type **, const typename S::value_type *,
                                              typename T::value_type **, typename T::value_type *,
                                              sms_conversion_flags_t);

template <class S, class T>
struct Run {
  sms_conversion_result_t result;
  size_t consumed;  // source units
  T out;
};

template <class S, class T>
Run<S, T> convert(Converter<S, T> fn, const S &src, size_t target_units, sms_conversion_flags_t flags) {
  // Exactly sized heap blocks, so the address sanitizer sees any step past either end.
  std::unique_ptr<typename S::value_type[]> in(new typename S::value_type[src.size() ? src.size() : 1]);
  std::copy(src.begin(), src.end(), in.get());
  std::unique_ptr<typename T::value_type[]> out(new typename T::value_type[target_units ? target_units : 1]);
  const typename S::value_type *s = in.get();
  typename T::value_type *t = out.get();
  const sms_conversion_result_t r = fn(&s, in.get() + src.size(), &t, out.get() + target_units, flags);
  EXPECT_GE(s, in.get());
  EXPECT_LE(s, in.get() + src.size());
  EXPECT_GE(t, out.get());
  EXPECT_LE(t, out.get() + target_units);
  return {r, static_cast<size_t>(s - in.get()), T(out.get(), t)};
}

// Random code points: mostly short ones, some from each longer UTF-8 length, never surrogates.
sms_utf32_t random_code_point(std::mt19937 &rng) {
  const unsigned pick = rng() % 100;
  if (pick < 40) return rng() % 0x80;
  if (pick < 60) return 0x80 + rng() % (0x800 - 0x80);
  if (pick < 85) {
    sms_utf32_t c = 0x800 + rng() % (0x10000 - 0x800);
    return (c >= 0xD800 && c <= 0xDFFF) ? c - 0x800 : c;
  }
  return 0x10000 + rng() % (0x110000 - 0x10000);
}

U32 random_text(std::mt19937 &rng, size_t max_len) {
  U32 v(1 + rng() % max_len);
  for (auto &c : v) c = random_code_point(rng);
  return v;
}

template <class V>
V from_utf32(const U32 &text) {
  const IconvOut r = run_iconv(form<V>(), "UTF-32LE", bytes(text));
  EXPECT_EQ(r.error, 0);
  return units<V>(r.out);
}

template <class S, class T>
void check_valid_against_iconv(Converter<S, T> fn, unsigned seed) {
  std::mt19937 rng(seed);
  for (int i = 0; i < 3000; ++i) {
    const U32 text = random_text(rng, 40);
    const S src = from_utf32<S>(text);
    const T want = from_utf32<T>(text);
    for (sms_conversion_flags_t flags : {SMS_STRICT_CONVERSION, SMS_LENIENT_CONVERSION}) {
      const Run<S, T> run = convert<S, T>(fn, src, want.size(), flags);
      ASSERT_EQ(run.result, SMS_CONVERSION_OK) << i;
      ASSERT_EQ(run.consumed, src.size()) << i;
      ASSERT_EQ(run.out, want) << i;
    }
  }
}

TEST(SmsUtfValid, Utf32ToUtf16) { check_valid_against_iconv<U32, U16>(ConvertUTF32toUTF16, 1); }
TEST(SmsUtfValid, Utf16ToUtf32) { check_valid_against_iconv<U16, U32>(ConvertUTF16toUTF32, 2); }
TEST(SmsUtfValid, Utf16ToUtf8) { check_valid_against_iconv<U16, U8>(ConvertUTF16toUTF8, 3); }
TEST(SmsUtfValid, Utf8ToUtf16) { check_valid_against_iconv<U8, U16>(ConvertUTF8toUTF16, 4); }
TEST(SmsUtfValid, Utf32ToUtf8) { check_valid_against_iconv<U32, U8>(ConvertUTF32toUTF8, 5); }
TEST(SmsUtfValid, Utf8ToUtf32) { check_valid_against_iconv<U8, U32>(ConvertUTF8toUTF32, 6); }

// With a target too small for the whole text, conversion stops before the first code point that does
// not fit whole, and reports 2.
template <class S, class T>
void check_full_target(Converter<S, T> fn, unsigned seed) {
  std::mt19937 rng(seed);
  for (int i = 0; i < 1000; ++i) {
    const U32 text = random_text(rng, 20);
    const S src = from_utf32<S>(text);
    const T want = from_utf32<T>(text);
    const size_t room = rng() % want.size();
    // Expected: the longest run of whole code points whose target units fit in `room`.
    size_t fit_units = 0, fit_source = 0;
    for (sms_utf32_t c : text) {
      const size_t t = from_utf32<T>(U32{c}).size();
      if (fit_units + t > room) break;
      fit_units += t;
      fit_source += from_utf32<S>(U32{c}).size();
    }
    const Run<S, T> run = convert<S, T>(fn, src, room, SMS_STRICT_CONVERSION);
    ASSERT_EQ(run.result, SMS_TARGET_EXHAUSTED) << i;
    ASSERT_EQ(run.consumed, fit_source) << i;
    ASSERT_EQ(run.out, T(want.begin(), want.begin() + static_cast<std::ptrdiff_t>(fit_units))) << i;
  }
}

TEST(SmsUtfFullTarget, Utf32ToUtf16) { check_full_target<U32, U16>(ConvertUTF32toUTF16, 11); }
TEST(SmsUtfFullTarget, Utf16ToUtf32) { check_full_target<U16, U32>(ConvertUTF16toUTF32, 12); }
TEST(SmsUtfFullTarget, Utf16ToUtf8) { check_full_target<U16, U8>(ConvertUTF16toUTF8, 13); }
TEST(SmsUtfFullTarget, Utf8ToUtf16) { check_full_target<U8, U16>(ConvertUTF8toUTF16, 14); }
TEST(SmsUtfFullTarget, Utf32ToUtf8) { check_full_target<U32, U8>(ConvertUTF32toUTF8, 15); }
TEST(SmsUtfFullTarget, Utf8ToUtf32) { check_full_target<U8, U32>(ConvertUTF8toUTF32, 16); }

// One illegal piece of source, with enough valid text after it that no sequence is cut at the end.
U8 illegal_utf8(std::mt19937 &rng) {
  switch (rng() % 11) {
    case 0:
      return {static_cast<sms_utf8_t>(0x80 + rng() % 0x40)};  // lone continuation
    case 1:
      return {static_cast<sms_utf8_t>(0xC0 + rng() % 2), 0xAF};  // overlong 2-byte
    case 2:
      return {0xE0, static_cast<sms_utf8_t>(0x80 + rng() % 0x20), 0x80};  // overlong 3-byte
    case 3:
      return {0xED, static_cast<sms_utf8_t>(0xA0 + rng() % 0x20), 0x80};  // surrogate
    case 4:
      return {0xF0, static_cast<sms_utf8_t>(0x80 + rng() % 0x10), 0x80, 0x80};  // overlong 4-byte
    case 5:
      return {0xF4, static_cast<sms_utf8_t>(0x90 + rng() % 0x30), 0x80, 0x80};  // above U+10FFFF
    case 6:
      return {static_cast<sms_utf8_t>(0xF5 + rng() % 11), 0x80, 0x80, 0x80};  // no such lead
    case 7:
      return {static_cast<sms_utf8_t>(0xC2 + rng() % 30), 0x41};  // missing continuation
    case 8:
      return {0xE4, 0xB8, static_cast<sms_utf8_t>(0xC0 + rng() % 0x40)};  // bad third byte
    case 9:
      return {static_cast<sms_utf8_t>(rng() % 2 ? 0xED : 0xF4), 0x41, 0x80, 0x80};  // plain second byte
    default:
      return {0xF0, 0x9F, 0x98, 0x41};  // bad fourth byte
  }
}
U16 illegal_utf16(std::mt19937 &rng) {
  const auto low = static_cast<sms_utf16_t>(0xDC00 + rng() % 0x400);
  const auto high = static_cast<sms_utf16_t>(0xD800 + rng() % 0x400);
  switch (rng() % 3) {
    case 0:
      return {low};
    case 1:
      return {high, static_cast<sms_utf16_t>(0x20 + rng() % 0xD000)};
    default:
      return {high, high, low};
  }
}
U32 illegal_utf32(std::mt19937 &rng) { return {0xD800 + rng() % 0x800}; }

template <class V>
V illegal_piece(std::mt19937 &rng);
template <>
U8 illegal_piece<U8>(std::mt19937 &rng) {
  return illegal_utf8(rng);
}
template <>
U16 illegal_piece<U16>(std::mt19937 &rng) {
  return illegal_utf16(rng);
}
template <>
U32 illegal_piece<U32>(std::mt19937 &rng) {
  return illegal_utf32(rng);
}

template <class S, class T>
void check_strict_stop_against_iconv(Converter<S, T> fn, unsigned seed) {
  std::mt19937 rng(seed);
  for (int i = 0; i < 1500; ++i) {
    S src = from_utf32<S>(random_text(rng, 20));
    const S bad = illegal_piece<S>(rng);
    const size_t bad_at = src.size();
    src.insert(src.end(), bad.begin(), bad.end());
    U32 tail = {'A', 'B', 'C', 'D', 'E', 'F'};
    const U32 more = random_text(rng, 10);
    tail.insert(tail.end(), more.begin(), more.end());
    const S after = from_utf32<S>(tail);
    src.insert(src.end(), after.begin(), after.end());

    const IconvOut ref = run_iconv(form<T>(), form<S>(), bytes(src));
    ASSERT_EQ(ref.error, EILSEQ) << i;
    ASSERT_EQ(ref.consumed, bad_at * unit_bytes<S>()) << i;

    const Run<S, T> run = convert<S, T>(fn, src, src.size() * 4, SMS_STRICT_CONVERSION);
    ASSERT_EQ(run.result, SMS_SOURCE_ILLEGAL) << i;
    ASSERT_EQ(run.consumed, bad_at) << i;
    ASSERT_EQ(run.out, units<T>(ref.out)) << i;
  }
}

TEST(SmsUtfStrict, Utf32ToUtf16StopsAtASurrogate) {
  check_strict_stop_against_iconv<U32, U16>(ConvertUTF32toUTF16, 21);
}
TEST(SmsUtfStrict, Utf16ToUtf32StopsAtAnUnpairedSurrogate) {
  check_strict_stop_against_iconv<U16, U32>(ConvertUTF16toUTF32, 22);
}
TEST(SmsUtfStrict, Utf16ToUtf8StopsAtAnUnpairedSurrogate) {
  check_strict_stop_against_iconv<U16, U8>(ConvertUTF16toUTF8, 23);
}
TEST(SmsUtfStrict, Utf8ToUtf16StopsAtAnIllegalSequence) {
  check_strict_stop_against_iconv<U8, U16>(ConvertUTF8toUTF16, 24);
}
TEST(SmsUtfStrict, Utf32ToUtf8StopsAtASurrogate) {
  check_strict_stop_against_iconv<U32, U8>(ConvertUTF32toUTF8, 25);
}
TEST(SmsUtfStrict, Utf8ToUtf32StopsAtAnIllegalSequence) {
  check_strict_stop_against_iconv<U8, U32>(ConvertUTF8toUTF32, 26);
}

// Hand-made cases: what lenient conversion makes of illegal input, what strict conversion does with
// code points above U+10FFFF, and sequences cut at the end of the source.
template <class S, class T>
struct Case {
  const char *what;
  S src;
  sms_conversion_flags_t flags;
  sms_conversion_result_t result;
  size_t consumed;
  T out;
};

template <class S, class T>
void check_cases(Converter<S, T> fn, const std::vector<Case<S, T>> &cases) {
  for (const auto &c : cases) {
    const Run<S, T> run = convert<S, T>(fn, c.src, 64, c.flags);
    EXPECT_EQ(run.result, c.result) << c.what;
    EXPECT_EQ(run.consumed, c.consumed) << c.what;
    EXPECT_EQ(run.out, c.out) << c.what;
  }
}

constexpr auto kStrict = SMS_STRICT_CONVERSION;
constexpr auto kLenient = SMS_LENIENT_CONVERSION;

TEST(SmsUtfCases, Utf32ToUtf16) {
  check_cases<U32, U16>(
      ConvertUTF32toUTF16,
      {
          {"surrogate, lenient", {0x41, 0xD800, 0x42}, kLenient, SMS_CONVERSION_OK, 3, {0x41, 0xFFFD, 0x42}},
          {"low surrogate, lenient", {0xDFFF}, kLenient, SMS_CONVERSION_OK, 1, {0xFFFD}},
          {"surrogate, strict", {0x41, 0xDC00, 0x42}, kStrict, SMS_SOURCE_ILLEGAL, 1, {0x41}},
          {"too large, lenient",
           {0x41, 0x110000, 0x42},
           kLenient,
           SMS_CONVERSION_OK,
           3,
           {0x41, 0xFFFD, 0x42}},
          {"too large, strict: noted, skipped, goes on",
           {0x41, 0x110000, 0x42},
           kStrict,
           SMS_SOURCE_ILLEGAL,
           3,
           {0x41, 0x42}},
          {"above 32 bits, lenient", {0x100000041UL}, kLenient, SMS_CONVERSION_OK, 1, {0xFFFD}},
          {"pair",
           {0x10000, 0x10FFFF, 0x1F600},
           kStrict,
           SMS_CONVERSION_OK,
           3,
           {0xD800, 0xDC00, 0xDBFF, 0xDFFF, 0xD83D, 0xDE00}},
      });
}

TEST(SmsUtfCases, Utf16ToUtf32) {
  check_cases<U16, U32>(
      ConvertUTF16toUTF32,
      {
          {"lone low, lenient: copied",
           {0x41, 0xDC00, 0x42},
           kLenient,
           SMS_CONVERSION_OK,
           3,
           {0x41, 0xDC00, 0x42}},
          {"high then BMP, lenient: copied", {0xD800, 0x41}, kLenient, SMS_CONVERSION_OK, 2, {0xD800, 0x41}},
          {"high then BMP, strict", {0x41, 0xD800, 0x41}, kStrict, SMS_SOURCE_ILLEGAL, 1, {0x41}},
          {"high at the end, strict", {0x41, 0xD800}, kStrict, SMS_SOURCE_EXHAUSTED, 1, {0x41}},
          {"high at the end, lenient", {0x41, 0xDBFF}, kLenient, SMS_SOURCE_EXHAUSTED, 1, {0x41}},
          {"pair", {0xD83D, 0xDE00}, kStrict, SMS_CONVERSION_OK, 2, {0x1F600}},
      });
}

TEST(SmsUtfCases, Utf16ToUtf8) {
  check_cases<U16, U8>(
      ConvertUTF16toUTF8,
      {
          {"lone low, lenient: written as its own three bytes",
           {0xDC00},
           kLenient,
           SMS_CONVERSION_OK,
           1,
           {0xED, 0xB0, 0x80}},
          {"high then BMP, lenient",
           {0xD800, 0x41},
           kLenient,
           SMS_CONVERSION_OK,
           2,
           {0xED, 0xA0, 0x80, 0x41}},
          {"high at the end", {0x20AC, 0xD83D}, kLenient, SMS_SOURCE_EXHAUSTED, 1, {0xE2, 0x82, 0xAC}},
          {"lone low, strict", {0x41, 0xDFFF}, kStrict, SMS_SOURCE_ILLEGAL, 1, {0x41}},
      });
}

TEST(SmsUtfCases, Utf32ToUtf8) {
  check_cases<U32, U8>(ConvertUTF32toUTF8,
                       {
                           {"too large, lenient: U+FFFD, noted",
                            {0x41, 0x110000, 0x42},
                            kLenient,
                            SMS_SOURCE_ILLEGAL,
                            3,
                            {0x41, 0xEF, 0xBF, 0xBD, 0x42}},
                           {"too large, strict: U+FFFD, noted, goes on",
                            {0x7FFFFFFF, 0x42},
                            kStrict,
                            SMS_SOURCE_ILLEGAL,
                            2,
                            {0xEF, 0xBF, 0xBD, 0x42}},
                           {"surrogate, lenient: written through",
                            {0xD800},
                            kLenient,
                            SMS_CONVERSION_OK,
                            1,
                            {0xED, 0xA0, 0x80}},
                           {"surrogate, strict", {0x41, 0xD800}, kStrict, SMS_SOURCE_ILLEGAL, 1, {0x41}},
                           {"largest", {0x10FFFF}, kStrict, SMS_CONVERSION_OK, 1, {0xF4, 0x8F, 0xBF, 0xBF}},
                       });
}

// UTF-8 input is judged by the legality rule in either mode: lenient conversion does not replace an
// illegal sequence, it stops there as strict conversion does.
TEST(SmsUtfCases, Utf8ToUtf16) {
  check_cases<U8, U16>(
      ConvertUTF8toUTF16,
      {
          {"continuation byte, lenient", {0x41, 0x80, 0x42}, kLenient, SMS_SOURCE_ILLEGAL, 1, {0x41}},
          {"surrogate, lenient", {0xED, 0xA0, 0x80}, kLenient, SMS_SOURCE_ILLEGAL, 0, {}},
          {"five bytes, lenient", {0xF8, 0x88, 0x80, 0x80, 0x80}, kLenient, SMS_SOURCE_ILLEGAL, 0, {}},
          {"cut at the end", {0x41, 0xE2, 0x82}, kStrict, SMS_SOURCE_EXHAUSTED, 1, {0x41}},
          {"cut lead at the end", {0xF0}, kLenient, SMS_SOURCE_EXHAUSTED, 0, {}},
          {"cut illegal at the end is reported cut", {0xE0, 0x41}, kStrict, SMS_SOURCE_EXHAUSTED, 0, {}},
          {"four bytes to a pair", {0xF0, 0x9F, 0x98, 0x80}, kStrict, SMS_CONVERSION_OK, 4, {0xD83D, 0xDE00}},
      });
}

TEST(SmsUtfCases, Utf8ToUtf32) {
  check_cases<U8, U32>(ConvertUTF8toUTF32,
                       {
                           {"overlong, lenient", {0xC0, 0x80}, kLenient, SMS_SOURCE_ILLEGAL, 0, {}},
                           {"above U+10FFFF, lenient",
                            {0x41, 0xF4, 0x90, 0x80, 0x80},
                            kLenient,
                            SMS_SOURCE_ILLEGAL,
                            1,
                            {0x41}},
                           {"cut at the end", {0xC3}, kStrict, SMS_SOURCE_EXHAUSTED, 0, {}},
                           {"each length",
                            {0x24, 0xC2, 0xA2, 0xE2, 0x82, 0xAC, 0xF0, 0x90, 0x8D, 0x88},
                            kStrict,
                            SMS_CONVERSION_OK,
                            10,
                            {0x24, 0xA2, 0x20AC, 0x10348}},
                       });
}

TEST(SmsUtfCases, EmptySourceConvertsNothing) {
  EXPECT_EQ((convert<U8, U16>(ConvertUTF8toUTF16, {}, 0, kStrict).result), SMS_CONVERSION_OK);
  EXPECT_EQ((convert<U16, U8>(ConvertUTF16toUTF8, {}, 0, kStrict).result), SMS_CONVERSION_OK);
  EXPECT_EQ((convert<U32, U16>(ConvertUTF32toUTF16, {}, 0, kStrict).result), SMS_CONVERSION_OK);
  // A source with nothing room for: target exhausted, nothing consumed.
  const auto r = convert<U32, U16>(ConvertUTF32toUTF16, {0x41}, 0, kStrict);
  EXPECT_EQ(r.result, SMS_TARGET_EXHAUSTED);
  EXPECT_EQ(r.consumed, 0u);
}

TEST(SmsUtf8, TrailingBytesForUtf8) {
  for (int b = 0; b < 256; ++b) {
    const int want = b < 0xC0 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : b < 0xF8 ? 3 : b < 0xFC ? 4 : 5;
    EXPECT_EQ(trailingBytesForUTF8[b], want) << b;
  }
}

TEST(SmsUtf8, IsLegalUtf8Sequence) {
  struct LegalCase {
    U8 seq;
    size_t available;  // bytes before the end of the input
    bool legal;
  };
  const LegalCase cases[] = {
      {{0x41}, 1, true},
      {{0x7F}, 1, true},
      {{0x80}, 1, false},
      {{0xBF}, 1, false},
      {{0xC0, 0x80}, 2, false},
      {{0xC1, 0xBF}, 2, false},
      {{0xC2, 0x80}, 2, true},
      {{0xC3, 0xA4}, 2, true},
      {{0xC3, 0xA4}, 1, false},  // the sequence does not end before the end of the input
      {{0xC3, 0x41}, 2, false},
      {{0xC3, 0xC0}, 2, false},
      {{0xE0, 0x9F, 0xBF}, 3, false},
      {{0xE0, 0xA0, 0x80}, 3, true},
      {{0xED, 0x9F, 0xBF}, 3, true},
      {{0xED, 0xA0, 0x80}, 3, false},
      {{0xED, 0x41, 0x80}, 3, false},  // a plain character where the continuation belongs
      {{0xF4, 0x41, 0x80, 0x80}, 4, false},
      {{0xEF, 0xBF, 0xBF}, 3, true},
      {{0xE2, 0x82, 0x41}, 3, false},
      {{0xE2, 0x82, 0xAC}, 2, false},
      {{0xF0, 0x8F, 0xBF, 0xBF}, 4, false},
      {{0xF0, 0x90, 0x80, 0x80}, 4, true},
      {{0xF4, 0x8F, 0xBF, 0xBF}, 4, true},
      {{0xF4, 0x90, 0x80, 0x80}, 4, false},
      {{0xF5, 0x80, 0x80, 0x80}, 4, false},
      {{0xF8, 0x88, 0x80, 0x80, 0x80}, 5, false},
      {{0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}, 6, false},
  };
  for (const LegalCase &c : cases) {
    std::unique_ptr<sms_utf8_t[]> block(new sms_utf8_t[c.available]);
    std::copy(c.seq.begin(), c.seq.begin() + static_cast<std::ptrdiff_t>(c.available), block.get());
    EXPECT_EQ(isLegalUTF8Sequence(block.get(), block.get() + c.available), c.legal)
        << std::hex << int(c.seq[0]) << " " << c.available;
  }
  const sms_utf8_t a = 0x41;
  EXPECT_FALSE(isLegalUTF8Sequence(&a, &a));  // nothing before the end
}

// Random sequences agree with iconv: legal exactly when the bytes the lead byte asks for are there and
// iconv reads them as one whole character.
TEST(SmsUtf8, IsLegalUtf8SequenceAgreesWithIconv) {
  std::mt19937 rng(31);
  for (int i = 0; i < 5000; ++i) {
    const size_t len = 1 + rng() % 4;
    U8 seq(len);
    seq[0] = static_cast<sms_utf8_t>(0xC0 + rng() % 0x40);
    if (len == 1) seq[0] = static_cast<sms_utf8_t>(rng());
    for (size_t k = 1; k < len; ++k)
      seq[k] = static_cast<sms_utf8_t>(rng() % 4 ? 0x80 + rng() % 0x40 : rng());
    // The sequence is as long as its lead byte says; bytes after it do not matter.
    const size_t want_len = static_cast<size_t>(trailingBytesForUTF8[seq[0]]) + 1;
    bool iconv_one = false;
    if (want_len <= len) {
      const IconvOut ref = run_iconv(
          "UTF-32LE", "UTF-8", bytes(U8(seq.begin(), seq.begin() + static_cast<std::ptrdiff_t>(want_len))));
      iconv_one = ref.error == 0 && ref.out.size() == 4;
    }
    EXPECT_EQ(isLegalUTF8Sequence(seq.data(), seq.data() + len), iconv_one)
        << std::hex << int(seq[0]) << " len " << len;
  }
}

}  // namespace
