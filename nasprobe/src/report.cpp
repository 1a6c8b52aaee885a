/*
 * Turns the TLVs of an answer into text. report_tlvs walks the area and passes each TLV to the
 * handler of its query, which switches on the type and appends lines through put to the file text,
 * or names an unexpected type in the output text. Handlers keep nothing between TLVs, so a
 * repeated TLV repeats its lines. They read through Field and return at the first value that is
 * absent, which keeps the lines already appended. The two dump functions stand apart and show raw
 * bytes.
 */
#include "report.h"

#include <cstdarg>
#include <cstdio>

namespace nasprobe {
namespace {

// The attribute makes the compiler check the arguments against the format.
__attribute__((format(printf, 2, 3))) void put(std::string& s, const char* fmt, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  // vsnprintf returns the length the full text needs, not what it stored. A text of 300 characters
  // is therefore appended as the 255 that fit, and an encoding error (negative) appends nothing.
  if (n > 0) s.append(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
}

void unsupported(ReportText& r, uint8_t type) { put(r.out, "Unsupport Type [0x%02hhX]\n", type); }

// The command line is written even for an empty value. Bytes 01 00 1A 00 give Result=1 and
// Error=0x001A; with two bytes the Error line is missing.
void result_lines(std::string& f, uint8_t command, const Field& v) {
  put(f, "QMI Command=0x%02hhX\n", command);
  uint16_t result = 0, error = 0;
  if (!v.u16(0, result)) return;
  put(f, "Result=%d\n", result);
  if (!v.u16(2, error)) return;
  put(f, "Error=0x%04hX\n", error);
}

// ---- cell location (0x0043)

void geran(std::string& f, const Field& v) {
  // Written before the first read, so an empty TLV still leaves its heading.
  put(f, "GERAN Info\n");
  uint32_t cell = 0;
  uint16_t lac = 0, arfcn = 0;
  if (!v.u32(0, cell)) return;
  put(f, "CellID(HEX)=0x%08X\n", cell);
  // The cast makes ids with the top bit set print as negative numbers: 0xFFFFFFFF gives -1.
  put(f, "CellID(DIGIT)=%d\n", static_cast<int>(cell));
  // Bytes 4 to 6 lie between the cell id and this field and are not reported.
  if (!v.u16(7, lac)) return;
  put(f, "LAC(HEX)=0x%04hX\n", lac);
  put(f, "LAC(DIGIT)=%d\n", lac);
  if (!v.u16(9, arfcn)) return;
  put(f, "ARFCN=%d\n", arfcn);
  put(f, "RxLevel=%d\n", 0);
}

// The fixed part is 16 bytes with the entry count in the last one; the cell id is 16 bits wide
// here, and bytes 2 to 4 are passed over.
void umts(std::string& f, const Field& v) {
  put(f, "UMTS Info\n");
  uint16_t cell = 0, lac = 0, arfcn = 0, psc = 0;
  int16_t rscp = 0, ecio = 0;
  uint8_t n = 0;
  if (!v.u16(0, cell)) return;
  put(f, "CellID(HEX)=0x%04hX\n", cell);
  put(f, "CellID(DIGIT)=%d\n", cell);
  if (!v.u16(5, lac)) return;
  put(f, "LAC(HEX)=0x%04hX\n", lac);
  put(f, "LAC(DIGIT)=%d\n", lac);
  if (!v.u16(7, arfcn)) return;
  put(f, "ARFCN=%d\n", arfcn);
  if (!v.u16(9, psc)) return;
  put(f, "PSC=%d\n", psc);
  if (!v.i16(11, rscp)) return;
  put(f, "RSCP=%d\n", rscp);
  if (!v.i16(13, ecio)) return;
  put(f, "ECIO=%d\n", ecio);
  if (!v.u8(15, n)) return;
  put(f, "SignalSet=%d\n", n);
  put(f, "ARFCN,PSC,RSCP,ECIO\n");
  for (size_t i = 0; i < n; ++i) {
    // Entry 0 starts at 16 and entry 1 at 24. A count larger than the data makes sub return a
    // short or empty Field, so the reads below fail and end the list.
    Field e = v.sub(16 + 8 * i, 8);
    uint16_t a = 0, p = 0;
    int16_t r = 0, c = 0;
    // All four reads come before the line is written, so half an entry never prints.
    if (!e.u16(0, a) || !e.u16(2, p) || !e.i16(4, r) || !e.i16(6, c)) return;
    put(f, "%d,%d,%d,%d\n", a, p, r, c);
  }
}

// Bytes 1 to 3 and 14 to 17 are passed over. The count is at 18 and the 10-byte entries follow, at
// 19, 29 and so on.
void lte(std::string& f, const Field& v) {
  put(f, "LTE Info\n");
  uint8_t idle = 0, n = 0;
  uint16_t tac = 0, arfcn = 0, serving = 0;
  uint32_t global = 0;
  if (!v.u8(0, idle)) return;
  put(f, "Idle=%d\n", idle);
  if (!v.u16(4, tac)) return;
  put(f, "TAC(HEX)=%04hX\n", tac);
  put(f, "TAC(DIGIT)=%d\n", tac);
  if (!v.u32(6, global)) return;
  put(f, "GlobalCellID(HEX)=0x%08X\n", global);
  put(f, "GlobalCellID(DIGIT)=%d\n", static_cast<int>(global));
  if (!v.u16(10, arfcn)) return;
  put(f, "ARFCN=%d\n", arfcn);
  if (!v.u16(12, serving)) return;
  // A 16-bit value padded to eight digits: 214 prints as 0x000000D6.
  put(f, "ServingCellID(HEX)=0x%08X\n", serving);
  put(f, "ServingCellID(DIGIT)=%d\n", serving);
  if (!v.u8(18, n)) return;
  put(f, "SignalInfoSet=%d\n", n);
  put(f, "PCI,RSRQ,RSRP,RSSI\n");
  for (size_t i = 0; i < n; ++i) {
    // Each entry also carries a fifth field (its reselection level), not reported.
    Field e = v.sub(19 + 10 * i, 10);
    uint16_t pci = 0;
    int16_t rsrq = 0, rsrp = 0, rssi = 0, srxlev = 0;
    // Reading srxlev makes the whole 10 bytes a condition: a last entry cut to 8 bytes is dropped
    // although its four printed values are there.
    if (!e.u16(0, pci) || !e.i16(2, rsrq) || !e.i16(4, rsrp) || !e.i16(6, rssi) || !e.i16(8, srxlev)) return;
    put(f, "%d,%d,%d,%d\n", pci, rsrq, rsrp, rssi);
  }
}

void cell_location(const Tlv& t, ReportText& r) {
  const Field& v = t.value;
  switch (t.type) {
    case 0x02:
      result_lines(r.file, 0x43, v);
      return;
    case 0x10:
      geran(r.file, v);
      return;
    case 0x11:
      umts(r.file, v);
      return;
    case 0x13:
      lte(r.file, v);
      return;
    case 0x2C: {
      int32_t rrc = 0;
      if (v.i32(0, rrc)) put(r.file, "RRC_State=%d\n", rrc);
      return;
    }
    default:
      // These types are passed over silently. 0x13 lies in the gap because it has its own case;
      // anything else, such as 0x2D, is named on standard output.
      if (t.type == 0x12 || (t.type >= 0x14 && t.type <= 0x2B)) return;
      unsupported(r, t.type);
  }
}

// ---- serving system (0x0024)

// Text the modem sends goes into a file of name=value lines: a control byte there would start a line of
// its own (or end the text early for its readers), so it is written as '?'.
void text_bytes(std::string& f, const Field& v) {
  for (size_t i = 0; i < v.size(); ++i) {
    uint8_t c = v.data()[i];
    // Bytes from 0x80 up pass unchanged, so UTF-8 names survive.
    f += (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
  }
}

// The working variables stand ahead of the switch because C++ does not let a case label jump past
// an initialised local variable.
void serving_system(const Tlv& t, ReportText& r) {
  std::string& f = r.file;
  const Field& v = t.value;
  uint8_t a = 0, b = 0, n = 0;
  uint16_t x = 0, y = 0;
  int8_t s = 0;
  uint32_t w = 0;
  switch (t.type) {
    case 0x01: {
      static constexpr const char* kNames[4] = {"RegisterStatus", "CS_Attach", "PS_Attach",
                                                "SelectedNetwork"};
      // The names are in byte order: index i is both the name and the offset.
      for (size_t i = 0; i < 4; ++i) {
        if (!v.u8(i, a)) return;
        put(f, "%s=%d\n", kNames[i], a);
      }
      if (!v.u8(4, n)) return;
      put(f, "RadioInUse=%d\n", n);
      // Counting from 1 gives the number in the name and, added to 4, the offset: Radio1 is byte
      // 5.
      for (size_t i = 1; i <= n; ++i) {
        if (!v.u8(4 + i, a)) return;
        put(f, "Radio%d=%d\n", static_cast<int>(i), a);
      }
      return;
    }
    case 0x02:
      result_lines(f, 0x24, v);
      return;
    case 0x10:
      if (v.u8(0, a)) put(f, "RoamingIndicator=%d\n", a);
      return;
    case 0x11:
      if (!v.u8(0, n)) return;
      put(f, "DataCapabilityListLen=%d\n", n);
      for (size_t i = 1; i <= n; ++i) {
        if (!v.u8(i, a)) return;
        put(f, "DataCapability%d=%d\n", static_cast<int>(i), a);
      }
      return;
    case 0x12:
      if (!v.u16(0, x)) return;
      put(f, "MCC=%d\n", x);
      if (!v.u16(2, y)) return;
      put(f, "MNC=%d\n", y);
      // An empty name writes no line at all.
      if (!v.u8(4, n) || n == 0) return;
      put(f, "NetworkDescription=");
      // sub cuts the claimed length to what is there: 8 claimed with 5 present writes those 5.
      text_bytes(f, v.sub(5, n));
      f += '\n';
      return;
    case 0x1A:
      if (v.i8(0, s)) put(f, "TimeZoneOffset=%d\n", s);
      return;
    case 0x1B:
      if (v.i8(0, s)) put(f, "DayLightSavingOffset=%d\n", s);
      return;
    case 0x1C:
      if (!v.u16(0, x)) return;
      put(f, "LAC(HEX)=%04hX\n", x);
      put(f, "LAC(DIGIT)=%d\n", x);
      return;
    case 0x1D:
      if (!v.u32(0, w)) return;
      // Keeps the low 16 bits: 0x00ABCDEF is reported as CDEF and 52719.
      x = static_cast<uint16_t>(w & 0xFFFF);
      put(f, "CellID(HEX)=%04hX\n", x);
      put(f, "CellID(DIGIT)=%d\n", x);
      return;
    case 0x21:
      if (!v.u8(0, a)) return;
      put(f, "ServiceStatus=%d\n", a);
      if (!v.u8(1, b)) return;
      put(f, "ServiceCapability=%d\n", b);
      return;
    case 0x24:
      if (!v.u16(0, x)) return;
      put(f, "TAC(HEX)=%04hX\n", x);
      put(f, "TAC(DIGIT)=%d\n", x);
      return;
    case 0x26:
      if (v.u16(0, x)) put(f, "PSC=%d\n", x);
      return;
    case 0x27:
      // The three values share one line, so a TLV without the flag byte writes nothing.
      if (!v.u16(0, x) || !v.u16(2, y) || !v.u8(4, a)) return;
      // The flag sets the width of the second number: 310 and 26 give 310026 with it and 31026
      // without.
      if (a != 0)
        put(f, "PLMN=%03d%03d\n", x, y);
      else
        put(f, "PLMN=%03d%02d\n", x, y);
      return;
    default:
      // What remains passes silently: 0x13 to 0x18, 0x1E to 0x20, 0x22, 0x23, 0x25, 0x28 and 0x29.
      if (t.type == 0x00 || (t.type >= 0x03 && t.type <= 0x0F) || t.type == 0x19 || t.type >= 0x2A)
        unsupported(r, t.type);
  }
}

// ---- LTE carrier aggregation (0x00AC)

void lte_ca(const Tlv& t, ReportText& r) {
  std::string& f = r.file;
  const Field& v = t.value;
  uint16_t pci = 0, freq = 0, band = 0;
  int32_t bw = 0, state = 0;
  uint8_t n = 0, idx = 0;
  switch (t.type) {
    case 0x02:
      result_lines(f, 0xAC, v);
      return;
    case 0x10:
      if (!v.u16(0, pci)) return;
      put(f, "ScellPCI=%d\n", pci);
      if (!v.u16(2, freq)) return;
      put(f, "ScellFreq=%d\n", freq);
      // The state follows the frequency directly here, while in 0x12 the bandwidth has offset 4
      // and the state comes at 10.
      if (!v.i32(4, state)) return;
      put(f, "ScellState=%d\n", state);
      return;
    case 0x11:
      if (v.i32(0, bw)) put(f, "ScellDLBandwidth=%d\n", bw);
      return;
    case 0x12:
      if (!v.u16(0, pci)) return;
      put(f, "ScellPCI=%d\n", pci);
      if (!v.u16(2, freq)) return;
      put(f, "ScellFreq=%d\n", freq);
      if (!v.i32(4, bw)) return;
      put(f, "ScellDLBandwidth=%d\n", bw);
      if (!v.u16(8, band)) return;
      put(f, "ScellBand=%d\n", band);
      if (!v.i32(10, state)) return;
      put(f, "ScellState=%d\n", state);
      return;
    case 0x13:
      if (!v.u16(0, pci)) return;
      put(f, "PcellPCI=%d\n", pci);
      if (!v.u16(2, freq)) return;
      put(f, "PcellFreq=%d\n", freq);
      if (!v.i32(4, bw)) return;
      put(f, "PcellDLBandwidth=%d\n", bw);
      if (!v.u16(8, band)) return;
      put(f, "PcellBand=%d\n", band);
      return;
    case 0x14:
      if (v.u8(0, idx)) put(f, "ScellIdx=%d\n", idx);
      return;
    case 0x15:
      if (!v.u8(0, n)) return;
      put(f, "ScellInfoList=%d\n", n);
      put(f, "PCI,Freq,DL_Bandwidth,band,Scell_state,Scell_idx\n");
      for (size_t i = 0; i < n; ++i) {
        // An entry is 2 + 2 + 4 + 2 + 4 + 1 = 15 bytes, so the second one starts at 16.
        Field e = v.sub(1 + 15 * i, 15);
        if (!e.u16(0, pci) || !e.u16(2, freq) || !e.i32(4, bw) || !e.u16(8, band) || !e.i32(10, state) ||
            !e.u8(14, idx))
          return;
        put(f, "%d,%d,%d,%d,%d,%d\n", pci, freq, bw, band, state, idx);
      }
      return;
    default:
      // This query has no silent types.
      unsupported(r, t.type);
  }
}

}  // namespace

// Appends to `r` without clearing it, so several areas can share one. `tlvs` is a view: its bytes
// must stay alive during the call.
void report_tlvs(Query q, Field tlvs, ReportText& r) {
  TlvWalk walk{tlvs};
  for (Tlv t; walk.next(t);) {
    switch (q) {
      case Query::cell_location:
        cell_location(t, r);
        break;
      case Query::serving_system:
        serving_system(t, r);
        break;
      case Query::lte_ca_info:
        lte_ca(t, r);
        break;
    }
  }
}

std::string dump_tlvs(Field tlvs) {
  std::string s;
  TlvWalk walk{tlvs};
  for (Tlv t; walk.next(t);) {
    put(s, "TLV type = 0x%02hhX\n", t.type);
    // The claimed length, which can exceed the number of bytes shown below when the area ends
    // early.
    put(s, "TLV Length = %d\n", t.length);
    if (t.length == 0) continue;
    s += "TLV Content = ";
    for (size_t i = 0; i < t.value.size(); ++i) put(s, "%02hhX ", t.value.data()[i]);
    s += '\n';
  }
  return s;
}

std::string dump_bytes(const uint8_t* p, size_t n) {
  std::string s = "=====  Dump QMI String =====";
  for (size_t i = 0; i < n; ++i) {
    // The break comes before each 16th byte, byte 0 included, which also ends the heading. A
    // 17-byte request takes two lines.
    if (i % 16 == 0) s += '\n';
    put(s, "%02hhX ", p[i]);
  }
  s += '\n';
  return s;
}

}  // namespace nasprobe
