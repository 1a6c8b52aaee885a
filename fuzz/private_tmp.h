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

#include <sys/stat.h>
#include <cstdio>
#include <cstdlib>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace fuzzsupport {

inline bool write_proc(const char *path, const std::string &text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

// The paths among the command line's words (corpus directories, inputs, libFuzzer's -artifact_prefix=
// and the like) that lie under /tmp: a source or build tree there must stay reachable once /tmp is private.
inline std::vector<std::string> paths_under_tmp(int argc, char **argv) {
  std::vector<std::string> out;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    const std::size_t eq = a.find('=');
    if (!a.empty() && a[0] == '-' && eq != std::string::npos) a = a.substr(eq + 1);
    char real[PATH_MAX];
    if (::realpath(a.c_str(), real) == nullptr) continue;
    const std::string r = real;
    if (r.compare(0, 5, "/tmp/") == 0) out.push_back(r);
  }
  return out;
}

inline void private_tmp(int argc = 0, char **argv = nullptr) {
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  bool ok = uid == 0 && ::unshare(CLONE_NEWNS) == 0;
  if (!ok && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
    ok = write_proc("/proc/self/setgroups", "deny") &&
         write_proc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
         write_proc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
  }
  ok = ok && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  // Opened in the new namespace (a mount of the old one cannot be bound here) and held across the
  // mount: each path is bound back at its own name on the fresh /tmp.
  std::vector<std::pair<std::string, int>> keep;
  for (const std::string &p : paths_under_tmp(argc, argv)) {
    const int fd = ::open(p.c_str(), O_PATH | O_CLOEXEC);
    if (fd >= 0) keep.emplace_back(p, fd);
  }
  ok = ok && ::mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777,size=64m") == 0;
  for (const auto &[path, fd] : keep) {
    if (!ok) break;
    struct stat st {};
    ok = ::fstat(fd, &st) == 0;
    // The path's parents on the fresh /tmp, then the path itself as a directory or a file to bind onto.
    for (std::size_t at = path.find('/', 5); ok && at != std::string::npos; at = path.find('/', at + 1))
      ok = ::mkdir(path.substr(0, at).c_str(), 0755) == 0 || errno == EEXIST;
    if (ok && S_ISDIR(st.st_mode)) {
      ok = ::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
    } else if (ok) {
      const int f = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      ok = f >= 0 && ::close(f) == 0;
    }
    const std::string from = "/proc/self/fd/" + std::to_string(fd);
    ok = ok && ::mount(from.c_str(), path.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0;
  }
  for (const auto &kept : keep) ::close(kept.second);
  if (!ok) {
    std::fprintf(stderr, "fuzz harness: cannot have a private /tmp (%s); not running against the real one\n",
                 std::strerror(errno));
    std::abort();
  }
}

}  // namespace fuzzsupport

#endif
