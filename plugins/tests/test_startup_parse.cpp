// Answers of the carrier configuration clean-up as EC25 modules give them, and what the clean-up reads
// from them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "startup_parse.h"

namespace {

using plugin::parse_cgdcont_contexts;
using plugin::parse_mbn_list;

// One modem answer with the two flags expected from it. They are separate because a configuration
// can be selected without being active, as the VoLTE-ATT row expects with 1, 0.
struct MbnCase {
  const char *what;
  // Line ends are part of the input: the same Generic line gives 1, 1 with its closing CR LF and
  // 0, 0 without it.
  std::string answer;
  // Second number after "List"; in `3,1,"Generic"` the 3 is passed over and the 1 is the flag.
  int selected;
  int activated;
};

// Reading a matching line stops at the first number that fails: after `x` or 99999999999 (above
// the int maximum 2147483647) the readable 1 that follows is not used, so both flags stay 0.
const MbnCase kMbnCases[] = {
    {"generic selected and activated",
     "AT+QMBNCFG=\"List\"\r\r\n"
     "+QMBNCFG: \"List\",0,1,1,\"ROW_Generic_3GPP\",0x05010820,201901141\r\n"
     "+QMBNCFG: \"List\",1,0,0,\"VoLTE-ATT\",0x0501033C,201811151\r\n\r\nOK\r\n",
     1, 1},
    {"the first VoLTE or Generic line decides, later ones are not read",
     "\r\n+QMBNCFG: \"List\",0,0,0,\"Commercial-TMO\",0x0501082D,201903051\r\n"
     "+QMBNCFG: \"List\",1,1,0,\"VoLTE-ATT\",0x0501033C,201811151\r\n"
     "+QMBNCFG: \"List\",2,1,1,\"ROW_Generic_3GPP\",0x05010820,201901141\r\n\r\nOK\r\n",
     1, 0},
    {"no VoLTE or Generic configuration listed",
     "\r\n+QMBNCFG: \"List\",0,1,1,\"Commercial-Verizon\",0x05010141,201903121\r\n\r\nOK\r\n", 0, 0},
    {"an unterminated line ends the scan",
     "\r\n+QMBNCFG: \"List\",0,1,1,\"ROW_Generic_3GPP\",0x05010820,201901141", 0, 0},
    {"an unterminated line after a finished one that does not match",
     "\r\n+QMBNCFG: \"List\",0,1,1,\"Commercial-DT\",1\r\n+QMBNCFG: \"List\",1,1,1,\"VoLTE-EU\"", 0, 0},
    {"a line without numbers leaves both flags 0", "\r\n+QMBNCFG: \"List\",x,1,1,\"VoLTE\"\r\n", 0, 0},
    {"activated missing", "\r\n+QMBNCFG: \"List\",3,1,\"Generic\"\r\n", 1, 0},
    {"a number too large for an int is not read", "\r\n+QMBNCFG: \"List\",0,99999999999,1,\"Generic\"\r\n", 0,
     0},
    {"an error answer", "AT+QMBNCFG=\"List\"\r\r\n+CME ERROR: 3\r\n", 0, 0},
    {"empty", "", 0, 0},
};

// Expected 0, 0 covers an error, an empty answer and no match alike, so the flags alone cannot
// tell these apart.
TEST(StartupParse, MbnListFlagsComeFromTheFirstVolteOrGenericLine) {
  for (const MbnCase &c : kMbnCases) {
    const plugin::mbn_flags f = parse_mbn_list(c.answer);
    EXPECT_EQ(f.selected, c.selected) << c.what;
    EXPECT_EQ(f.activated, c.activated) << c.what;
  }
}

struct ContextCase {
  const char *what;
  std::string answer;
  // In answer order, since vector equality compares order and length as well as values.
  std::vector<int> contexts;
};

// Unlike the list scan, an unterminated last entry counts here: `+CGDCONT: 16` at the end of the
// text still yields 16. A bad entry does not end the scan either, so 4 is found after
// 123456789012.
const ContextCase kContextCases[] = {
    {"three contexts",
     "AT+CGDCONT?\r\r\n+CGDCONT: 1,\"IPV4V6\",\"internet\",\"0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0\",0,0,0,0\r\n"
     "+CGDCONT: 3,\"IPV4V6\",\"ims\",\"0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0\",0,0,0,0\r\n"
     "+CGDCONT: 5,\"IP\",\"sos\",\"0.0.0.0\",0,0\r\n\r\nOK\r\n",
     {1, 3, 5}},
    {"the echo is no entry", "AT+CGDCONT?\r\r\nOK\r\n", {}},
    {"an entry without a number is skipped", "\r\n+CGDCONT: ,\"IP\"\r\n+CGDCONT: 2,\"IP\",\"a\"\r\n", {2}},
    {"an entry cut after its number", "\r\n+CGDCONT: 1,\"IP\"\r\n+CGDCONT: 16", {1, 16}},
    {"an overlong number is skipped", "\r\n+CGDCONT: 123456789012,\"IP\"\r\n+CGDCONT: 4,\"IP\"\r\n", {4}},
};

TEST(StartupParse, ContextNumbersOfEveryCgdcontEntry) {
  for (const ContextCase &c : kContextCases)
    EXPECT_EQ(parse_cgdcont_contexts(c.answer), c.contexts) << c.what;
}

}  // namespace
