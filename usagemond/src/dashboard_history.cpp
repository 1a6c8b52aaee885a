#include "dashboard_history.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string_view>

#include "cmdrunner.h"

namespace usagemond {

namespace {
std::atomic<publish_hook> g_publish_hook{nullptr};

// Descriptors of documents under way that lost a write (a full or failing file system). Such a
// document is never renamed over the last good copy: the web page would read a torn file. A plain
// array: the server thread writes one document at a time, and a thread-local object with a destructor
// would need a newer C library than the router's.
constexpr int kTornSlots = 16;
thread_local int t_torn[kTornSlots];
thread_local int t_torn_count = 0;
thread_local int t_torn_errno = 0;  // why the last of them lost its write
// True from the first document that could not be written until the next one that could: one log line
// each way per episode, not one per document and second.
std::atomic<bool> g_publish_failing{false};

void mark_torn(int fd) {
  t_torn_errno = errno;
  for (int i = 0; i < t_torn_count; ++i)
    if (t_torn[i] == fd) return;
  // More documents under way than slots cannot happen on the one server thread; the oldest mark goes.
  if (t_torn_count == kTornSlots) {
    for (int i = 1; i < kTornSlots; ++i) t_torn[i - 1] = t_torn[i];
    --t_torn_count;
  }
  t_torn[t_torn_count++] = fd;
}

// Forgets fd's mark; whether it had one.
bool take_torn(int fd) {
  for (int i = 0; i < t_torn_count; ++i) {
    if (t_torn[i] == fd) {
      t_torn[i] = t_torn[--t_torn_count];
      return true;
    }
  }
  return false;
}
}  // namespace

void set_publish_hook(publish_hook hook) { g_publish_hook.store(hook); }

int dh_printf(int fd, const char* fmt, ...) {
  if (fd < 0) {
    DH_WARN("dh_printf", "fd error(%d)!\n", fd);
    return -1;
  }
  char line[kDocLineMax + 1];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  if (n < 0 || n > kDocLineMax) return -1;
  for (int off = 0; off < n;) {
    ssize_t w = ::write(fd, line + off, static_cast<size_t>(n - off));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      mark_torn(fd);
      return -1;
    }
    off += static_cast<int>(w);
  }
  return n;
}

// `res` indexes kResName, so it must be 0 to 2. Both arguments are passed to each format; one with
// only %s ignores the instance.
doc_paths make_paths(const char* tmp_fmt, const char* final_fmt, const char* link_fmt, int res,
                     int instance) {
  doc_paths p;
  const char* r = kResName[res];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::snprintf(p.tmp, sizeof p.tmp, tmp_fmt, r, instance);
  std::snprintf(p.final_path, sizeof p.final_path, final_fmt, r, instance);
  std::snprintf(p.link, sizeof p.link, link_fmt, r, instance);
#pragma GCC diagnostic pop
  return p;
}

int doc_open(const doc_paths& p, const doc_writer& w) {
  int fd = ::open(p.tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) take_torn(fd);  // a mark of an earlier document on the same number is not this one's
  if (fd < 0) {
    int e = errno;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    DH_WARN(w.func, w.open_msg, p.tmp, std::strerror(e));
#pragma GCC diagnostic pop
  }
  return fd;
}

void doc_begin(int fd) {
  dh_printf(fd, "<?xml version=\"1.0\" ?>\n");
  dh_printf(fd, "<datalist>\n");
}

void doc_finish(int fd, const doc_paths& p, const doc_writer& w, bool xml_end) {
  if (xml_end) dh_printf(fd, "</datalist>\n");
  const bool torn = take_torn(fd);
  const bool closed = ::close(fd) == 0;
  if (torn || !closed) {
    // The last good copy stays where the web page reads it; publishing goes on with the next document
    // that can be written whole.
    ::unlink(p.tmp);
    if (!g_publish_failing.exchange(true))
      DH_WARN(w.func, "write file(%s) error(%s)! documents keep their last copy until space is back",
              p.tmp, std::strerror(torn ? t_torn_errno : errno));
    return;
  }
  if (g_publish_failing.exchange(false)) DH_WARN(w.func, "write file(%s) ok again, publishing resumed", p.tmp);
  // rename replaces the final file in one step: no moment without a document for the web page to read.
  ::rename(p.tmp, p.final_path);
  if (publish_hook h = g_publish_hook.load()) h(p.final_path);
  struct stat st;
  if (::stat(p.link, &st) != 0)
    _exec_cmd(syscall(SYS_gettid), w.source, w.func, __LINE__, "/bin/ln -sf %s %s", p.final_path, p.link);
}

void xml_escape(const char* in, char* out, int size) {
  int o = 0;
  for (const char* c = in; *c != '\0'; ++c) {
    const char* rep = nullptr;
    switch (*c) {
      case '&':
        rep = "&amp;";
        break;
      case '<':
        rep = "&lt;";
        break;
      case '>':
        rep = "&gt;";
        break;
      case '"':
        rep = "&quot;";
        break;
      case '\'':
        rep = "&apos;";
        break;
      default:
        break;
    }
    // Control bytes other than tab are not allowed in XML 1.0 text: they are left out.
    if (rep == nullptr && static_cast<unsigned char>(*c) < 0x20 && *c != '\t') continue;
    int len = rep ? static_cast<int>(std::strlen(rep)) : 1;
    // Keeps room for the NUL and never splits an entity: "a<b" with size 6 gives "a&lt;", as b
    // would need a seventh byte.
    if (o + len >= size) break;
    if (rep)
      std::memcpy(out + o, rep, static_cast<size_t>(len));
    else
      out[o] = *c;
    o += len;
  }
  if (size > 0) out[o] = '\0';
}

void remove_by_prefix(const char* prefix, const char* except) {
  std::string_view pre(prefix);
  for (const char* dir : {"/usr/www", "/tmp/dashboard"}) {
    DIR* d = ::opendir(dir);
    if (d == nullptr) continue;
    while (dirent* e = ::readdir(d)) {
      std::string_view name(e->d_name);
      if (!name.starts_with(pre)) continue;
      if (except != nullptr && name.starts_with(except)) continue;
      char path[kPathMax];
      // A cut path could name some other file, so an entry that does not fit is skipped.
      if (std::snprintf(path, sizeof path, "%s/%s", dir, e->d_name) >= static_cast<int>(sizeof path))
        continue;
      ::unlink(path);
    }
    ::closedir(d);
  }
}

}  // namespace usagemond
