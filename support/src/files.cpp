/*
 * Reads small files whole or by their first line, publishes documents by renaming a finished
 * temporary over the target, and works out directories by name. Open descriptors sit in Fd, so an
 * early return closes them. program_dir, when it succeeds, gives an absolute directory with links
 * resolved, which is what existing_dir_from needs as its starting point.
 */
#include "support/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "support/handles.h"

namespace support {

bool read_small_file(const char* path, std::string& out, std::size_t max) {
  out.clear();
  Fd fd(::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd.ok()) return false;
  char buf[4096];
  while (out.size() < max) {
    std::size_t want = std::min(sizeof buf, max - out.size());
    ssize_t n = ::read(fd.get(), buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Drops what was already read, so a failed call never hands over a partial value.
      out.clear();
      return false;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

bool read_first_line(const char* path, std::string& out, std::size_t max) {
  if (!read_small_file(path, out, max)) return false;
  std::size_t nl = out.find('\n');
  if (nl != std::string::npos) out.resize(nl);
  if (!out.empty() && out.back() == '\r') out.pop_back();
  return true;
}

bool replace_file(const char* path, std::string_view data, mode_t mode) {
  std::string tmp = std::string(path) + ".tmpXXXXXX";
  int raw = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (raw < 0) return false;
  Fd fd(raw);
  // mkostemp creates the file with mode 0600; fchmod then sets the asked mode exactly, without the
  // umask taking bits away.
  bool ok = ::fchmod(fd.get(), mode) == 0;
  std::size_t done = 0;
  while (ok && done < data.size()) {
    ssize_t n = ::write(fd.get(), data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // A full file system can report itself only at close; the rename must not publish a cut document.
  if (fd.close() != 0) ok = false;
  if (ok && ::rename(tmp.c_str(), path) != 0) ok = false;
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

std::string program_dir() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  // readlink cuts silently and adds no terminator, so a result that fills buf may be incomplete
  // and is refused.
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf || buf[0] != '/') return {};
  std::string path(buf, static_cast<std::size_t>(n));
  path.resize(path.rfind('/'));
  // A program directly in the root, such as /prog, leaves an empty path here.
  return path.empty() ? "/" : path;
}

std::string existing_dir_from(std::string_view from, std::string_view relative) {
  if (relative.empty() || (relative[0] != '/' && (from.empty() || from[0] != '/'))) return {};
  std::string out = relative[0] == '/' ? "" : std::string(from);
  while (!out.empty() && out.back() == '/') out.pop_back();
  // From /usr/sbin, ../lib/cellrouter goes to /usr, /usr/lib, then /usr/lib/cellrouter. An empty
  // out stands for the root, where a further ".." changes nothing.
  while (!relative.empty()) {
    std::size_t slash = relative.find('/');
    std::string_view step = relative.substr(0, slash);
    relative.remove_prefix(slash == std::string_view::npos ? relative.size() : slash + 1);
    if (step.empty() || step == ".") continue;
    if (step == "..") {
      std::size_t up = out.rfind('/');
      out.resize(up == std::string::npos ? 0 : up);
    } else {
      out += '/';
      out += step;
    }
  }
  if (out.empty()) out.push_back('/');
  struct stat st {};
  if (::stat(out.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  return out;
}

}  // namespace support
