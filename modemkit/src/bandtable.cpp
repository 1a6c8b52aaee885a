// Band name tables. Every column is data: either named bits (GSM, CDMA band classes) or bands with their
// frequency, from which the display name is formed ("Band1 (2100MHz)", "n78 (3500MHz)").
#include <cstdio>
#include <cstring>

#include "modemkit/bandtable.h"
#include "modemkit/cellular_info.h"

namespace {

struct NamedBit {
  int bit;
  const char* name;
};

struct BandFreq {
  int band;
  int mhz;
};

enum class Form { named, band_word, nr_band };  // "Band1 (..)" or "n1 (..)"

struct Column {
  Form form;
  int first_band;  // band number of bit 0 (banded columns)
  const NamedBit* named;
  const BandFreq* bands;
  int count;
  // Bits from this one on are left as the record holds them; below it every bit is written, an empty
  // text where the bit has no name. Named columns write only their named bits.
  int written_bits;
};

constexpr NamedBit kGsm[] = {
    {0, "T-GSM-380 (380MHz)"},  {1, "T-GSM-410 (410MHz)"},  {2, "GSM-450 (450MHz)"},
    {3, "GSM-480 (480MHz)"},    {4, "GSM-710 (710MHz)"},    {5, "GSM-750 (750MHz)"},
    {6, "T-GSM-810 (810MHz)"},  {7, "GSM-850 (850MHz)"},    {8, "P-GSM-900 (900MHz)"},
    {9, "E-GSM-900 (900MHz)"},  {10, "R-GSM-900 (900MHz)"}, {12, "DCS-1800 (1800MHz)"},
    {13, "PCS-1900 (1900MHz)"},
};

constexpr NamedBit kCdma[] = {
    {0, "Band A lower (1900MHz)"}, {1, "Band A upper (2000MHz)"}, {2, "Band B lower (1900MHz)"},
    {3, "Band B upper (1900MHz)"}, {4, "Band C (1900MHz)"},       {5, "Band D (2600MHz)"},
    {6, "Band E (2300MHz)"},       {7, "Band F (1900MHz)"},       {8, "CDMA EVDO (800MHz)"},
    {9, "CDMA 1x (800MHz)"},
};

constexpr BandFreq kWcdma[] = {
    {1, 2100}, {2, 1900}, {3, 1800},  {4, 1700},  {5, 850},   {6, 800},  {7, 2600},
    {8, 900},  {9, 1700}, {10, 1700}, {11, 1500}, {12, 700},  {13, 700}, {14, 700},
    {19, 800}, {20, 800}, {21, 1500}, {22, 3500}, {25, 1900}, {26, 850}, {32, 1500},
};

constexpr BandFreq kLte1to32[] = {
    {1, 2100}, {2, 1900},  {3, 1800},  {4, 1700},  {5, 850},   {6, 850},   {7, 2600},  {8, 900},
    {9, 1800}, {10, 1700}, {11, 1500}, {12, 700},  {13, 700},  {14, 700},  {17, 700},  {18, 850},
    {19, 850}, {20, 800},  {21, 1500}, {22, 3500}, {23, 2000}, {24, 1600}, {25, 1900}, {26, 850},
    {27, 800}, {28, 700},  {29, 700},  {30, 2300}, {31, 450},  {32, 1500},
};

constexpr BandFreq kLte65to96[] = {
    {65, 2100}, {66, 2100}, {67, 700}, {68, 700},  {69, 2500}, {70, 2000},
    {71, 600},  {72, 450},  {73, 450}, {74, 1500}, {75, 1500}, {76, 1500},
};

constexpr BandFreq kLte33to64[] = {
    {33, 2100}, {34, 2100}, {35, 1900}, {36, 1900}, {37, 1900}, {38, 2600}, {39, 1900}, {40, 2300},
    {41, 2500}, {42, 3500}, {43, 3700}, {44, 700},  {45, 1500}, {46, 5200}, {47, 5800}, {48, 3600},
};

constexpr BandFreq kNr1to32[] = {
    {1, 2100}, {2, 1900}, {3, 1800}, {5, 850},   {7, 2600}, {8, 900},  {12, 700}, {13, 700},
    {14, 700}, {18, 800}, {20, 800}, {25, 1900}, {26, 850}, {28, 700}, {29, 700}, {30, 2300},
};

constexpr BandFreq kNr33to64[] = {
    {34, 2000}, {38, 2600}, {39, 1900}, {40, 2300}, {41, 2600},
    {48, 3600}, {50, 1500}, {51, 1500}, {53, 2500},
};

constexpr BandFreq kNr65to96[] = {
    {65, 2100}, {66, 2100}, {70, 2000}, {71, 600},  {74, 1500}, {75, 1500}, {76, 1500}, {77, 3700},
    {78, 3500}, {79, 4700}, {80, 1800}, {81, 900},  {82, 800},  {83, 700},  {84, 2100}, {86, 1700},
    {89, 850},  {90, 2600}, {91, 1500}, {92, 1500}, {93, 1500}, {94, 1500}, {95, 2000},
};

template <typename T, int N>
constexpr int count_of(const T (&)[N]) {
  return N;
}

// Columns 1 to 9 in the order they are built.
constexpr Column kColumns[CELLULAR_BAND_COLUMNS] = {
    {Form::named, 0, kGsm, nullptr, count_of(kGsm), 0},
    {Form::band_word, 1, nullptr, kWcdma, count_of(kWcdma), 32},
    {Form::named, 0, kCdma, nullptr, count_of(kCdma), 0},
    {Form::band_word, 1, nullptr, kLte1to32, count_of(kLte1to32), 32},
    {Form::band_word, 65, nullptr, kLte65to96, count_of(kLte65to96), 32},
    {Form::band_word, 33, nullptr, kLte33to64, count_of(kLte33to64), 16},
    {Form::nr_band, 1, nullptr, kNr1to32, count_of(kNr1to32), 32},
    {Form::nr_band, 33, nullptr, kNr33to64, count_of(kNr33to64), 32},
    {Form::nr_band, 65, nullptr, kNr65to96, count_of(kNr65to96), 32},
};

void write_slot(char (&slot)[CELLULAR_BAND_NAME_SIZE], const char* text) {
  std::memset(slot, 0, sizeof slot);
  std::snprintf(slot, sizeof slot, "%s", text);
}

const char* band_name(const Column& col, int bit, char (&buf)[CELLULAR_BAND_NAME_SIZE]) {
  const int band = col.first_band + bit;
  for (int i = 0; i < col.count; ++i) {
    if (col.bands[i].band != band) continue;
    std::snprintf(buf, sizeof buf, col.form == Form::nr_band ? "n%d (%dMHz)" : "Band%d (%dMHz)", band,
                  col.bands[i].mhz);
    return buf;
  }
  return "";
}

void build_column(const Column& col, char (&slots)[CELLULAR_BAND_ROWS][CELLULAR_BAND_NAME_SIZE]) {
  if (col.form == Form::named) {
    // Named columns: bits in ascending order, unnamed bits keep what the record held.
    for (int bit = 0; bit < CELLULAR_BAND_ROWS; ++bit)
      for (int i = 0; i < col.count; ++i)
        if (col.named[i].bit == bit) write_slot(slots[bit], col.named[i].name);
    return;
  }
  char buf[CELLULAR_BAND_NAME_SIZE];
  for (int bit = 0; bit < col.written_bits; ++bit) write_slot(slots[bit], band_name(col, bit, buf));
}

}  // namespace

extern "C" {

MODEMKIT_API int set_band_table(cellular_info_t* record) {
  if (record == nullptr || record->band_table_ready != 0) return 0;
  for (int c = 0; c < CELLULAR_BAND_COLUMNS; ++c) build_column(kColumns[c], record->band_table[c]);
  // Last, so a reader that sees the flag sees the whole table.
  record->band_table_ready = 1;
  return 1;
}

MODEMKIT_API uint64_t band_pow(int base, int exponent) {
  (void)base;
  if (exponent <= 0) return 1;
  if (exponent >= 64) return 0;
  return uint64_t{1} << exponent;
}

}  // extern "C"
