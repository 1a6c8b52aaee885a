// Parsers of the identity and SIM answers the modules give. Every function reads only the bytes of the
// view it is handed (the answer as ATcmd copied it, echo included) and returns views into it; nothing
// here writes a record. The flows in ident.cpp decide what is stored and what is logged.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace plugin::ident {

// Text after the first '\n' at or after `from`, up to the next '\r' (not included). nullopt when either
// is missing.
std::optional<std::string_view> line_after(std::string_view answer, std::size_t from = 0);

// Model text of an AT+CGMM answer: the line after the "+CGMM" of the echo. `marker_found` tells the
// caller whether "+CGMM" was there at all (a module that answered nothing useful). nullopt also for an
// empty text or one of 100 characters or more.
std::optional<std::string_view> model_name(std::string_view answer, bool& marker_found);

// Firmware of an AT+GMR answer: everything between the first and the second '\n' (the '\r' in
// front of the second one is part of it). nullopt with fewer than two line feeds.
std::optional<std::string_view> gmr_version(std::string_view answer);

// Revision text of an AT+CGMR answer: from the seventh byte after the start of "CGMR" up to the next
// '\n' (not included; the end of the answer when there is none). nullopt without "CGMR" or when the
// answer ends before that byte.
std::optional<std::string_view> cgmr_revision(std::string_view answer);

// One blank-separated word after `label` (blanks after the label skipped). nullopt without the label or
// the word.
std::optional<std::string_view> word_after(std::string_view answer, std::string_view label);

// Manufacturer from an AT+CGMI answer: between the first '\n' and the next '\r'.
std::optional<std::string_view> cgmi_name(std::string_view answer);

// Manufacturer from an ATI answer: from 14 bytes after the start of "Manufacturer:" up to the next
// "\r\n". nullopt without the label or the line end.
std::optional<std::string_view> ati_manufacturer(std::string_view answer);

// IMEI of an AT+CGSN answer, either "+CGSN: <digits>" or the digits alone on their own line.
// nullopt when there is no value.
std::optional<std::string_view> imei(std::string_view answer);

// IMSI of an AT+CIMI answer: the line after the "CIMI" of the echo. `marker_found` tells whether
// "CIMI" was there. nullopt without the line, and for an error answer ("ERROR", "+CME ERROR: ...") in
// its place: a SIM that is missing has no IMSI, and the error text must not stand in for one.
std::optional<std::string_view> imsi(std::string_view answer, bool& marker_found);

// Attempts left in the status word of an AT+CSIM answer ("+CSIM: 4,"63C3"" gives 3): the low four bits
// of a "63Cx" status word. 0 unless the answer holds "OK" and a readable "+CSIM: <n>,"63Cx"".
unsigned csim_attempts(std::string_view answer);

// PIN and PUK attempts of an AT+QPINC? answer's "SC" line. nullopt without it.
struct PinPuk {
  unsigned pin;
  unsigned puk;
};
std::optional<PinPuk> qpinc(std::string_view answer);

// ICCID: one word after "ICCID:", at most 31 characters. nullopt without the label or the word.
std::optional<std::string_view> iccid(std::string_view answer);

// A PIN code the SIM check may send: 4 to 8 decimal digits (the SIM's own rule). Anything else would
// not only be refused by the SIM, it would also escape the digit masking of the AT logs.
bool valid_pin(std::string_view pin);

// Copies `text` into a record field of `size` bytes, cut to size - 1 and terminated.
void store_text(char* field, std::size_t size, std::string_view text);

}  // namespace plugin::ident
