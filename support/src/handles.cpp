/*
 * Opens close-on-exec pipes into a pair of Fd and writes whole buffers to a descriptor.
 */
#include "support/handles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace support {

bool Pipe::open(int extra_flags) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | extra_flags) != 0) {
    read.reset();
    write.reset();
    return false;
  }
  // reset also closes an end this object held from an earlier open.
  read.reset(fds[0]);
  write.reset(fds[1]);
  return true;
}

long write_all(int fd, const void* p, std::size_t n) {
  const char* b = static_cast<const char*>(p);
  std::size_t done = 0;
  while (done < n) {
    ssize_t w = ::write(fd, b + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    // A count short of n is how the caller learns of a failure after some bytes went out.
    if (w <= 0) return done > 0 ? static_cast<long>(done) : static_cast<long>(w);
    done += static_cast<std::size_t>(w);
  }
  return static_cast<long>(done);
}

}  // namespace support
