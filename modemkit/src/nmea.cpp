// GNSS NMEA reader: the thread that copies what a modem's GNSS port sends into "/tmp/Cellular/nmea.log"
// (each chunk replaces the file) and keeps "/tmp/GNSS/NMEA_srcData" linked to it.
#include "modemkit/nmea.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cmdrunner.h"
#include "modemkit/atcmd.h"
#include "support/handles.h"
#include "support/log.h"

namespace {

constexpr const char* kSource = "atcmd";
// After this many bytes written since the last rotation the file is renamed to a backup.
constexpr long kRotateBytes = 0x18000;
constexpr size_t kChunkBuf = 32768;  // at most kChunkBuf - 1 bytes of data per chunk

using support::Fd;
using support::File;
using support::tid;

uint32_t read_stop_flag() {
  __sync_synchronize();
  uint32_t v = *static_cast<volatile uint32_t*>(&thread_stop);
  __sync_synchronize();
  return v;
}

// Readers find the sentences through the link only; whoever removed it gets it back. A link that
// cannot be made (its directory is missing) is said once, not once a second, until it can be made again.
void ensure_link(const char* target, bool& failing) {
  struct stat st {};
  if (lstat(NMEA_SRC_LINK, &st) == 0) return;
  if (symlink(target, NMEA_SRC_LINK) == 0) {
    failing = false;
    return;
  }
  if (!failing) support::log("link %s to %s failed: %s", NMEA_SRC_LINK, target, std::strerror(errno));
  failing = true;
}

// Uptime stamp of a backup "<name>.<digits>", or -1 for any other entry.
long backup_stamp(std::string_view entry, std::string_view name) {
  if (entry.size() <= name.size() + 1 || entry.substr(0, name.size()) != name || entry[name.size()] != '.')
    return -1;
  std::string_view digits = entry.substr(name.size() + 1);
  if (digits.size() > 18) return -1;
  long v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

// Every rotation leaves a backup of one chunk behind. The file system is RAM on the router and the
// reader runs for months, so only the newest backup (the highest uptime stamp) is kept.
void drop_old_backups(const char* dir, const char* name) {
  std::vector<std::pair<long, std::string>> found;
  {
    std::unique_ptr<DIR, int (*)(DIR*)> d{opendir(dir), closedir};
    if (!d) return;
    while (struct dirent* e = readdir(d.get())) {
      long stamp = backup_stamp(e->d_name, name);
      if (stamp >= 0) found.emplace_back(stamp, e->d_name);
    }
  }
  if (found.size() < 2) return;
  auto newest = std::max_element(found.begin(), found.end());
  for (auto it = found.begin(); it != found.end(); ++it) {
    if (it == newest) continue;
    std::string p = std::string(dir) + "/" + it->second;
    if (unlink(p.c_str()) != 0 && errno != ENOENT) support::log("remove %s failed", p.c_str());
  }
}

// Reads what the port holds now into buf (zeroed first); the byte count.
size_t read_chunk(int fd, char* buf) {
  std::memset(buf, 0, kChunkBuf);
  size_t n = 0;
  while (n < kChunkBuf - 1) {
    ssize_t r = ::read(fd, buf + n, kChunkBuf - 1 - n);
    if (r <= 0) break;
    n += static_cast<size_t>(r);
    usleep(200);
  }
  return n;
}

// The reader; every descriptor is closed when this returns. False on an early failure.
bool run_reader(usb_device* dev) {
  if (dev == nullptr) {
    support::print("usb device node is null\n");
    return false;
  }
  dev_node_t* node = dev->dev_ops != nullptr ? dev->dev_ops->dev_node : nullptr;
  if (node == nullptr) {
    support::print("No device information \n");
    return false;
  }
  std::string gnss{node->gnss_port, strnlen(node->gnss_port, sizeof node->gnss_port)};
  Fd port{gnss.empty() ? -1 : open_port(gnss.c_str(), O_RDONLY | O_NONBLOCK)};
  if (!port.ok()) {
    support::print("No device is opened.\n");
    return false;
  }
  Fd ep{epoll_create(4)};
  if (!ep.ok()) {
    std::perror("epoll_create");
    return false;
  }
  struct epoll_event ev {};
  add_event(port.get(), &ev, ep.get());

  char logpath[128];
  std::snprintf(logpath, sizeof logpath, "%s/%s", ATCMD_LOG_DIR, NMEA_LOG_NAME);
  _exec_cmd(tid(), kSource, __func__, __LINE__, "touch %s", logpath);
  bool link_failing = false;
  ensure_link(logpath, link_failing);

  std::unique_ptr<char[]> buf{new char[kChunkBuf]};
  long written = 0;  // bytes written since the last rotation
  for (;;) {
    sleep(1);
    struct epoll_event events[4];
    int n = epoll_wait(ep.get(), events, 4, -1);
    if (n < 0) {
      // A signal for another part of the host is no reason to stop reading positions.
      if (errno == EINTR) continue;
      std::perror("epoll_wait");
      break;
    }
    for (int i = 0; i < n; ++i) {
      uint32_t e = events[i].events;
      if ((e & EPOLLIN) == 0 || (e & (EPOLLERR | EPOLLHUP)) != 0) continue;
      if (written > kRotateBytes) {
        backup_log_file(logpath);
        drop_old_backups(ATCMD_LOG_DIR, NMEA_LOG_NAME);
        written = 0;
      }
      size_t got = read_chunk(events[i].data.fd, buf.get());
      if (got <= 1) continue;
      int w = record_nmea_setence(buf.get(), static_cast<int>(got), logpath, dev);
      if (w > 0) written += w;
      ensure_link(logpath, link_failing);
    }
    uint32_t stop = read_stop_flag();
    // 2 stops the AT reader only; positions keep coming until everything stops.
    if (stop == 1) {
      support::log("----%s thread_stop=%d----\n", "nmea_read", static_cast<int>(stop));
      break;
    }
  }
  return true;
}

}  // namespace

MODEMKIT_API void* nmea_read(void* device) {
  if (!run_reader(static_cast<usb_device*>(device))) return nullptr;
  pthread_exit(nullptr);
}

MODEMKIT_API int record_nmea_setence(const char* text, int len, const char* path, usb_device* /*device*/) {
  if (path == nullptr) return -1;
  File f{std::fopen(path, "we")};
  if (!f) {
    support::log("Open File [%s] Error\n", path);
    return -1;
  }
  size_t n = (text != nullptr && len > 0) ? strnlen(text, static_cast<size_t>(len)) : 0;
  size_t done = n > 0 ? std::fwrite(text, 1, n, f.get()) : 0;
  done += std::fwrite("\r\n", 1, 2, f.get());
  if (!f.close()) {
    support::log("Write File [%s] Error\n", path);
    return -1;
  }
  return static_cast<int>(done);
}
