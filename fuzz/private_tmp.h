// For harnesses of readers whose file or pipe path is fixed under /tmp: the fuzzing process gets a /tmp
// of its own (a fresh tmpfs in a private mount namespace, as the user's root in a user namespace when
// not root already), so nothing a harness writes there reaches the machine's /tmp or another process.
// Aborts when that cannot be had: the harness must not run against the real /tmp.
#ifndef CELLROUTER_FUZZ_PRIVATE_TMP_H
#define CELLROUTER_FUZZ_PRIVATE_TMP_H

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace fuzzsupport {

inline bool write_proc(const char *path, const std::string &text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

inline void private_tmp() {
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  bool ok = uid == 0 && ::unshare(CLONE_NEWNS) == 0;
  if (!ok && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
    ok = write_proc("/proc/self/setgroups", "deny") &&
         write_proc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
         write_proc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
  }
  ok = ok && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
       ::mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777,size=64m") == 0;
  if (!ok) {
    std::fprintf(stderr, "fuzz harness: cannot have a private /tmp (%s); not running against the real one\n",
                 std::strerror(errno));
    std::abort();
  }
}

}  // namespace fuzzsupport

#endif
