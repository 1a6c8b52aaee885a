// kvstore: seed and inspect the configuration store from a shell or a test.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "filecheck.h"
#include "kvstore.h"
#include "location.h"
#include "names.h"
#include "store.h"
#include "support/handles.h"
#include "textform.h"

namespace {

#ifndef CELLROUTER_VERSION
// A build that defines no version still compiles. It has to be a string literal, because main
// joins it to its neighbours by literal concatenation.
#define CELLROUTER_VERSION "unknown"
#endif

// Exit statuses; the help lists them.
constexpr int kExitFailed = 1;   // key not set, not readable as asked, a bad load file
// Also given for a KEY, KIND or VALUE that does not parse, which is found before a store is
// opened.
constexpr int kExitUsage = 2;    // bad command line
// Also given when an open store fails a read or write for a reason other than a key not set or a
// kind that does not fit.
constexpr int kExitNoStore = 3;  // no store there, it cannot be opened, or KVSTORE_PATH is empty
// Apart from kExitFailed, so that a script can tell a partial copy, which was written, from a
// salvage that failed.
constexpr int kExitSalvageLost = 4;  // salvage copied what it could, some keys could not be read

constexpr const char kUsage[] =
    "kvstore: the router's configuration store tool: reads, writes, dumps, loads and checks the store\n"
    "usage: kvstore get KEY [KIND]\n"
    "       kvstore set KEY KIND VALUE\n"
    "       kvstore del KEY\n"
    "       kvstore dump [--names] [PREFIX]\n"
    "       kvstore load FILE|-\n"
    "       kvstore check\n"
    "       kvstore salvage DIR\n"
    "       kvstore mode [fast|durable]\n"
    "       kvstore --help | --version\n"
    "\n"
    "The store is the directory named by $" KVSTORE_PATH_ENV " (default " KVSTORE_DEFAULT_PATH
    " when it is unset;\n"
    "set but empty is an error). get and dump never create a store: one that is not there is an error.\n"
    "set, del and load create it (with its missing parent directories) when it is not there yet.\n"
    "KEY    hexadecimal with 0x, either case: 0x801E5F00; or the key's name: rssi_dbm, dashboard_enable\n"
    "KIND   int | uint | u8 | u16 | str | raw | ip\n"
    "VALUE  int: decimal, or 0x hex for the 32-bit pattern; uint, u8, u16: decimal or 0x hex;\n"
    "       ip: dotted decimal (192.168.1.1); raw: hex bytes (001122aabb or 00:11:22:aa:bb);\n"
    "       str: the argument as it stands.\n"
    "\n"
    "get prints the value in its stored kind, or read as KIND; str values print as plain text.\n"
    "set of a named key that holds a number (dashboard_enable) refuses str, raw and ip.\n"
    "del of a key that is not set does nothing.\n"
    "dump prints one line per key, sorted by key, in the form load reads:\n"
    "    0x801E5F00 int 73\n"
    "    0x801E0D01 str \"EC25 \\\"AF\\\"\\n\"\n"
    "dump --names adds each key's name (a cellular key's after the record field it holds):\n"
    "    0x801E1001 str \"Chunghwa Telecom\"  # operator_name\n"
    "dump PREFIX prints only the keys whose hex form (0x801E) or name (sim_profile_simA.) starts\n"
    "with PREFIX; none matching is exit status 1. load takes named lines back as they are.\n"
    "str values are double-quoted with the escapes \\\\ \\\" \\n \\r \\t and \\xHH; dump escapes\n"
    "every byte outside printable ASCII, so any text round-trips. load also skips blank lines\n"
    "and lines starting with '#'. load sets the keys of FILE (- reads standard input; other keys\n"
    "stay) all at once: a bad line is reported with its line number and nothing is loaded.\n"
    "\n"
    "check reads the store's data file and every page and record of its newest snapshot, then opens\n"
    "it; it says whether the store is sound, and if not what is damaged, naming the file.\n"
    "salvage DIR copies every key of the store that can still be read (a damaged store too) into a\n"
    "fresh store in DIR, and says how many keys it copied and how many it could not read.\n"
    "mode prints the store's durability; mode fast | durable sets it (for programs that open the\n"
    "store afterwards). fast (the default) leaves flushing to the kernel: for a store in RAM.\n"
    "durable has each write on disk before it returns: for a store kept on flash.\n"
    "\n"
    "Exit status: 0 done, 1 failed (key not set or not readable as KIND, bad or unreadable load file,\n"
    "check: the store is damaged), 2 bad usage, 3 store unavailable (not there for get/dump/check/\n"
    "salvage, cannot be opened or damaged, $" KVSTORE_PATH_ENV " empty), 4 salvage copied what it\n"
    "could but some keys could not be read.\n";

// Prints the reason as a single line on standard error and hands back the status, so a caller can
// write "return usage_error(...)". The reason must hold no newline: the tests count exactly one
// per refusal.
int usage_error(const std::string &why) {
  std::fprintf(stderr, "kvstore: %s; see kvstore --help\n", why.c_str());
  return kExitUsage;
}

// The store the environment names, opened; reads refuse to create one.
class Store {
 public:
  // kRead demands a store that is already there; kWrite lets the open create one.
  enum Use { kRead, kWrite };
  // A constructor cannot return a status, so failure shows as a handle left negative. Every
  // command must test ok() before it uses handle(), and returns kExitNoStore when it is false.
  explicit Store(Use use) {
    std::string dir, why;
    if (!kvs::location::store_dir(use == kRead, dir, why)) {
      std::fprintf(stderr, "kvstore: %s\n", why.c_str());
      return;
    }
    handle_ = open_csman(dir.c_str(), 0);
  }
  // Zero is a valid handle; only a negative one means there is nothing to close.
  ~Store() {
    if (handle_ >= 0) close_csman(handle_);
  }
  // A copy would close the same handle a second time, so the class cannot be copied.
  Store(const Store &) = delete;
  Store &operator=(const Store &) = delete;
  bool ok() const { return handle_ >= 0; }
  int handle() const { return handle_; }

 private:
  int handle_ = -1;
};

std::string key_text(uint32_t key) { return kvs::text::format_key(key); }

// Turns a failed read into a message and an exit status: a missing key or a kind that does not fit
// is the caller's answer (1), anything else counts as trouble with the store (3). Call it only
// with a nonzero rc.
int report_read_failure(int rc, uint32_t key, std::string_view kind) {
  if (rc == kvs::kMissing) {
    std::fprintf(stderr, "kvstore: %s is not set\n", key_text(key).c_str());
    return kExitFailed;
  }
  if (rc == kvs::kWrongKind) {
    // A string_view need not end in a NUL, so its length is passed along; the precision argument
    // of printf must be an int.
    std::fprintf(stderr, "kvstore: %s cannot be read as %.*s\n", key_text(key).c_str(),
                 static_cast<int>(kind.size()), kind.data());
    return kExitFailed;
  }
  std::fprintf(stderr, "kvstore: cannot read %s (error %d)\n", key_text(key).c_str(), rc);
  return kExitNoStore;
}

// Each case leaves its result in rc and its text in `text`, and one check after the switch decides
// which is shown. Without a kind the value prints as the kind it was stored with; with one, the
// matching typed read decides whether the stored value fits. For example int -1 read as uint
// prints 4294967295, and read as u8 fails.
int cmd_get(uint32_t key, const std::optional<uint8_t> &kind) {
  Store store(Store::kRead);
  if (!store.ok()) return kExitNoStore;
  const int h = store.handle();
  // Room for the longest text written here: -2147483648 takes 11 characters and a dotted address
  // at most 15, each with its NUL.
  char out[64];
  int rc = 0;
  std::string text;
  switch (kind.value_or(KVSTORE_KIND_NONE)) {
    case KVSTORE_KIND_NONE:
      // The text is built inside the callback, so nothing of the view is used after with_value
      // returns.
      rc = kvs::with_value(h, key, [&](const kvs::ValueView &v) {
        text = kvs::text::format_value(v);
        return static_cast<int>(kvs::kOk);
      });
      break;
    case KVSTORE_KIND_INT: {
      int v = 0;
      rc = read_csman_int(h, key, &v);
      // Formatted even when the read failed, with v still a defined value; the rc check after the
      // switch keeps that text from being printed.
      std::snprintf(out, sizeof out, "%d", v);
      text = out;
      break;
    }
    case KVSTORE_KIND_UINT: {
      unsigned v = 0;
      rc = read_csman_uint(h, key, &v);
      std::snprintf(out, sizeof out, "%u", v);
      text = out;
      break;
    }
    case KVSTORE_KIND_U8: {
      unsigned char v = 0;
      rc = read_csman_uc(h, key, &v);
      std::snprintf(out, sizeof out, "%u", v);
      text = out;
      break;
    }
    case KVSTORE_KIND_U16: {
      unsigned short v = 0;
      rc = read_csman_us(h, key, &v);
      std::snprintf(out, sizeof out, "%u", v);
      text = out;
      break;
    }
    case KVSTORE_KIND_IP:
      rc = read_csman_ipaddr_str(h, key, 0, out);
      // A failed read leaves `out` as it was: uninitialised, maybe without a NUL.
      if (rc == 0) text = out;
      break;
    case KVSTORE_KIND_STR:
      rc = kvs::with_value(h, key, [&](const kvs::ValueView &v) {
        // Only a stored str reads as str; numbers are not turned into text. A uint 7 asked for as
        // str ends in "cannot be read as str" and status 1.
        if (v.kind != KVSTORE_KIND_STR) return static_cast<int>(kvs::kWrongKind);
        text = kvs::text::format_value(v);
        return static_cast<int>(kvs::kOk);
      });
      break;
    case KVSTORE_KIND_RAW:
      // Any value reads raw: its stored bytes.
      rc = kvs::with_value(h, key, [&](const kvs::ValueView &v) {
        // The same bytes are viewed again under the raw kind, so they come out as hex in host
        // order: uint 7 prints 07000000 on a little-endian machine.
        text = kvs::text::format_file_value(kvs::ValueView{KVSTORE_KIND_RAW, v.data, v.size});
        // An empty value prints as an empty line, whatever the load-file form writes for it.
        if (v.size == 0) text.clear();
        return static_cast<int>(kvs::kOk);
      });
      break;
  }
  // This must come before the printf: after a failed numeric read `text` holds a number that was
  // never stored.
  if (rc != 0) return report_read_failure(rc, key, kind ? kvs::text::kind_name(*kind) : "stored");
  std::printf("%s\n", text.c_str());
  return 0;
}

// The value is parsed before the store is opened, so a refused one such as u8 300 ends as bad
// usage and creates no store.
int cmd_set(uint32_t key, uint8_t kind, std::string_view value) {
  std::string why;
  const auto payload = kvs::text::parse_value(kind, value, false, why);
  if (!payload) return usage_error(why);
  Store store(Store::kWrite);
  if (!store.ok()) return kExitNoStore;
  const int rc = kvs::put(store.handle(), key, kind, payload->data(), payload->size());
  if (rc != 0) {
    std::fprintf(stderr, "kvstore: cannot write %s (error %d)\n", key_text(key).c_str(), rc);
    return kExitNoStore;
  }
  return 0;
}

// Clearing is a write of no bytes with the clear kind. The store is opened for writing, so del
// creates one where none was, and a key that is not set still gives status 0.
int cmd_del(uint32_t key) {
  Store store(Store::kWrite);
  if (!store.ok()) return kExitNoStore;
  const int rc = write_csman(store.handle(), key, nullptr, 0, CSM_KIND_CLEAR);
  if (rc != 0) {
    std::fprintf(stderr, "kvstore: cannot clear %s (error %d)\n", key_text(key).c_str(), rc);
    return kExitNoStore;
  }
  return 0;
}

// The whole dump is gathered in memory and written only after every key was read, so a read that
// fails halfway leaves standard output empty rather than cut short.
int cmd_dump(const kvs::names::Filter &filter, bool with_names) {
  Store store(Store::kRead);
  if (!store.ok()) return kExitNoStore;
  std::string out;
  bool any = false;
  // Lines keep the order in which for_each visits the keys. Nothing here sorts them, so the sorted
  // output the help promises rests on that order.
  const int rc = kvs::for_each(store.handle(), [&](uint32_t key, const kvs::ValueView &v) {
    if (!kvs::names::matches(filter, key)) return;
    any = true;
    out += with_names ? kvs::names::annotate(kvs::text::format_line(key, v), key)
                      : kvs::text::format_line(key, v);
    out += '\n';
  });
  if (rc != 0) {
    std::fprintf(stderr, "kvstore: cannot read the store (error %d)\n", rc);
    return kExitNoStore;
  }
  // The flush is part of the check: output may sit in the stdio buffer, and a full disk would then
  // show only when it is written out.
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "kvstore: cannot write the dump: %s\n", std::strerror(errno));
    return 1;
  }
  // An empty store dumped without a prefix is a success with no output; only a prefix that matched
  // nothing is a failure.
  if (!any && !filter.prefix.empty()) {
    std::fprintf(stderr, "kvstore: no key matches '%s'\n", filter.prefix.c_str());
    return kExitFailed;
  }
  return 0;
}

// Works in three stages: read all the input, parse every line, then store all entries in one call.
// The store is opened only for the last stage, so an unreadable file or a bad line changes nothing
// and creates no store.
int cmd_load(const char *arg) {
  // "-" is standard input, named so in messages.
  const bool from_stdin = std::strcmp(arg, "-") == 0;
  const char *path = from_stdin ? "standard input" : arg;
  // Stays empty for standard input, so the handle that closes the file never owns stdin.
  support::File opened(from_stdin ? nullptr : std::fopen(arg, "rb"));
  if (!from_stdin && !opened) {
    std::fprintf(stderr, "kvstore: cannot open %s: %s\n", path, std::strerror(errno));
    return kExitFailed;
  }
  std::FILE *f = from_stdin ? stdin : opened.get();
  std::string content;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) content.append(buf, n);
  // fread returns 0 both at the end and on an error. Without this test a file read only in part
  // would load as if it were whole.
  if (std::ferror(f)) {
    std::fprintf(stderr, "kvstore: cannot read %s: %s\n", path, std::strerror(errno));
    return kExitFailed;
  }
  std::vector<kvs::Entry> entries;
  std::map<uint32_t, std::size_t> seen;  // key -> line number
  std::string_view rest = content;
  std::size_t line_no = 0;
  while (!rest.empty()) {
    ++line_no;
    const std::size_t eol = rest.find('\n');
    const std::string_view line = rest.substr(0, eol);
    // The last line may lack a newline. npos + 1 would wrap to 0, remove nothing and loop for
    // ever, so that case drops all that is left. With "a\nb" the first pass removes 2 characters
    // and the second removes 1.
    rest.remove_prefix(eol == std::string_view::npos ? rest.size() : eol + 1);
    kvs::text::Line parsed;
    bool blank = false;
    std::string why;
    // A trailing "# name" written by dump --names is taken off first, but only when it is the
    // key's own name. Any other trailing comment stays in the line, which is then refused.
    if (!kvs::text::parse_line(kvs::names::strip_annotation(line), parsed, blank, why)) {
      std::fprintf(stderr, "kvstore: %s:%zu: %s; nothing loaded\n", path, line_no, why.c_str());
      return kExitFailed;
    }
    if (blank) continue;
    // emplace leaves an existing entry alone, so on a duplicate `it` still points at the line that
    // gave the key first. Keys are compared as numbers, so 0x801e5f00 and 0x801E5F00 are the same
    // key.
    const auto [it, fresh] = seen.emplace(parsed.key, line_no);
    if (!fresh) {
      std::fprintf(stderr, "kvstore: %s:%zu: %s already given on line %zu; nothing loaded\n", path, line_no,
                   key_text(parsed.key).c_str(), it->second);
      return kExitFailed;
    }
    entries.push_back(kvs::Entry{parsed.key, parsed.kind, std::move(parsed.payload)});
  }
  Store store(Store::kWrite);
  if (!store.ok()) return kExitNoStore;
  // All entries go in one call; separate puts could leave the earlier keys stored when a later one
  // fails.
  const int rc = kvs::put_all(store.handle(), entries);
  if (rc != 0) {
    std::fprintf(stderr, "kvstore: cannot store the keys of %s (error %d); nothing loaded\n", path, rc);
    return kExitNoStore;
  }
  return 0;
}

// Returns nothing and fills `why` on a bad key; the caller turns that into a usage error.
std::optional<uint32_t> key_arg(const char *s, std::string &why) {
  auto key = kvs::names::parse_key_or_name(s);
  if (!key) why = std::string("bad key '") + s + "' (write it as 0x801E5F00, or by its name: rssi_dbm)";
  return key;
}

std::optional<uint8_t> kind_arg(const char *s, std::string &why) {
  auto kind = kvs::text::parse_kind(s);
  if (!kind) why = std::string("unknown kind '") + s + "' (int, uint, u8, u16, str, raw or ip)";
  return kind;
}

// The file check first (it reads the file, never maps it), then LMDB's own open and a read of
// every key, in a child process that may die of what it finds.
// The store directory the environment names, which must exist; false (message printed) when it does not.
bool existing_store_dir(std::string &dir) {
  // check, salvage and mode work on the directory itself, so they need its path rather than an
  // open Store.
  std::string why;
  if (kvs::location::store_dir(true, dir, why)) return true;
  std::fprintf(stderr, "kvstore: %s\n", why.c_str());
  return false;
}

// The store is sound only if both stages pass. The file check stops early with its own reason, so
// the child process is started only for a file that has passed it.
int cmd_check() {
  std::string dir;
  if (!existing_store_dir(dir)) return kExitNoStore;
  std::string why;
  uint64_t records = 0;
  if (!kvs::check_store_file(dir, why, records)) {
    std::fprintf(stderr, "kvstore: %s\n", why.c_str());
    return 1;
  }
  // Pending output is written before the fork, so the child does not inherit a copy of it in its
  // buffers.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    std::fprintf(stderr, "kvstore: cannot check %s: %s\n", dir.c_str(), std::strerror(errno));
    return 1;
  }
  if (pid == 0) {
    // The child leaves through _exit on every path, which skips the exit handlers and stdio
    // flushing it shares with the parent. Its message still gets out because standard error is
    // unbuffered.
    const int h = kvs::open_store(dir.c_str());
    if (h < 0) _exit(1);
    uint64_t n = 0;
    const int rc = kvs::for_each(h, [&](uint32_t, const kvs::ValueView &) { ++n; });
    if (rc != 0) std::fprintf(stderr, "kvstore: cannot read the store in %s (error %d)\n", dir.c_str(), rc);
    _exit(rc == 0 ? 0 : 1);
  }
  int status = 0;
  // A signal can interrupt the wait. Without the retry `status` would stay 0, which reads as a
  // child that exited cleanly, and the store would be called sound.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  // LMDB reads through a memory map, where touching a page the file does not back raises a signal
  // instead of returning an error. Only the child dies of it, and the parent can still report it.
  if (WIFSIGNALED(status)) {
    std::fprintf(stderr, "kvstore: %s/data.mdb is damaged: reading it kills the reader (signal %d)\n",
                 dir.c_str(), WTERMSIG(status));
    return 1;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
  // The count comes from the file check; what the child counts stays in the child's memory.
  std::printf("%s/data.mdb is sound (%llu keys)\n", dir.c_str(), static_cast<unsigned long long>(records));
  return 0;
}

// Everything is read from the damaged store before the target is opened, so a salvage that can
// read nothing at all does not leave a new store behind.
int cmd_salvage(const char *target) {
  std::string from;
  if (!existing_store_dir(from)) return kExitNoStore;
  const std::string to = kvs::store_location(target);
  struct stat a {
  }, b{};
  // A target that already holds a data file is refused, so salvaged keys never mix with or replace
  // those of another store.
  if (::stat((to + "/data.mdb").c_str(), &b) == 0) {
    std::fprintf(stderr, "kvstore: %s already holds a store; salvage writes into a fresh one\n", to.c_str());
    return 1;
  }
  // Device and inode are compared rather than paths, so a symbolic link or another spelling of the
  // store's own directory is recognised. A target that does not exist yet fails its stat and
  // passes.
  if (::stat(from.c_str(), &a) == 0 && ::stat(to.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
      a.st_ino == b.st_ino) {
    std::fprintf(stderr, "kvstore: salvage needs a directory other than the store's own\n");
    return 1;
  }
  std::map<uint32_t, std::string> records;
  uint64_t lost = 0;
  std::string why;
  if (!kvs::salvage_file(from, records, lost, why)) {
    std::fprintf(stderr, "kvstore: %s\n", why.c_str());
    return 1;
  }
  std::vector<kvs::Entry> entries;
  for (const auto &[key, bytes] : records) {
    const auto v = kvs::decode(bytes.data(), bytes.size());
    // The payload is copied by pointer and length, so zero bytes inside a value survive.
    entries.push_back(
        kvs::Entry{key, v->kind, std::string(reinterpret_cast<const char *>(v->data), v->size)});
  }
  const int h = kvs::open_store(to.c_str());
  if (h < 0) return 1;
  const int rc = kvs::put_all(h, entries);
  // Closed before rc is looked at, so the success and failure paths both release the handle.
  kvs::close_store(h);
  if (rc != 0) {
    std::fprintf(stderr, "kvstore: cannot write the salvaged keys into %s (error %d)\n", to.c_str(), rc);
    return 1;
  }
  std::printf("salvaged %zu keys from %s into %s; %llu could not be read\n", entries.size(), from.c_str(),
              to.c_str(), static_cast<unsigned long long>(lost));
  // The keys that could be read are already written at this point; status 4 says only that the
  // copy is incomplete.
  return lost == 0 ? 0 : kExitSalvageLost;
}

// A null mode prints the current setting, anything else sets it. The store must exist in both
// cases, and that is checked first: a misspelt mode with no store gives status 3, not 2.
int cmd_mode(const char *mode) {
  std::string dir;
  if (!existing_store_dir(dir)) return kExitNoStore;
  if (mode == nullptr) {
    std::printf("%s\n", kvs::store_durability(dir) == kvs::Durability::kDurable ? "durable" : "fast");
    return 0;
  }
  const std::string_view m = mode;
  if (m != "fast" && m != "durable") return usage_error("mode is fast or durable");
  std::string why;
  if (!kvs::set_store_durability(dir, m == "durable" ? kvs::Durability::kDurable : kvs::Durability::kFast,
                                 why)) {
    std::fprintf(stderr, "kvstore: %s\n", why.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::fputs("kvstore (cellrouter) " CELLROUTER_VERSION "\n", stdout);
    return 0;
  }
  // Must come before argv[1] is read as the command, since with no arguments it is a null pointer.
  if (argc < 2) return usage_error("no command given");
  // A command asked for help ("kvstore get --help") gets it, rather than a complaint about its operand
  // (a str VALUE of set is taken as it stands, whatever it reads).
  for (int i = 2; i < argc; ++i)
    if ((std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) &&
        !(std::strcmp(argv[1], "set") == 0 && i == 4)) {
      // The position decides: in "set 0x8001000B str --help" the word is argv[4], the value, and
      // is stored; in "set 0x1 --help" it is argv[3] and brings the help.
      std::fputs(kUsage, stdout);
      return 0;
    }
  const std::string_view cmd = argv[1];
  // The program name and the command are not operands: "kvstore get 0x1 int" has argc 4 and 2
  // operands.
  const int operands = argc - 2;
  std::string why;
  // The number of operands each command takes, checked before any of them is read.
  auto count_ok = [&](int lo, int hi, const char *form) {
    // On a wrong count the reason goes into the `why` captured from main, for the caller to pass
    // to usage_error. "kvstore get" gives "too few operands for get (get KEY [KIND])".
    if (operands >= lo && operands <= hi) return true;
    why = std::string(operands < lo ? "too few operands" : "too many operands") + " for " + std::string(cmd) +
          " (" + form + ")";
    return false;
  };
  if (cmd == "get") {
    if (!count_ok(1, 2, "get KEY [KIND]")) return usage_error(why);
    const auto key = key_arg(argv[2], why);
    if (!key) return usage_error(why);
    std::optional<uint8_t> kind;
    // The assignment runs only when a second operand was given; otherwise `kind` stays empty and
    // cmd_get uses the stored kind.
    if (operands == 2 && !(kind = kind_arg(argv[3], why))) return usage_error(why);
    return cmd_get(*key, kind);
  }
  if (cmd == "set") {
    if (!count_ok(3, 3, "set KEY KIND VALUE")) return usage_error(why);
    const auto key = key_arg(argv[2], why);
    if (!key) return usage_error(why);
    const auto kind = kind_arg(argv[3], why);
    if (!kind) return usage_error(why);
    // A number field written as text would read back as nothing to every program that reads it.
    if (const std::string refused = kvs::names::refuse_kind(*key, kvs::text::kind_name(*kind)); !refused.empty())
      return usage_error(refused);
    // Key, kind and their fit have all been checked by now, so a refusal such as "set
    // dashboard_enable str on" never opens the store.
    return cmd_set(*key, *kind, argv[4]);
  }
  if (cmd == "del") {
    if (!count_ok(1, 1, "del KEY")) return usage_error(why);
    const auto key = key_arg(argv[2], why);
    if (!key) return usage_error(why);
    return cmd_del(*key);
  }
  // dump reads its own operands instead of using count_ok, because --names may stand before or
  // after the prefix and does not count as one.
  if (cmd == "dump") {
    bool with_names = false;
    kvs::names::Filter filter;
    bool have_prefix = false;
    for (int i = 2; i < argc; ++i) {
      const std::string_view a = argv[i];
      if (a == "--names") {
        with_names = true;
      } else if (!a.empty() && a[0] == '-') {
        // A word with a leading dash is never taken as a prefix, so a mistyped option is bad usage
        // (2) rather than a search that matches nothing (1).
        return usage_error("unknown option '" + std::string(a) + "' for dump");
      } else if (have_prefix) {
        return usage_error("too many operands for dump (dump [--names] [PREFIX])");
      } else {
        auto f = kvs::names::parse_filter(a, why);
        if (!f) return usage_error(why);
        // have_prefix is set along with the filter, so a second prefix is refused instead of
        // silently replacing the first.
        filter = *f;
        have_prefix = true;
      }
    }
    return cmd_dump(filter, with_names);
  }
  if (cmd == "load") {
    if (!count_ok(1, 1, "load FILE")) return usage_error(why);
    return cmd_load(argv[2]);
  }
  if (cmd == "check") {
    if (!count_ok(0, 0, "check")) return usage_error(why);
    return cmd_check();
  }
  if (cmd == "salvage") {
    if (!count_ok(1, 1, "salvage DIR")) return usage_error(why);
    return cmd_salvage(argv[2]);
  }
  if (cmd == "mode") {
    if (!count_ok(0, 1, "mode [fast|durable]")) return usage_error(why);
    // count_ok allows one operand at most, so argc is 2 or 3 here; null asks cmd_mode to print the
    // setting.
    return cmd_mode(argc == 3 ? argv[2] : nullptr);
  }
  return usage_error("unknown command '" + std::string(cmd) + "'");
}
