/*
 * Wraps raw POSIX calls on descriptors, files and directories so that failures come back as return
 * values, not exceptions. Descriptors opened here are held in an Fd, while those passed in as
 * plain ints stay open and belong to the caller. Callers build their message with errno_text right
 * after a failure, before another call can change errno.
 */
#include "sysutil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <cstring>

namespace routerbox::detail {

void close_from(int lowest) {
  if (::close_range(static_cast<unsigned>(lowest), ~0U, 0) == 0) return;
  // Without close_range, a limit of -1 (none known) or a huge one is cut to 65536 to keep the loop
  // short.
  long max = ::sysconf(_SC_OPEN_MAX);
  if (max < 0 || max > 65536) max = 65536;
  for (int fd = lowest; fd < max; ++fd) ::close(fd);
}

std::string errno_text(std::string_view what) {
  std::string s(what);
  s += ": ";
  s += std::strerror(errno);
  return s;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Keeps only the unwritten tail: if 4 of 10 bytes went out, the next write starts at byte 4.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool write_file(const std::string& path, std::string_view data, unsigned mode) {
  ::unlink(path.c_str());  // replaces links too (the box replaces host tools by its own)
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (!fd.ok()) return false;
  if (!write_all(fd.get(), data)) return false;
  return ::fchmod(fd.get(), mode) == 0;  // not cut by the umask
}

bool write_file_in_place(const std::string& path, std::string_view data) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
  if (!fd.ok()) return false;
  // No loop here: a second write to a /proc file could be taken as a new value.
  ssize_t n = ::write(fd.get(), data.data(), data.size());
  return n == static_cast<ssize_t>(data.size());
}

std::string read_to_end(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return out;
    out.append(buf, static_cast<size_t>(n));
  }
}

bool read_file(const std::string& path, std::string& out) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.ok()) return false;
  // A failed open leaves `out` as it was; a later read error leaves the part read so far.
  out.clear();
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    out.append(buf, static_cast<size_t>(n));
  }
}

bool make_dirs(const std::string& path, unsigned mode) {
  if (path.empty()) return true;
  std::string cur;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    // For "/run/netns" the prefixes are "" (skipped), "/run" and "/run/netns".
    cur = path.substr(0, next);
    if (!cur.empty() && ::mkdir(cur.c_str(), mode) != 0 && errno != EEXIST) return false;
    pos = next + 1;
  }
  // EEXIST also covers a plain file of that name, so the final path is checked to be a directory.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool path_within(std::string_view path, std::string_view dir) {
  if (path.size() < dir.size() || path.compare(0, dir.size(), dir) != 0) return false;
  // The slash test keeps "/run/netns2" from counting as below "/run/netns".
  return path.size() == dir.size() || path[dir.size()] == '/';
}

}  // namespace routerbox::detail
