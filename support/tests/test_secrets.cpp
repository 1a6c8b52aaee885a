#include <gtest/gtest.h>

#include <string>

#include "support/secrets.h"

namespace {

// Expected texts written by hand: every secret argument becomes "****", everything else stays.
TEST(Secrets, SecretArgumentsBecomeOneFixedMask) {
  struct Row {
    const char *in, *out;
  };
  const Row rows[] = {
      {"AT+CPIN=\"1234\"\r", "AT+CPIN=\"****\"\r"},
      {"at+cpin=5678\r", "at+cpin=****\r"},
      {"AT+CPIN=\"12345678\",\"4321\"\r", "AT+CPIN=\"****\",\"****\"\r"},
      {"AT+CPIN2=\"0000\"", "AT+CPIN2=\"****\""},
      {"AT+CPWD=\"SC\",\"1234\",\"87654321\"", "AT+CPWD=\"SC\",\"****\",\"****\""},
      {"AT+CLCK=\"SC\",1,\"1234\"", "AT+CLCK=\"SC\",1,\"****\""},
      {"AT!ENTERCND=\"A710\"\r", "AT!ENTERCND=\"****\"\r"},
      {"AT!ENTERCND=\"a,b;c\"", "AT!ENTERCND=\"****\""},
      {"ATE1;+CPIN=\"1234\";+CSQ\r", "ATE1;+CPIN=\"****\";+CSQ\r"},
      // A capture record: the modem's echo masked, the answer lines after it untouched.
      {"AT+CPIN=\"1234\"\r\r\n+CME ERROR: 16\r\n", "AT+CPIN=\"****\"\r\r\n+CME ERROR: 16\r\n"},
      {"AT+CPIN?\r\r\n+CPIN: SIM PIN\r\n", "AT+CPIN?\r\r\n+CPIN: SIM PIN\r\n"},
      {"AT+CPIN=", "AT+CPIN="},
      {"AT+CSQ", "AT+CSQ"},
  };
  for (const Row &r : rows) EXPECT_EQ(support::mask_secrets(r.in), r.out) << r.in;
}

// The mask tells nothing of the code: codes of every length give the same text.
TEST(Secrets, CodesOfDifferentLengthsGiveTheSameMask) {
  const std::string first = support::mask_secrets("AT+CPIN=\"1\"\r");
  for (const char *code : {"12", "1234", "12345", "12345678", "1234567890123456"}) {
    EXPECT_EQ(support::mask_secrets(std::string("AT+CPIN=\"") + code + "\"\r"), first) << code;
    EXPECT_EQ(support::mask_secrets(std::string("AT!ENTERCND=\"") + code + "\""), "AT!ENTERCND=\"****\"")
        << code;
  }
}

}  // namespace
