// acsdoc: writes the WAN part of the TR-069 settings, /tmp/dtca/tr_setting.json, for the router's TR-069
// client. One shot, no arguments; run whenever the file has to be refreshed.
#include <sys/stat.h>
#include <syslog.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "jason.h"
#include "kvstore.h"
#include "signals.h"
#include "support/files.h"
#include "support/log.h"
#include "support/router_guard.h"

namespace {

constexpr const char* kUsage =
    "acsdoc: the router's TR-069 WAN settings writer (for the router's TR-069 client)\n"
    "Usage: acsdoc\n"
    "Writes the WAN settings of the configuration store as the TR-069 WANDevice tree to\n"
    "/tmp/dtca/tr_setting.json (16 WAN entries with their PPP and IP connections). The file is\n"
    "replaced whole: a reader sees the previous document or the new one, never a part.\n"
    "It runs on a router (it has " CELLROUTER_ROUTER_MARKER ") or in a router box (routerbox run\n"
    "-- acsdoc); anywhere else it refuses before it opens the store or writes a file.\n"
    "Exit status: 0 written, 1 the file could not be written (the previous one is left as it\n"
    "was), 255 the configuration store could not be opened, 2 bad usage (it takes no arguments),\n"
    "3 refused: neither on a router nor in a router box. Messages go to syslog (and to the\n"
    "terminal when run from one).\n"
    "acsdoc --help shows this text, acsdoc --version prints the version; neither writes the file.\n";

// The mode a file created with fopen(path, "w") gets.
mode_t created_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

bool make_doc_dir() {
  if (::mkdir(acsdoc::kDocDir, 0755) == 0) return true;
  struct stat st {};
  return errno == EEXIST && ::stat(acsdoc::kDocDir, &st) == 0 && S_ISDIR(st.st_mode);
}

int run() {
  using namespace acsdoc;
  openlog("acsdoc", 0, LOG_USER);
  init_signal();
  csmfd = open_csman(nullptr, 0);
  if (csmfd < 0) {
    support::log_at(LOG_INFO, "===Open csman fail!!===\n");
    return -1;
  }
  take_pending_stop();
  if (!make_doc_dir()) {
    support::log_at(LOG_INFO, "failed to open %s\n", kDocPath);
    close_csman(csmfd);
    csmfd = -1;
    return 1;
  }
  // The document is built in memory and published with one rename, so the TR-069 client never reads
  // half of it and a failed write leaves the previous one in place.
  jason_file = open_memstream(&jason_data, &jason_size);
  bool ok = jason_file != nullptr && write_jason(jason_file, csmfd);
  if (jason_file != nullptr) {
    ok = std::fclose(jason_file) == 0 && ok;
    jason_file = nullptr;
  }
  take_pending_stop();
  ok = ok && support::replace_file(kDocPath, std::string_view(jason_data, jason_size), created_mode());
  std::free(jason_data);
  jason_data = nullptr;
  close_csman(csmfd);
  csmfd = -1;
  if (!ok) {
    support::log_at(LOG_INFO, "failed to write %s\n", kDocPath);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // --help and --version are answered anywhere and do nothing else; the router runs it with no
  // argument, and any other word is a mistake of whoever typed it: nothing runs.
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::fputs("acsdoc (cellrouter) " CELLROUTER_VERSION "\n", stdout);
    return 0;
  }
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc > 1) {
    std::fprintf(stderr, "acsdoc: unknown argument '%s' (it takes none); see acsdoc --help\n", argv[1]);
    return 2;
  }
  if (!support::allowed_to_change_this_machine("acsdoc", "write /tmp/dtca/tr_setting.json"))
    return support::kExitNotRouter;
  return run() & 0xff;
}
