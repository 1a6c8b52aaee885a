/* A plain C11 caller of the runner, as the services' C sources call it. */
#include "cmdrunner.h"

int c_caller_write(const char *path, int value, int *call_line) {
  *call_line = __LINE__ + 1;
  return _exec_cmd(11L, "ccaller", __func__, __LINE__, "printf '%%d' %d > %s", value, path);
}
