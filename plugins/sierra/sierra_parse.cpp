// Readers of the Sierra answers; see sierra_parse.h. Bounded by the views they get.
#include "sierra_parse.h"

#include "access_tech.h"

namespace plugin::netinfo {

// An empty answer keeps the old temperature, while an answer without the label, such as ERROR,
// sets 0. A reading of -15 becomes -1 and is stored as its unsigned 32-bit pattern.
void read_zchiptemp(cellular_info_t &record, std::string_view answer) {
  if (answer.empty()) return;
  int tenths = 0;
  if (!labelled_number(answer, "+ZCHIPTEMP:", tenths)) tenths = 0;
  record.temperature = static_cast<uint32_t>(tenths / 10);
}

// Temperature and cell identity are read for every technology, the other measures only for LTE or
// WCDMA. Without the !GSTATUS: header the record is left untouched.
void read_gstatus(cellular_info_t &record, std::string_view answer, const gstatus_form &form) {
  const std::string_view g = from(answer, "!GSTATUS:");
  if (g.empty()) return;
  const uint32_t t = record.service_type_copy;

  int temperature = 0;
  if (!labelled_number(g, "Temperature:", temperature)) temperature = 0;
  record.temperature = static_cast<uint32_t>(temperature);

  int cell = 0;
  std::string_view cell_text;
  const bool have_cell = hex_and_decimal(g, "Cell ID:", cell, cell_text);
  // The text and the number are stored separately, so each keeps its earlier value when the report
  // lacks it.
  if (!cell_text.empty()) set_text(record.cell_id_text, cell_text);
  if (have_cell) record.cell_id = static_cast<uint32_t>(cell);

  if (t == access_tech::lte) {
    char band[32] = {0};
    if (has(g, "LTE band:")) {
      scan s(from(g, "LTE band:"));
      int number = 0;
      // A band line that does not parse gives number 0, which still goes through band_name.
      // Without a band line, band stays empty.
      if (!(s.lit("LTE band: B") && s.num(number))) number = 0;
      band_name(band_table::lte, number, band);
    }
    char rsrp[32] = {0};
    {
      const std::string_view label = form.rsrp_label;
      int value = 0;
      // The RSRP needs both the PCC RxM line and the family's own label; otherwise the text stays
      // empty.
      if (has(g, "PCC RxM") && labelled_number(g, label, value)) set_negative(rsrp, magnitude(value));
    }
    int rsrq = 0;
    if (!labelled_number(g, "RSRQ (dB):", rsrq)) rsrq = 0;
    int sinr = 0;
    if (!labelled_number(g, "SINR (dB):", sinr)) sinr = 0;
    int tac = 0;
    std::string_view tac_text;
    if (!hex_and_decimal(g, "TAC:", tac, tac_text)) tac = 0;

    // Unlike the general step above, an LTE report without a cell identity clears the old number.
    record.cell_id = have_cell ? static_cast<uint32_t>(cell) : 0;
    record.channel = 0;
    record.tac = static_cast<uint32_t>(tac);
    // Stored without its sign: -10.0 in the report becomes 10.
    record.rsrq = magnitude(rsrq);
    set_text(record.rsrp, rsrp);
    record.sinr = static_cast<uint32_t>(sinr);
    set_text(record.band_name, band);
    record.lac = 0;
    set_text(record.rscp, "");
    record.ecio = 0;
    if (form.lte_clears_home_network) {
      record.mcc = 0;
      record.mnc = 0;
    }
  } else if (t == access_tech::wcdma) {
    // WCDMA overwrites only what it finds, so a missing channel or LAC keeps its earlier value.
    int channel = 0;
    if (labelled_number(g, "WCDMA channel:", channel)) record.channel = static_cast<uint32_t>(channel);
    int lac = 0;
    std::string_view lac_text;
    if (hex_and_decimal(g, "LAC:", lac, lac_text)) record.lac = static_cast<uint32_t>(lac);
  }
}

void read_numeric_operator(cellular_info_t &record, std::string_view answer) {
  if (answer.empty()) return;
  uint32_t mcc = 0, mnc = 0;
  std::string_view code;
  // The ,2, marks the numeric form; a name in the long form leaves both codes 0.
  if (has(answer, ",2,") && quoted(answer, code, 100)) {
    mcc = leading_decimal(code.substr(0, 3));
    // The first three digits are the MCC and the rest the MNC: 46692 gives 466 and 92, while 26201
    // gives 262 and 1, losing the leading zero.
    mnc = leading_decimal(code.size() > 3 ? code.substr(3) : std::string_view{});
  }
  record.mcc = mcc;
  record.mnc = mnc;
}

}  // namespace plugin::netinfo
