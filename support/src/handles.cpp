#include "support/handles.h"

#include <fcntl.h>

namespace support {

bool Pipe::open(int extra_flags) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | extra_flags) != 0) {
    read.reset();
    write.reset();
    return false;
  }
  read.reset(fds[0]);
  write.reset(fds[1]);
  return true;
}

}  // namespace support
