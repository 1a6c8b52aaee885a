// The identity and SIM answer parsers on answers as the modules give them (the echo of the command,
// then "\r\n"-framed lines), and on answers cut short or garbled.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The parsers are internal to each plug-in; the test build compiles their module in.
#include "ep06_parse.h"
#include "ident_parse.h"
#include "parse_fixture.h"

namespace {

using namespace plugin::ident;
using parse_test::case_name;
using parse_test::opt;
using parse_test::str;
using parse_test::TextCase;

// AT+CGMM of every family and the SIM8200, with and without the echo.
class ModelName : public ::testing::TestWithParam<TextCase> {};
TEST_P(ModelName, Parsed) {
  // The flag starts opposite to the value checked below, so a parser that leaves it untouched
  // fails. It must come back true even where no model does, as in no_line_feed: it reports the
  // echo, not a readable value.
  bool marker = false;
  EXPECT_EQ(str(model_name(GetParam().answer, marker)), GetParam().want);
  EXPECT_TRUE(marker);
}
// A missing value is nullopt, never an empty text: empty_line does not yield "" or go on to the
// "OK" below it. A model needs its carriage return to count as complete, and one of 100 characters
// is refused whole, not cut to 99.
INSTANTIATE_TEST_SUITE_P(
    Ident, ModelName,
    ::testing::Values(TextCase{"ec25", "AT+CGMM\r\r\nEC25\r\n\r\nOK\r\n", "EC25"},
                      TextCase{"eg25g", "AT+CGMM\r\r\nEG25\r\n\r\nOK\r\n", "EG25"},
                      TextCase{"sim8200", "AT+CGMM\r\r\nSIMCOM_SIM8200\r\n\r\nOK\r\n", "SIMCOM_SIM8200"},
                      TextCase{"ep06", "AT+CGMM\r\r\nEP06\r\n\r\nOK\r\n", "EP06"},
                      TextCase{"mc7455", "AT+CGMM\r\r\nMC7455\r\n\r\nOK\r\n", "MC7455"},
                      TextCase{"mc7430", "AT+CGMM\r\r\nMC7430\r\n\r\nOK\r\n", "MC7430"},
                      TextCase{"em7565", "AT+CGMM\r\r\nEM7565\r\n\r\nOK\r\n", "EM7565"},
                      // "+CGMM: <model>" answers: the value is still the line after the echo.
                      TextCase{"prefixed_line", "AT+CGMM\r\r\n+CGMM: EC25\r\n\r\nOK\r\n", "+CGMM: EC25"},
                      TextCase{"empty_line", "AT+CGMM\r\r\n\r\nOK\r\n", std::nullopt},
                      TextCase{"no_line_feed", "AT+CGMM\r", std::nullopt},
                      TextCase{"no_carriage_return", "AT+CGMM\r\r\nEC25", std::nullopt},
                      TextCase{"ninety_nine", "AT+CGMM\r\r\n" + std::string(99, 'M') + "\r\n",
                               std::string(99, 'M')},
                      TextCase{"hundred", "AT+CGMM\r\r\n" + std::string(100, 'M') + "\r\n", std::nullopt}),
    case_name);

// The same answer with its echo gives "EC25"; without it the line is not taken for a model. The
// flag starts true here, so the parser has to clear it itself.
TEST(IdentModelName, WithoutTheEchoTheMarkerIsMissing) {
  bool marker = true;
  EXPECT_EQ(model_name("\r\nEC25\r\n\r\nOK\r\n", marker), std::nullopt);
  EXPECT_FALSE(marker);
}

// Quectel AT+GMR: between the first two line feeds, the carriage return before the second included.
class GmrVersion : public ::testing::TestWithParam<TextCase> {};
TEST_P(GmrVersion, Parsed) { EXPECT_EQ(str(gmr_version(GetParam().answer)), GetParam().want); }
// In ec25e the first line feed ends the echo and the second ends the version line, which leaves
// the "\r" in the result; code that compares versions has to allow for it. one_line_feed holds the
// whole version text but no second line feed, so it gives nothing. A "+GMR: " label stays part of
// the value.
INSTANTIATE_TEST_SUITE_P(
    Ident, GmrVersion,
    ::testing::Values(
        TextCase{"ec25e", "AT+GMR\r\r\nEC25EFAR06A06M4G\r\n\r\nOK\r\n", "EC25EFAR06A06M4G\r"},
        TextCase{"ec25au", "AT+GMR\r\r\nEC25AUFAR01A01M4G\r\n\r\nOK\r\n", "EC25AUFAR01A01M4G\r"},
        TextCase{"ec25j", "AT+GMR\r\r\nEC25JFAR02A03M4G\r\n\r\nOK\r\n", "EC25JFAR02A03M4G\r"},
        TextCase{"eg25g", "AT+GMR\r\r\nEG25GGBR07A08M2G\r\n\r\nOK\r\n", "EG25GGBR07A08M2G\r"},
        TextCase{"sim8200", "AT+GMR\r\r\n+GMR: LE20B04SIM8200M22\r\n\r\nOK\r\n", "+GMR: LE20B04SIM8200M22\r"},
        TextCase{"one_line_feed", "AT+GMR\r\r\nEC25EFAR06A06M4G", std::nullopt},
        TextCase{"nothing", "", std::nullopt}),
    case_name);

// AT+CGMR revision: from seven bytes after the start of "CGMR" (echo "AT+CGMR\r\r\n") to the line feed.
class CgmrRevision : public ::testing::TestWithParam<TextCase> {};
TEST_P(CgmrRevision, Parsed) { EXPECT_EQ(str(cgmr_revision(GetParam().answer)), GetParam().want); }
// "CGMR" and "\r\r\n" make the seven bytes, so the value starts right after the echo.
// cut_after_echo has only six of them, so the start would lie past the data and the result is
// nullopt. Unlike the AT+GMR reader, this one accepts a missing line feed and runs to the end of
// the text.
INSTANTIATE_TEST_SUITE_P(
    Ident, CgmrRevision,
    ::testing::Values(
        TextCase{"ep06e", "AT+CGMR\r\r\nEP06ELAR03A08M4G\r\n\r\nOK\r\n", "EP06ELAR03A08M4G\r"},
        TextCase{"mc7455",
                 "AT+CGMR\r\r\nSWI9X30C_02.24.05.06 r7040 CARMD-EV-FRMWR2 2017/05/19 06:23:09\r\n\r\nOK\r\n",
                 "SWI9X30C_02.24.05.06 r7040 CARMD-EV-FRMWR2 2017/05/19 06:23:09\r"},
        TextCase{"em7565",
                 "AT+CGMR\r\r\nSWI9X50C_01.08.04.00 dbb5d0 jenkins 2018/08/21 21:40:11\r\n\r\nOK\r\n",
                 "SWI9X50C_01.08.04.00 dbb5d0 jenkins 2018/08/21 21:40:11\r"},
        TextCase{"no_line_end", "AT+CGMR\r\r\nEP06ELAR", "EP06ELAR"},
        TextCase{"cut_after_echo", "AT+CGMR\r\r", std::nullopt},
        TextCase{"no_echo", "\r\nEP06ELAR03A08M4G\r\n\r\nOK\r\n", std::nullopt}),
    case_name);

class HwidRevision : public ::testing::TestWithParam<TextCase> {};
TEST_P(HwidRevision, Parsed) { EXPECT_EQ(str(word_after(GetParam().answer, "Revision: ")), GetParam().want); }
// The word ends at the first blank or carriage return, so "EVT3 x" gives "EVT3". A label with
// nothing after it counts as no value, the same as a missing label.
INSTANTIATE_TEST_SUITE_P(
    Ident, HwidRevision,
    ::testing::Values(TextCase{"one_dot_zero", "AT!HWID?\r\r\nRevision: 1.0\r\n\r\nOK\r\n", "1.0"},
                      TextCase{"letters", "AT!HWID?\r\r\nRevision: EVT3 x\r\n\r\nOK\r\n", "EVT3"},
                      TextCase{"no_word", "AT!HWID?\r\r\nRevision: \r\n", std::nullopt},
                      TextCase{"error", "AT!HWID?\r\r\nERROR\r\n", std::nullopt}),
    case_name);

class Manufacturer : public ::testing::TestWithParam<TextCase> {};
TEST_P(Manufacturer, Parsed) {
  const TextCase &c = GetParam();
  // rfind with position 0 can match only at the very start, so this is a prefix test. "AT+CGMI"
  // differs from "ATI" at the third character and goes to the other parser, which lets both share
  // one table.
  auto got = c.answer.rfind("ATI", 0) == 0 ? ati_manufacturer(c.answer) : cgmi_name(c.answer);
  EXPECT_EQ(str(got), c.want);
}
// The name runs to the carriage return, so blanks and commas inside it are kept. Both parsers give
// nothing when that carriage return is absent, even though part of the name has arrived.
INSTANTIATE_TEST_SUITE_P(
    Ident, Manufacturer,
    ::testing::Values(
        TextCase{"quectel", "AT+CGMI\r\r\nQuectel\r\n\r\nOK\r\n", "Quectel"},
        TextCase{"simcom", "AT+CGMI\r\r\nSIMCOM INCORPORATED\r\n\r\nOK\r\n", "SIMCOM INCORPORATED"},
        TextCase{"cgmi_no_cr", "AT+CGMI\r\r\nQuectel", std::nullopt},
        TextCase{"mc7455_ati",
                 "ATI\r\r\nManufacturer: Sierra Wireless, Incorporated\r\nModel: MC7455\r\n"
                 "Revision: SWI9X30C_02.24.05.06 r7040 CARMD-EV-FRMWR2 2017/05/19 06:23:09\r\n\r\nOK\r\n",
                 "Sierra Wireless, Incorporated"},
        TextCase{"ati_no_label", "ATI\r\r\nModel: MC7455\r\n\r\nOK\r\n", std::nullopt},
        TextCase{"ati_no_line_end", "ATI\r\r\nManufacturer: Sierra", std::nullopt},
        TextCase{"ati_label_at_end", "ATI\r\r\nManufacturer:", std::nullopt}),
    case_name);

// IMEI with and without "+CGSN:".
class Imei : public ::testing::TestWithParam<TextCase> {};
TEST_P(Imei, Parsed) { EXPECT_EQ(str(imei(GetParam().answer)), GetParam().want); }
// The echo also holds "+CGSN" but without a colon, so digits_line must not be read as the prefixed
// form. The blank after the colon is optional, and in contrast to the model name an answer without
// its echo is still read.
INSTANTIATE_TEST_SUITE_P(
    Ident, Imei,
    ::testing::Values(
        TextCase{"digits_line", "AT+CGSN\r\r\n866758041234567\r\n\r\nOK\r\n", "866758041234567"},
        TextCase{"prefixed", "AT+CGSN\r\r\n+CGSN: 359072061234567\r\n\r\nOK\r\n", "359072061234567"},
        TextCase{"prefixed_no_blank", "AT+CGSN\r\r\n+CGSN:359072061234567\r\n\r\nOK\r\n", "359072061234567"},
        TextCase{"prefixed_no_echo", "\r\n+CGSN: 353533101234567\r\n\r\nOK\r\n", "353533101234567"},
        TextCase{"digits_no_echo", "\r\n866758041234567\r\n\r\nOK\r\n", "866758041234567"},
        TextCase{"no_line_end", "AT+CGSN", std::nullopt},
        TextCase{"prefixed_empty", "AT+CGSN\r\r\n+CGSN: \r\n", std::nullopt}),
    case_name);

class Imsi : public ::testing::TestWithParam<TextCase> {};
TEST_P(Imsi, Parsed) {
  // As for the model name, the flag must become true in every case, the error answers included; a
  // missing IMSI and a missing echo are therefore told apart.
  bool marker = false;
  EXPECT_EQ(str(imsi(GetParam().answer, marker)), GetParam().want);
  EXPECT_TRUE(marker);
}
// The error texts stand on the line where the digits belong, and end in a carriage return like
// them, so the line's position alone does not make it an IMSI.
INSTANTIATE_TEST_SUITE_P(
    Ident, Imsi,
    ::testing::Values(TextCase{"taiwan", "AT+CIMI\r\r\n466920123456789\r\n\r\nOK\r\n", "466920123456789"},
                      TextCase{"no_carriage_return", "AT+CIMI\r\r\n466920123456789", std::nullopt},
                      TextCase{"sim_missing", "AT+CIMI\r\r\n+CME ERROR: SIM not inserted\r\n", std::nullopt},
                      TextCase{"plain_error", "AT+CIMI\r\r\nERROR\r\n", std::nullopt}),
    case_name);

// The wanted count is a plain number with no state for "not readable": 0 stands both for no
// attempts left and for an answer that could not be read.
struct CountCase {
  const char *name;
  std::string answer;
  unsigned want;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CountCase. Failures then show the case name instead of the raw bytes of the struct.
void PrintTo(const CountCase &c, std::ostream *os) { *os << c.name; }

// The low four bits of the status word: 63Cx = x attempts left.
class CsimAttempts : public ::testing::TestWithParam<CountCase> {};
TEST_P(CsimAttempts, Parsed) { EXPECT_EQ(csim_attempts(GetParam().answer), GetParam().want); }
// The digit is hexadecimal in either case: "63CA" gives 10 and "63c2" gives 2. The leading "63C"
// has to match first, since the low four bits of "6983" alone would give 3. A good status word
// without the final OK also counts as 0.
INSTANTIATE_TEST_SUITE_P(
    Ident, CsimAttempts,
    ::testing::Values(
        CountCase{"pin_three", "AT+CSIM=10,\"0020000100\"\r\r\n+CSIM: 4,\"63C3\"\r\n\r\nOK\r\n", 3},
        CountCase{"puk_ten", "AT+CSIM=10,\"002C000100\"\r\r\n+CSIM: 4,\"63CA\"\r\n\r\nOK\r\n", 10},
        CountCase{"lower_case", "\r\n+CSIM: 4,\"63c2\"\r\n\r\nOK\r\n", 2},
        // A blocked PIN has no attempts left, whatever the status word's last digit.
        CountCase{"blocked", "\r\n+CSIM: 4,\"6983\"\r\n\r\nOK\r\n", 0},
        CountCase{"error", "AT+CSIM=10,\"0020000100\"\r\r\nERROR\r\n", 0},
        CountCase{"no_ok", "\r\n+CSIM: 4,\"63C3\"\r\n", 0},
        CountCase{"no_status", "\r\n+CSIM: 4,\"\"\r\n\r\nOK\r\n", 0},
        CountCase{"garbled", "\r\n+CSIM: x,\"63C3\"\r\n\r\nOK\r\n", 0}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(IdentQpinc, ScLineGivesBothCounts) {
  // The "P2" line carries other counts, 2 and 9, so a reader that took the last line instead of
  // the "SC" one would fail the checks below.
  auto got = qpinc("AT+QPINC?\r\r\n+QPINC: \"SC\",3,10\r\n+QPINC: \"P2\",2,9\r\n\r\nOK\r\n");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->pin, 3u);
  EXPECT_EQ(got->puk, 10u);
  EXPECT_FALSE(qpinc("AT+QPINC?\r\r\n+CME ERROR: SIM not inserted\r\n"));
  // An answer cut after the first count is still a result, with the PUK count left at 0. A caller
  // cannot tell that 0 from a PUK with no attempts left.
  auto cut = qpinc("\r\n+QPINC: \"SC\",2");
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->pin, 2u);
  EXPECT_EQ(cut->puk, 0u);
}

class Iccid : public ::testing::TestWithParam<TextCase> {};
TEST_P(Iccid, Parsed) { EXPECT_EQ(str(iccid(GetParam().answer)), GetParam().want); }
// The label is accepted with or without the plus sign, but it needs its colon: the echo in
// no_label does not count. A number that is too long is cut to 31 characters, where the model name
// parser refuses one.
INSTANTIATE_TEST_SUITE_P(
    Ident, Iccid,
    ::testing::Values(
        TextCase{"quectel", "AT+ICCID\r\r\n+ICCID: 89886920042507856123\r\n\r\nOK\r\n",
                 "89886920042507856123"},
        TextCase{"sierra", "AT+ICCID\r\r\nICCID: 89014103211118510720\r\n\r\nOK\r\n", "89014103211118510720"},
        TextCase{"cut_to_31", "\r\n+ICCID: " + std::string(40, '9') + "\r\n", std::string(31, '9')},
        TextCase{"no_label", "AT+ICCID\r\r\n89886920042507856123\r\n", std::nullopt}),
    case_name);

TEST(IdentPin, OnlyFourToEightDigitsAreEntered) {
  for (std::string_view ok : {"1234", "0000", "12345678"}) EXPECT_TRUE(valid_pin(ok)) << ok;
  // The whole text is checked, not just its leading digits: "1234\r" starts with a valid PIN and
  // is still refused. In an AT command a quote closes a quoted string and a carriage return ends
  // the line, so neither may pass.
  for (std::string_view bad : {"", "123", "123456789", "12a4", "12\"4", "1234\r", "12 4"})
    EXPECT_FALSE(valid_pin(bad)) << bad;
}

TEST(IdentStore, TextsAreCutToTheFieldAndTerminated) {
  char field[8];
  // The fill leaves no zero byte in the field, so the string comparisons hold only if store_text
  // writes the terminator itself. Of the ten letters seven fit, and the eighth byte is the
  // terminator.
  std::memset(field, 'x', sizeof field);
  store_text(field, sizeof field, "ABCDEFGHIJ");
  EXPECT_STREQ(field, "ABCDEFG");
  // Storing an empty text must still write the terminator at the first byte, or the earlier
  // "ABCDEFG" would remain readable.
  store_text(field, sizeof field, "");
  EXPECT_STREQ(field, "");
}

}  // namespace

namespace {

// Every prefix of every answer, each in a heap block of exactly its size (so a read past the end is a
// fault under the sanitizer build): the parsers never look past the data, and what they return lies
// inside it.
TEST(IdentParsers, EveryPrefixOfEveryAnswerStaysInside) {
  const std::string answers[] = {
      "AT+CGMM\r\r\nSIMCOM_SIM8200\r\n\r\nOK\r\n",
      "AT+GMR\r\r\nEC25EFAR06A06M4G\r\n\r\nOK\r\n",
      "AT+CGMR\r\r\nEP06ELAR03A08M4G\r\n\r\nOK\r\n",
      "AT!HWID?\r\r\nRevision: 1.0\r\n\r\nOK\r\n",
      "ATI\r\r\nManufacturer: Sierra Wireless, Incorporated\r\nModel: MC7455\r\n\r\nOK\r\n",
      "AT+CGSN\r\r\n+CGSN: 359072061234567\r\n\r\nOK\r\n",
      "AT+CIMI\r\r\n466920123456789\r\n\r\nOK\r\n",
      "AT+CSIM=10,\"0020000100\"\r\r\n+CSIM: 4,\"63C3\"\r\n\r\nOK\r\n",
      "AT+QPINC?\r\r\n+QPINC: \"SC\",3,10\r\n\r\nOK\r\n",
      "AT+ICCID\r\r\n+ICCID: 89886920042507856123\r\n\r\nOK\r\n",
  };
  std::size_t checked = 0;
  for (const std::string &full : answers) {
    // The bound is inclusive, so both the empty text and the complete answer are run.
    for (std::size_t n = 0; n <= full.size(); ++n) {
      std::unique_ptr<char[]> block(new char[n == 0 ? 1 : n]);
      std::memcpy(block.get(), full.data(), n);
      // The view carries the length because the block has no terminating zero; a parser that
      // relied on one would read past the end.
      const std::string_view a{block.get(), n};
      // The bounds belong to the current prefix, so the check is built anew for each one. A view
      // may end exactly at the end of the data, and no value at all passes.
      auto inside = [&](std::optional<std::string_view> v) {
        if (v) {
          EXPECT_TRUE(v->data() >= a.data() && v->data() + v->size() <= a.data() + a.size())
              << full << " @" << n;
        }
      };
      bool marker = false;
      // Each parser gets every answer, not only that of its own command, so it also meets labels
      // and lines it was not written for.
      inside(model_name(a, marker));
      inside(gmr_version(a));
      auto rev = cgmr_revision(a);
      inside(rev);
      // This parser works on the revision, not on the full answer. Its result is still checked
      // against the whole block, which the revision itself points into.
      if (rev) inside(ep06_variant(*rev));
      inside(word_after(a, "Revision: "));
      inside(cgmi_name(a));
      inside(ati_manufacturer(a));
      inside(imei(a));
      inside(imsi(a, marker));
      inside(iccid(a));
      // Four bits hold at most 15, whatever the answer contains.
      EXPECT_LE(csim_attempts(a), 15u);
      // The result holds counts and no view into the block, so only the reads made during the call
      // matter here.
      qpinc(a);
      ++checked;
    }
  }
  // Without this an empty table of answers would let the test pass with nothing run.
  EXPECT_GT(checked, 0u);
}

}  // namespace
