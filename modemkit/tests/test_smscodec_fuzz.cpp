// Random bytes into every decoder of the SMS codec, in exactly sized heap blocks, for a bounded number
// of rounds. Under the address sanitizer any step past an input or a target ends the test; without it
// the properties below still have to hold.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "modemkit/smscodec.h"

namespace {

using Clock = std::chrono::steady_clock;

// Rounds stop at the count or at the time budget, whichever comes first (sanitizer builds are slower).
constexpr int kRounds = 20000;
constexpr auto kBudget = std::chrono::seconds(3);

template <class T>
std::unique_ptr<T[]> block(size_t n) {
  return std::unique_ptr<T[]>(new T[n ? n : 1]);
}

// True when p..p+n is well-formed UTF-8 by the codec's own rule (checked against iconv elsewhere).
bool well_formed(const char *p, size_t n) {
  const auto *s = reinterpret_cast<const sms_utf8_t *>(p);
  const auto *end = s + n;
  while (s < end) {
    if (!isLegalUTF8Sequence(s, end)) return false;
    s += trailingBytesForUTF8[*s] + 1;
  }
  return true;
}

TEST(SmsFuzz, ToAsciiStaysInItsInputAndWritesBoundedUtf8) {
  std::mt19937 rng(77);
  const char alphabet[] = "0123456789ABCDEFabcdef\x1BZ \x80\xFF";
  const auto start = Clock::now();
  for (int round = 0; round < kRounds && Clock::now() - start < kBudget; ++round) {
    const size_t len = rng() % 400;
    auto hex = block<char>(len + 1);
    for (size_t i = 0; i < len; ++i)
      hex[i] = rng() % 3 ? alphabet[rng() % (sizeof alphabet - 1)] : static_cast<char>(rng());
    hex[len] = '\0';
    const int n = static_cast<int>(rng() % 420) - 10;
    const int type = static_cast<int>(rng() % 4);
    // At most 160 septets are decoded, each at most 3 bytes of UTF-8, plus the NUL.
    constexpr size_t kOut = 160 * 3 + 1;
    auto out = block<char>(kOut);
    std::memset(out.get(), 0x7F, kOut);
    toASCII(hex.get(), n, out.get(), type);
    const size_t written = strnlen(out.get(), kOut);
    ASSERT_LT(written, kOut) << round;
    ASSERT_TRUE(well_formed(out.get(), written)) << round;
  }
}

TEST(SmsFuzz, PackingThenDecodingGivesEverySeptetBack) {
  std::mt19937 rng(78);
  const auto start = Clock::now();
  for (int round = 0; round < kRounds && Clock::now() - start < kBudget; ++round) {
    const int n = 1 + static_cast<int>(rng() % 160);
    auto septets = block<unsigned char>(static_cast<size_t>(n));
    // No escapes, so each septet is one character of the default alphabet.
    for (int i = 0; i < n; ++i) {
      unsigned char v = static_cast<unsigned char>(rng() & 0x7F);
      septets[static_cast<size_t>(i)] = v == 27 ? 'x' : v;
    }
    auto pdu = block<unsigned char>(static_cast<size_t>(n - n / 8));
    const int octets = toPDU(septets.get(), n, pdu.get());
    ASSERT_EQ(octets, (7 * n + 7) / 8);
    std::string hex;
    for (int i = 0; i < octets; ++i) {
      static const char digits[] = "0123456789ABCDEF";
      hex += digits[pdu[static_cast<size_t>(i)] >> 4];
      hex += digits[pdu[static_cast<size_t>(i)] & 15];
    }
    std::vector<char> out(3 * 160 + 1);
    toASCII(hex.c_str(), n, out.data(), 0);
    // Re-encode the decoded text through UTF-8 -> UTF-16 -> septets and compare.
    const size_t len = strlen(out.data());
    std::vector<sms_utf16_t> text(len + 1);
    const sms_utf8_t *s = reinterpret_cast<const sms_utf8_t *>(out.data());
    sms_utf16_t *t = text.data();
    ASSERT_EQ(ConvertUTF8toUTF16(&s, s + len, &t, text.data() + text.size(), SMS_STRICT_CONVERSION),
              SMS_CONVERSION_OK);
    const int count = static_cast<int>(t - text.data());
    ASSERT_EQ(count, n) << round;
    std::vector<unsigned char> again(2 * static_cast<size_t>(count) + 1);
    ASSERT_EQ(ASCII_to_GSM(text.data(), count, again.data()), n);
    ASSERT_EQ(std::memcmp(again.data(), septets.get(), static_cast<size_t>(n)), 0) << round;
  }
}

// Runs one converter on random units with a random target room. The result and pointers must be in
// range, OK means the whole source was read, and a strict conversion's output converts back to exactly
// the source it consumed.
template <class S, class T, class F, class B>
void fuzz_converter(F forward, B back, unsigned seed, sms_utf32_t unit_mask) {
  std::mt19937 rng(seed);
  const auto start = Clock::now();
  for (int round = 0; round < kRounds && Clock::now() - start < kBudget; ++round) {
    const size_t n = rng() % 24;
    auto src = block<S>(n);
    for (size_t i = 0; i < n; ++i) {
      sms_utf32_t u = rng();
      if (rng() % 4 == 0) u = rng() % 0x80;                                     // plenty of ASCII
      if (unit_mask > 0xFFFF && rng() % 8 == 0) u |= sms_utf32_t{rng()} << 32;  // huge UTF-32 units
      src[i] = static_cast<S>(u & unit_mask);
    }
    const size_t room = rng() % 100;
    auto dst = block<T>(room);
    const sms_conversion_flags_t flags = rng() % 2 ? SMS_STRICT_CONVERSION : SMS_LENIENT_CONVERSION;
    const S *s = src.get();
    T *t = dst.get();
    const sms_conversion_result_t r = forward(&s, src.get() + n, &t, dst.get() + room, flags);
    ASSERT_GE(static_cast<int>(r), 0);
    ASSERT_LE(static_cast<int>(r), 3);
    ASSERT_TRUE(s >= src.get() && s <= src.get() + n);
    ASSERT_TRUE(t >= dst.get() && t <= dst.get() + room);
    if (r == SMS_CONVERSION_OK) {
      ASSERT_EQ(s, src.get() + n);
    }
    if (flags != SMS_STRICT_CONVERSION) continue;
    // Strict output holds only well-formed code points: converting back gives the units consumed.
    // (A UTF-32 unit above U+10FFFF is passed over with result 3, which a later full target replaces
    // by 2; such a run has nothing to compare.)
    const size_t consumed = static_cast<size_t>(s - src.get());
    bool beyond = false;
    for (size_t i = 0; i < consumed; ++i) beyond = beyond || sms_utf32_t{src[i]} > 0x10FFFF;
    if (beyond) continue;
    const size_t produced = static_cast<size_t>(t - dst.get());
    std::vector<S> round_trip(consumed + 1);
    const T *bs = dst.get();
    S *bt = round_trip.data();
    ASSERT_EQ(
        back(&bs, dst.get() + produced, &bt, round_trip.data() + round_trip.size(), SMS_STRICT_CONVERSION),
        SMS_CONVERSION_OK);
    ASSERT_EQ(static_cast<size_t>(bt - round_trip.data()), consumed);
    ASSERT_EQ(std::memcmp(round_trip.data(), src.get(), consumed * sizeof(S)), 0) << round;
  }
}

TEST(SmsFuzz, Utf8Sources) {
  fuzz_converter<sms_utf8_t, sms_utf16_t>(ConvertUTF8toUTF16, ConvertUTF16toUTF8, 81, 0xFF);
  fuzz_converter<sms_utf8_t, sms_utf32_t>(ConvertUTF8toUTF32, ConvertUTF32toUTF8, 82, 0xFF);
}

TEST(SmsFuzz, Utf16Sources) {
  fuzz_converter<sms_utf16_t, sms_utf8_t>(ConvertUTF16toUTF8, ConvertUTF8toUTF16, 83, 0xFFFF);
  fuzz_converter<sms_utf16_t, sms_utf32_t>(ConvertUTF16toUTF32, ConvertUTF32toUTF16, 84, 0xFFFF);
}

TEST(SmsFuzz, Utf32Sources) {
  // Mostly code points in and near the Unicode range, with some huge units.
  fuzz_converter<sms_utf32_t, sms_utf8_t>(ConvertUTF32toUTF8, ConvertUTF8toUTF32, 85, 0x1FFFFF);
  fuzz_converter<sms_utf32_t, sms_utf16_t>(ConvertUTF32toUTF16, ConvertUTF16toUTF32, 86, 0x1FFFFF);
}

TEST(SmsFuzz, LegalityCheckStaysBeforeTheEnd) {
  std::mt19937 rng(87);
  for (int round = 0; round < kRounds; ++round) {
    const size_t n = 1 + rng() % 6;
    auto bytes = block<sms_utf8_t>(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<sms_utf8_t>(rng());
    const bool legal = isLegalUTF8Sequence(bytes.get(), bytes.get() + n);
    if (legal) {
      ASSERT_LE(static_cast<size_t>(trailingBytesForUTF8[bytes[0]]) + 1, n);
    }
  }
}

}  // namespace
