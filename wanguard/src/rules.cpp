/*
 * Queues the firewall commands of one rule family together with the undo lines that reverse them,
 * then carries out both as a unit. A caller starts a family with begin, fills two queues through
 * add, add_once, add_bare, create_chain and teardown_lines, and ends with commit. Commit writes
 * the undo lines first and runs the commands second, so a rule is not attempted before its removal
 * is on disk. Each undo line carries the index of the command it reverses, which lets commit drop
 * exactly the lines of refused commands. The check functions at the end vet configured values
 * before they are put into command text.
 */
#include "rules.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "cmdrunner.h"
#include "signals.h"
#include "support/checks.h"
#include "support/files.h"
#include "support/handles.h"

namespace wanguard {

namespace {

constexpr const char* kSource = "wanguard";

void complain(const char* function, const char* what, std::string_view value, const char* kind) {
  std::fprintf(stderr, "wanguard: %s: %s \"%s\" is not %s; its rule is skipped\n", function, what,
               printable(value).c_str(), kind);
}

// The trailing space belongs to the result, so an empty table adds nothing and the caller can join
// the pieces without a double space.
std::string table_option(const std::string& table) { return table.empty() ? "" : "-t " + table + " "; }

}  // namespace

std::string wan_clr(int w) { return std::string(kNatDir) + "/blkwan.wan" + std::to_string(w) + ".clr"; }

// The letter v picks the operation while the rest stays identical, which a delete needs in order
// to match the rule that was added. With table mangle and v 'D' the text is the tool, then "-t
// mangle -D", the chain and the match.
std::string Rule::render(char v) const {
  return tool + " " + table_option(table) + "-" + v + " " + chain + " " + match;
}

std::string Chain::create() const { return tool + " " + table_option(table) + "-N " + name; }
std::string Chain::flush() const { return tool + " " + table_option(table) + "-F " + name; }
std::string Chain::remove() const { return tool + " " + table_option(table) + "-X " + name; }

int Runner::run(const char* function, const std::string& command, std::source_location where) {
  // A stop request waits for the command under way; between commands it is taken at once.
  take_pending_stop();
  return _exec_cmd(support::tid(), kSource, function, static_cast<int>(where.line()), "%s", command.c_str());
}

// Drops whatever an earlier family queued without committing. The family pointer is kept, not
// copied, so its text must outlive the commit that prints it.
void Runner::begin(const char* family) {
  family_ = family;
  cmds_.clear();
  lines_.clear();
}

// The returned index is the owner number for undo lines. It stays valid until the queue is
// cleared, because commands are only appended.
int Runner::command(const char* function, std::string text, std::source_location where) {
  cmds_.push_back({std::move(text), function, static_cast<int>(where.line())});
  return static_cast<int>(cmds_.size()) - 1;
}

void Runner::undo(const char* function, std::string text, const char* path, int owner,
                       std::source_location where) {
  lines_.push_back({std::move(text), path, function, static_cast<int>(where.line()), owner});
}

void Runner::add(const char* function, const Rule& r, const char* path, std::source_location where) {
  undo(function, r.del(), path, command(function, r.add(), where), where);
}

// Queues the command in any case, but the undo line only if the file does not already hold one for
// it. Held lines are counted, not just looked up: if the file has the same line twice, the first
// two calls use those up and a third call queues a new one.
void Runner::add_once(const char* function, const Rule& r, const char* path, std::source_location where) {
  const int owner = command(function, r.add(), where);
  auto found = held_.find(path);
  if (found == held_.end()) {
    std::map<std::string, int> lines;
    std::string text;
    // The file is read once per path and the counts are kept in held_, so later calls work from
    // that first reading. A file that cannot be read counts as holding no lines, and every undo
    // line is then queued.
    if (support::read_small_file(path, text, 1u << 20)) {
      std::size_t start = 0;
      while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        ++lines[text.substr(start, end - start)];
        start = end + 1;
      }
    }
    found = held_.emplace(path, std::move(lines)).first;
  }
  const std::string line = r.del();
  auto held = found->second.find(line);
  if (held != found->second.end() && held->second > 0) {
    --held->second;
    return;
  }
  undo(function, line, path, owner, where);
}

void Runner::add_bare(const char* function, const Rule& r, std::source_location where) {
  command(function, r.add(), where);
}

void Runner::create_chain(const char* function, const Chain& c, std::source_location where) {
  command(function, c.create(), where);
  command(function, c.jump().add(), where);
}

// Call this after create_chain in the same family, since the owners are found by searching the
// queued commands for identical text.
void Runner::teardown_lines(const char* function, const Chain& c, const char* path,
                            std::source_location where) {
  auto owner = [&](const std::string& command) {
    for (int i = static_cast<int>(cmds_.size()) - 1; i >= 0; --i)
      if (cmds_[static_cast<std::size_t>(i)].text == command) return i;
    // No queued command matches, so the line has no owner and commit keeps it whatever is refused.
    return -1;
  };
  const int jump = owner(c.jump().add());
  const int made = owner(c.create());
  // The order matters when the file is run: a chain can be deleted only once nothing jumps to it
  // and it is empty. The flush and the delete belong to the creation, so they stay even if only
  // the jump was refused.
  undo(function, c.jump().del(), path, jump, where);
  undo(function, c.flush(), path, made, where);
  undo(function, c.remove(), path, made, where);
}

namespace {

struct FileBefore {
  std::string path;
  bool existed = false;
  off_t size = 0;
};

// Gives -1 when the file cannot be examined, which keeps a missing file apart from an empty one of
// size 0.
off_t size_of(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// The file as it was before the family wrote to it. Shrinking needs no room, so this works on a full
// file system too.
void give_back(const FileBefore& f) {
  // A file the family created is removed rather than cut to zero length, because the mere
  // existence of some undo files changes what the next run installs.
  if (!f.existed)
    ::unlink(f.path.c_str());
  else
    ::truncate(f.path.c_str(), f.size);
}

// The file as it was before the family, plus kept: written beside it and renamed over it, so that a
// stop at any moment finds either the old or the new file whole.
bool rewrite(const FileBefore& f, const std::string& kept) {
  // With nothing to restore and nothing to keep, no file should remain; one that is already gone
  // counts as success.
  if (!f.existed && kept.empty()) return ::unlink(f.path.c_str()) == 0 || errno == ENOENT;
  std::string text;
  if (f.existed) {
    // A file shorter than its recorded size no longer holds the earlier content whole, so it is
    // left as it is.
    if (!support::read_small_file(f.path.c_str(), text, 1u << 22) || text.size() < static_cast<std::size_t>(f.size))
      return false;
    text.resize(static_cast<std::size_t>(f.size));
  }
  text += kept;
  const std::string tmp = f.path + ".new";
  support::Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd.ok()) return false;
  std::size_t off = 0;
  while (off < text.size()) {
    const ssize_t n = ::write(fd.get(), text.data() + off, text.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    off += static_cast<std::size_t>(n);
  }
  // The close is checked before the rename because a write error may be reported only then. A
  // failure at any step leaves the old file in place.
  if (off != text.size() || ::close(fd.release()) != 0 || ::rename(tmp.c_str(), f.path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool Runner::append(const Undo& u) {
  const off_t before = size_of(u.path);
  take_pending_stop();
  const int rc = _exec_cmd(support::tid(), kSource, u.function, u.line, "%s",
                           ("echo \"" + u.text + "\" >> " + u.path).c_str());
  // Success needs a zero status and exact growth by the text plus its newline: a 60-character line
  // added to a 100-byte file must give 161. A file that did not exist counts from 0.
  return rc == 0 && size_of(u.path) == (before < 0 ? 0 : before) + static_cast<off_t>(u.text.size() + 1);
}

// Works in three phases: write all undo lines, run all commands, then take back the lines of
// refused commands. A failed write ends the family before any command runs; a refused command does
// not stop the ones after it. Both queues are empty on return, and a family adds at most one to
// failures_.
bool Runner::commit() {
  std::vector<FileBefore> files;
  auto before = [&](const std::string& path) -> const FileBefore& {
    for (const FileBefore& f : files)
      if (f.path == path) return f;
    const off_t size = size_of(path);
    files.push_back({path, size >= 0, size < 0 ? 0 : size});
    return files.back();
  };
  bool whole = true;
  const char* lost = "";
  for (const Undo& u : lines_) {
    // Must come before the append, since it records the size to go back to. Only the first call
    // for a path records anything.
    before(u.path);
    if (!append(u)) {
      whole = false;
      // Points into lines_, so the message has to be printed before that queue is cleared.
      lost = u.path.c_str();
      break;
    }
  }
  if (!whole) {
    for (const FileBefore& f : files) give_back(f);
    std::fprintf(stderr, "wanguard: %s: cannot write its undo lines to %s; its rules are not installed\n",
                 family_, lost);
    ++failures_;
    cmds_.clear();
    lines_.clear();
    return false;
  }

  std::vector<bool> ok(cmds_.size(), false);
  std::size_t refused = 0;
  const Cmd* first = nullptr;
  for (std::size_t i = 0; i < cmds_.size(); ++i) {
    take_pending_stop();
    const Cmd& c = cmds_[i];
    ok[i] = _exec_cmd(support::tid(), kSource, c.function, c.line, "%s", c.text.c_str()) == 0;
    if (!ok[i]) {
      ++refused;
      if (first == nullptr) first = &c;
    }
  }
  if (refused != 0) {
    // Only what went in keeps its undo line: a line left for a refused rule would make the next run
    // believe it installed.
    bool taken_back = true;
    for (const FileBefore& f : files) {
      std::string kept;
      bool changed = false;
      for (const Undo& u : lines_) {
        if (u.path != f.path) continue;
        // If command 1 of 3 was refused, only lines with owner 1 are dropped; those with owner 0,
        // 2 or -1 are kept in their order.
        if (u.owner >= 0 && !ok[static_cast<std::size_t>(u.owner)]) {
          changed = true;
          continue;
        }
        kept += u.text + "\n";
      }
      // A file that loses no line is not rewritten.
      if (changed && !rewrite(f, kept)) taken_back = false;
    }
    std::fprintf(stderr, "wanguard: %s: %zu of %zu commands failed (the first: %s); %s\n", family_, refused,
                 cmds_.size(), first->text.c_str(),
                 taken_back ? "their undo lines are taken back"
                            : "their undo lines could not be taken back and stay (they remove nothing)");
    ++failures_;
  }
  cmds_.clear();
  lines_.clear();
  return refused == 0;
}

// Like the other checks, this only reports and returns false; leaving the rule out is up to the
// caller.
bool check_ifname(const char* function, const char* what, const std::string& value) {
  if (support::is_ifname(value)) return true;
  complain(function, what, value, "an interface name");
  return false;
}

bool check_ipv4(const char* function, const char* what, const std::string& value) {
  if (support::is_ipv4(value)) return true;
  complain(function, what, value, "an IPv4 address");
  return false;
}

bool check_range(const char* function, const char* what, const std::string& value) {
  if (support::is_ipv4_range(value)) return true;
  complain(function, what, value, "an IPv4 address range");
  return false;
}

// Splits at the first slash, so a value without one fails and a second slash would end up in the
// netmask part.
bool check_subnet(const char* function, const char* what, const std::string& value) {
  const std::size_t slash = value.find('/');
  if (slash != std::string::npos && support::is_ipv4(std::string_view(value).substr(0, slash)) &&
      support::is_netmask(std::string_view(value).substr(slash + 1))) {
    return true;
  }
  complain(function, what, value, "an address with a netmask");
  return false;
}

bool check_port(const char* function, const char* what, int value) {
  if (support::is_port(value)) return true;
  complain(function, what, std::to_string(value), "a port number");
  return false;
}

// Makes a configured value fit for a one-line message: a newline becomes \x0a. Backslashes are
// doubled so that an escape cannot be confused with the same characters in the value.
std::string printable(std::string_view value) {
  std::string out;
  // The unsigned type keeps bytes above 0x7f positive, so they print as two hex digits and fit the
  // five-byte buffer with its terminator.
  for (unsigned char c : value) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c > 0x7e) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace wanguard
