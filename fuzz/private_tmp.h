// For harnesses of readers whose file or pipe path is fixed under /tmp: the fuzzing process gets a /tmp
// of its own (a fresh tmpfs in a private mount namespace, as the user's root in a user namespace when
// not root already), so nothing a harness writes there reaches the machine's /tmp or another process.
// What the fuzzer itself needs from under /tmp (a checkout or build there, its corpora, TMPDIR) is bound
// back whole at its own name. Aborts when that cannot be had: the harness must not run against the real
// /tmp, nor lose sight of its own files.
#ifndef CELLROUTER_FUZZ_PRIVATE_TMP_H
#define CELLROUTER_FUZZ_PRIVATE_TMP_H

#include <fcntl.h>
#include <link.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <sys/stat.h>
#include <cstdio>
#include <cstdlib>

#include <algorithm>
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

// The program's own file and every shared library it has loaded, by path.
inline std::vector<std::string> loaded_objects() {
  std::vector<std::string> out;
  char exe[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) out.emplace_back(exe, static_cast<std::size_t>(n));
  ::dl_iterate_phdr(
      [](dl_phdr_info *info, std::size_t, void *data) {
        if (info->dlpi_name != nullptr && info->dlpi_name[0] == '/')
          static_cast<std::vector<std::string> *>(data)->emplace_back(info->dlpi_name);
        return 0;
      },
      &out);
  return out;
}

// The text of a small file (a list of paths), or "" when it cannot be read.
inline std::string read_small_file(const char *path) {
  std::string text;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buf[4096];
  for (ssize_t n; text.size() < (1u << 20) && (n = ::read(fd, buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return text;
}

// The first name under /tmp of a resolved path ("/tmp/fz" of "/tmp/fz/build/fuzz/bin/x"), or "" when the
// path is not under /tmp.
inline std::string top_under_tmp(const char *path) {
  char real[PATH_MAX];
  if (path == nullptr || *path == '\0' || ::realpath(path, real) == nullptr) return "";
  const std::string r = real;
  if (r.size() <= 5 || r.compare(0, 5, "/tmp/") != 0) return "";
  return r.substr(0, r.find('/', 5));
}

// What this process and the ones it starts need from under /tmp, each as its first name there, so that
// a source or build tree under /tmp stays reachable whole once /tmp is private: the paths among the
// command line's words (corpus directories, inputs, libFuzzer's -artifact_prefix=, the paths listed
// by -seed_inputs= and the like), TMPDIR (libFuzzer's -fork keeps its scratch files, the jobs' seed
// lists and the workers' corpora there), the working directory, the program itself (-fork and merges
// start it again by name) and the shared libraries it has loaded (the build's, found by their run path
// when the program is started again, and read by the sanitizers' symbolizer for a report).
inline std::vector<std::string> tops_under_tmp(int argc, char **argv) {
  std::vector<std::string> out;
  const auto add = [&out](const char *path) {
    std::string top = top_under_tmp(path);
    if (top.empty()) return;
    for (const std::string &have : out)
      if (have == top) return;
    out.push_back(std::move(top));
  };
  // A word may be a list (-seed_inputs=a,b or =@file, the file holding such a list: -fork gives each
  // worker its seeds so, from directories not on the worker's command line).
  const auto add_list = [&add](const std::string &list) {
    for (std::size_t at = 0; at <= list.size();) {
      const std::size_t comma = std::min(list.find(',', at), list.size());
      add(list.substr(at, comma - at).c_str());
      at = comma + 1;
    }
  };
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    const std::size_t eq = a.find('=');
    if (!a.empty() && a[0] == '-' && eq != std::string::npos) a = a.substr(eq + 1);
    if (!a.empty() && a[0] == '@') {
      a = a.substr(1);
      add(a.c_str());
      add_list(read_small_file(a.c_str()));
    } else {
      add(a.c_str());
      add_list(a);
    }
  }
  add(std::getenv("TMPDIR"));
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd) != nullptr) add(cwd);
  for (const std::string &object : loaded_objects()) add(object.c_str());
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
  for (const std::string &p : tops_under_tmp(argc, argv)) {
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
  // A program or library it can no longer see by name could not be started again for -fork's workers
  // or a merge, nor symbolized in a report: refuse at once rather than fail later without saying why.
  for (const std::string &object : loaded_objects()) {
    if (::access(object.c_str(), R_OK) == 0) continue;
    std::fprintf(stderr, "fuzz harness: %s cannot be reached under the private /tmp (%s)\n", object.c_str(),
                 std::strerror(errno));
    std::abort();
  }
}

}  // namespace fuzzsupport

#endif
