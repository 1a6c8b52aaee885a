// Access technologies as the record's service_type holds them: the <AcT> numbers of the operator query
// (AT+COPS?) that the poll tells apart. The GSM and WCDMA variants (EDGE, HSDPA, HSUPA, HSPA) are kept as
// their base technology; the others as the module names them.
#pragma once

#include <stdint.h>

namespace plugin::access_tech {

inline constexpr uint32_t gsm = 0;
inline constexpr uint32_t wcdma = 2;
inline constexpr uint32_t edge = 3;
inline constexpr uint32_t hsdpa = 4;
inline constexpr uint32_t hsupa = 5;
inline constexpr uint32_t hspa = 6;
inline constexpr uint32_t lte = 7;
inline constexpr uint32_t lte_cat_m1 = 8;
inline constexpr uint32_t lte_cat_nb1 = 9;
inline constexpr uint32_t nr = 12;      // NG-RAN
inline constexpr uint32_t lte_nr = 13;  // E-UTRA-NR dual connectivity

}  // namespace plugin::access_tech
