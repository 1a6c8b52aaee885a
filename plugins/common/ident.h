// Identity and SIM operations shared by the four plug-ins. The flows (ident.cpp) are common; what a
// family does differently (its commands, answer formats and log lines) is described by the family's
// table in modem_<family>/ident.cpp.
#pragma once

#include "plugin.h"

namespace plugin::ident {

enum class card_version_style {
  none,         // nothing to ask: the variant comes from the store with the record's group 6
  ep06_cgmr,    // AT+CGMR, the letters after "EP06" of the revision
  sierra_hwid,  // AT!HWID?, the word after "Revision: "
};

enum class fw_version_style {
  quectel_gmr,  // AT+GMR, the text between the first two line feeds
  cgmr,         // AT+CGMR, the revision line after the echo
};

enum class manufacturer_style {
  cgmi,  // AT+CGMI, the first line of the answer
  ati,   // ATI, the "Manufacturer:" line
};

enum class retries_style {
  csim,   // two AT+CSIM APDUs (VERIFY and UNBLOCK of PIN 1 without data)
  qpinc,  // AT+QPINC?
};

enum class info_order {
  quectel,  // model, card version, firmware, manufacturer, ...
  mc74xx,   // the unlock first, then as quectel
  em7565,   // the unlock first, then model, firmware, card version, manufacturer, ...
};

struct traits {
  card_version_style card_version;
  fw_version_style fw_version;
  manufacturer_style manufacturer;
  retries_style retries;
  info_order order;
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

// The module's restricted commands unlocked with the Sierra access code; the Sierra families export
// this as sierra_wireless_unlock_at_command. 0 unlocked, -1 refused or not sent.
int sierra_unlock(const char *port, int wait);

}  // namespace plugin::ident
