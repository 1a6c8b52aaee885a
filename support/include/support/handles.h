// Owned descriptors, streams and pipes, and the thread id the command runner's trace names. One copy
// for every library and program of the router, so a fix to how a handle closes reaches them all.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>

namespace support {

// The calling thread's kernel id, as _exec_cmd's trace names it.
inline long tid() { return static_cast<long>(syscall(SYS_gettid)); }

// Owned file descriptor; closed when it goes out of scope.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = o.fd_;
      o.fd_ = -1;
    }
    return *this;
  }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  // Gives the descriptor away; this object no longer closes it.
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes now and reports what close said (a failed close can mean lost data on write).
  int close() {
    int r = fd_ >= 0 ? ::close(fd_) : 0;
    fd_ = -1;
    return r;
  }

 private:
  int fd_ = -1;
};

// Owned stdio stream.
class File {
 public:
  File() = default;
  explicit File(FILE* f) : f_(f) {}
  ~File() {
    if (f_ != nullptr) std::fclose(f_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& o) noexcept : f_(o.f_) { o.f_ = nullptr; }
  File& operator=(File&& o) noexcept {
    if (this != &o) {
      if (f_ != nullptr) std::fclose(f_);
      f_ = o.f_;
      o.f_ = nullptr;
    }
    return *this;
  }
  FILE* get() const { return f_; }
  explicit operator bool() const { return f_ != nullptr; }
  // Closes now; false when buffered data could not be written.
  bool close() {
    FILE* f = f_;
    f_ = nullptr;
    return f == nullptr || std::fclose(f) == 0;
  }

 private:
  FILE* f_ = nullptr;
};

// Owned pipe: read end and write end, both close-on-exec.
struct Pipe {
  Fd read;
  Fd write;
  // False (both ends left closed) when the kernel refuses the pipe.
  bool open(int extra_flags = 0);
};

// Writes all `n` bytes, going on after a short write or an interruption. The bytes written when a write
// fails after some went out; else the failing write's result (0 or negative).
long write_all(int fd, const void* p, std::size_t n);

}  // namespace support
