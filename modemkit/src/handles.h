// Owned descriptors and streams for the cellular library's modules, and the thread id the command
// runner's trace wants. One copy for every module, so a fix to how a handle closes reaches them all.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>
#include <cstdio>

namespace modemkit {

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
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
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
  explicit File(FILE* f) : f_(f) {}
  ~File() {
    if (f_ != nullptr) std::fclose(f_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  FILE* get() const { return f_; }
  explicit operator bool() const { return f_ != nullptr; }
  // Closes now; false when buffered data could not be written.
  bool close() {
    FILE* f = f_;
    f_ = nullptr;
    return f == nullptr || std::fclose(f) == 0;
  }

 private:
  FILE* f_;
};

}  // namespace modemkit
