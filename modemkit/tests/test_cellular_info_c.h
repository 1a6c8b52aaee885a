/* What the C side of the record layout test hands to the C++ side. */
#ifndef TEST_CELLULAR_INFO_C_H
#define TEST_CELLULAR_INFO_C_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct c_field {
  const char *name;
  size_t offset;
  size_t size;
};

extern const struct c_field c_fields[];
extern const size_t c_field_count;
extern const size_t c_record_size;

#ifdef __cplusplus
}
#endif

#endif
