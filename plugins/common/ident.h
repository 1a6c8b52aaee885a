// Identity and SIM operations shared by every plug-in. The flows (ident.cpp) are common; what a family
// does differently (its commands, answer formats and log lines) is described by the family's table in
// modem_<family>/ident.cpp.
#pragma once

#include <optional>
#include <string_view>

#include "at.h"
#include "plugin.h"

namespace plugin::ident {

enum class card_version_style {
  none,          // nothing to ask: the variant comes from the store with the record's group 6
  cgmr_variant,  // AT+CGMR, the variant the family reads from the revision (traits::variant_of)
  hwid,          // AT!HWID?, the word after "Revision: "
};

enum class fw_version_style {
  gmr,   // AT+GMR, the text between the first two line feeds
  cgmr,  // AT+CGMR, the revision line after the echo
};

enum class manufacturer_style {
  cgmi,  // AT+CGMI, the first line of the answer
  ati,   // ATI, the "Manufacturer:" line
};

enum class retries_style {
  csim,   // two AT+CSIM APDUs (VERIFY and UNBLOCK of PIN 1 without data)
  qpinc,  // AT+QPINC?
};

struct traits {
  card_version_style card_version;
  // With card_version_style::cgmr_variant: the variant in a revision text, nullopt when there is none.
  std::optional<std::string_view> (*variant_of)(std::string_view revision);
  fw_version_style fw_version;
  manufacturer_style manufacturer;
  retries_style retries;
  // The identity read (get_modem_info): the unlock of the restricted commands first when the family has
  // one, then model, card version and firmware (firmware before card version when asked), manufacturer,
  // and the rest.
  int (*unlock)(const char *port, int wait);
  bool firmware_before_card_version;
  bool logs_card_info;           // "Card Info=%s"
  bool logs_fw_answer;           // the whole AT+CGMR answer, under the card version's text
  bool logs_fw_tagged;           // "%d:::mod_fw_version=%s"
  bool logs_fw_plain;            // "mod_fw_version=%s"
  bool logs_manufacturer;        // "get_manufacturer manufacturer = [%s]"
  bool logs_imei;                // "get_imei result = %s" for an IMEI on its own line
  bool sim_switch_waits_for_at;  // the SIM switch first waits for the AT port to answer
};

// The family's table (modem_<family>/ident.cpp).
extern const traits kIdent;

// Fixed tags of the messages that carry one (the number in front of their text).
enum tag : int {
  kTagModelStart = 2201,
  kTagModelError,
  kTagModelEmpty,
  kTagVersionAnswer,
  kTagVersionError,
  kTagVersionEmpty,
  kTagVersionText,
  kTagHwVersion,
  kTagFwAnswer,
  kTagFwError,
  kTagFwEmpty,
  kTagFwVersion,
  kTagCgmiError,
  kTagSendFailed,
  kTagCgsnError,
  kTagSimNotInserted,
  kTagIccidFailed,
  kTagIccidError,
  kTagUnlockFailed,
  kTagUnlockRefused,
  kTagPinFailed,
};

}  // namespace plugin::ident
