// routerbox-ebtables: the box's `ebtables`. Every table goes to the real ebtables, except the broute
// table where the kernel has none (many workstation kernels lack it): that table is kept here, in a
// state file of the box, with ebtables' own rule semantics -- append, insert (at a position), delete of
// an exact rule or by position (an error when there is no such rule), flush, list, new / delete / policy
// of chains -- and the messages and exit statuses of the real tool. The rule text itself is not
// interpreted (the broute table of the box filters no frames); it is kept word for word, as listed.
//
// Environment: ROUTERBOX_EBTABLES names the real ebtables (it is run with argv[0] "ebtables").
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Stands in front of the real ebtables: it picks the table option out of the arguments, and unless
// the table is broute and the kernel has none, it replaces itself with the real tool. Otherwise it
// loads the chains from a state file under an exclusive lock, applies the one command to them in
// memory and writes them back if something changed. Rules are compared as text, so they are
// brought to one spelling before they are stored or searched for. The kernel is probed by running
// the real tool, and the answer is kept in a second file.
constexpr const char* kStatePath = "/var/lib/routerbox/ebtables-broute";
constexpr const char* kProbePath = "/run/routerbox/broute-real";  // "1" or "0" once probed
constexpr const char* kBuiltin = "BROUTING";

// Saved as a line "chain NAME POLICY" followed by one "rule TEXT" line per rule. The order of the
// rules is their position, which the command line counts from 1.
struct Chain {
  std::string name;
  std::string policy;
  std::vector<std::string> rules;
};

// A variable that is set but empty counts as unset.
const char* real_ebtables() {
  const char* r = std::getenv("ROUTERBOX_EBTABLES");
  return (r && *r) ? r : "/usr/sbin/ebtables-nft";
}

// Replaces the process, so it returns to no caller; the exit status seen outside is the real
// tool's, or 127 if it cannot be executed.
[[noreturn]] void exec_real(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  args[0] = const_cast<char*>("ebtables");
  // execv finds the end of the list by a null pointer, which the copied range does not include.
  args.push_back(nullptr);
  ::execv(real_ebtables(), args.data());
  std::fprintf(stderr, "ebtables: cannot run %s: %s\n", real_ebtables(), std::strerror(errno));
  _exit(127);
}

// Whether the kernel has a broute table the real tool can use; asked once per box.
bool kernel_has_broute() {
  char c = 0;
  int fd = ::open(kProbePath, O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    // An empty probe file gives no byte and counts as not probed, so the question is asked again.
    bool known = ::read(fd, &c, 1) == 1;
    ::close(fd);
    if (known) return c == '1';
  }
  pid_t pid = ::fork();
  if (pid == 0) {
    // The output of the probe is thrown away; otherwise its listing or error message would mix
    // with that of the command the user ran.
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 1);
    ::dup2(null, 2);
    const char* args[] = {"ebtables", "-t", "broute", "-L", nullptr};
    ::execv(real_ebtables(), const_cast<char**>(args));
    // A tool that cannot be executed gives a non-zero status and so counts as no broute table.
    _exit(127);
  }
  int st = 0;
  bool has = pid > 0 && ::waitpid(pid, &st, 0) == pid && WIFEXITED(st) && WEXITSTATUS(st) == 0;
  fd = ::open(kProbePath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) {
    (void)!::write(fd, has ? "1" : "0", 1);
    ::close(fd);
  }
  return has;
}

// Reads the state back from the format save writes. An empty file, as on the first call, gives
// just the built-in chain with policy ACCEPT.
std::vector<Chain> load(int fd) {
  std::vector<Chain> chains;
  std::string text;
  char buf[4096];
  ::lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.rfind("chain ", 0) == 0) {
      // The name starts at 6, after "chain ". In "chain BROUTING ACCEPT" the next blank is at 14,
      // so the name is the 8 characters from 6 and the policy starts at 15.
      size_t sp = line.find(' ', 6);
      if (sp == std::string::npos) continue;
      chains.push_back(Chain{line.substr(6, sp - 6), line.substr(sp + 1), {}});
    } else if (line.rfind("rule ", 0) == 0 && !chains.empty()) {
      chains.back().rules.push_back(line.substr(5));
    }
  }
  // Ensures that the built-in chain exists and comes first, which the listing order follows.
  if (chains.empty() || chains[0].name != kBuiltin)
    chains.insert(chains.begin(), Chain{kBuiltin, "ACCEPT", {}});
  return chains;
}

// Rewrites the file in place through the locked descriptor. Putting a new file under the same name
// would break the locking, because processes already waiting would get the lock on the old one.
void save(int fd, const std::vector<Chain>& chains) {
  std::string text;
  for (const Chain& c : chains) {
    text += "chain " + c.name + " " + c.policy + "\n";
    for (const std::string& r : c.rules) text += "rule " + r + "\n";
  }
  ::ftruncate(fd, 0);
  ::lseek(fd, 0, SEEK_SET);
  (void)!::write(fd, text.data(), text.size());
}

// The pointer refers into the vector and is invalid once a chain is added or removed.
Chain* find(std::vector<Chain>& chains, const std::string& name) {
  for (Chain& c : chains)
    if (c.name == name) return &c;
  return nullptr;
}

int fail(int status, const char* msg) {
  std::fprintf(stderr, "%s\n", msg);
  return status;
}
constexpr const char* kNoChain = "ebtables: No chain/target/match by that name";
constexpr const char* kBadRule = "ebtables: Bad rule (does a matching rule exist in that chain?)";

// The rule as ebtables lists it: words joined by one blank, protocol names in their listed case.
std::string rule_text(const std::vector<std::string>& words, std::string* target) {
  // The result is the key by which -D finds a rule, so the long and short spellings have to come
  // out the same: "--protocol ipv4 --jump DROP" and "-p IPv4 -j DROP" both give "-p IPv4 -j DROP".
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) {
    std::string w = words[i];
    // The word before is taken from the input, not from the rewritten text, so both spellings of
    // an option have to be tested.
    const std::string prev = i ? words[i - 1] : "";
    if (prev == "-p" || prev == "--protocol") {
      for (const char* p : {"IPv4", "IPv6", "ARP", "RARP", "802_1Q"})
        if (strcasecmp(w.c_str(), p) == 0) w = p;
    }
    if (prev == "-j" || prev == "--jump") *target = w;
    if (w == "--protocol") w = "-p";
    if (w == "--in-interface" || w == "--in-if") w = "-i";
    if (w == "--out-interface" || w == "--out-if") w = "-o";
    if (w == "--jump") w = "-j";
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

// A jump to another name than these is taken as a jump to a chain, which must then exist.
bool is_standard_target(const std::string& t) {
  for (const char* s : {"ACCEPT", "DROP", "CONTINUE", "RETURN", "mark", "redirect", "dnat", "snat",
                        "arpreply", "log", "nflog", "mark_m"})
    if (t == s) return true;
  return false;
}

void list(const std::vector<Chain>& chains, const std::string& only) {
  std::printf("Bridge table: broute\n");
  for (const Chain& c : chains) {
    if (!only.empty() && c.name != only) continue;
    std::printf("\nBridge chain: %s, entries: %zu, policy: %s\n", c.name.c_str(), c.rules.size(),
                c.policy.c_str());
    for (const std::string& r : c.rules) std::printf("%s\n", r.c_str());
  }
}

// Tells a rule position from rule text. With at most 6 digits the later strtoul cannot overflow.
bool is_number(const std::string& s) {
  if (s.empty() || s.size() > 6) return false;
  for (char ch : s)
    if (ch < '0' || ch > '9') return false;
  return true;
}

int broute(const std::vector<std::string>& args) {
  // args: everything but the table option.
  if (args.empty()) return fail(2, "ebtables: no command specified");
  int fd = ::open(kStatePath, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  // The lock is taken before loading and held until the state is saved, so two calls at the same
  // time cannot lose each other's change. The early returns below do not save, so a refused
  // command leaves the file as it was; main returns right after, and the end of the process
  // releases the lock.
  if (fd < 0 || ::flock(fd, LOCK_EX) != 0) return fail(4, "ebtables: cannot open the broute table state");
  std::vector<Chain> chains = load(fd);
  const std::string cmd = args[0];
  const std::string chain = args.size() > 1 ? args[1] : "";
  std::vector<std::string> rest(args.size() > 2 ? args.begin() + 2 : args.end(), args.end());
  int status = 0;
  bool changed = false;
  Chain* c = chain.empty() ? nullptr : find(chains, chain);

  if (cmd == "-A" || cmd == "--append" || cmd == "-I" || cmd == "--insert") {
    if (!c) return fail(1, kNoChain);
    // Appending puts the rule after the last one; inserting without a position puts it first.
    size_t at = cmd == "-A" || cmd == "--append" ? c->rules.size() : 0;
    if ((cmd == "-I" || cmd == "--insert") && !rest.empty() && is_number(rest[0])) {
      size_t n = std::strtoul(rest[0].c_str(), nullptr, 10);
      // One more than the number of rules is allowed and appends: with 2 rules, position 3 gives
      // at = 2, while 0 and 4 are refused.
      if (n < 1 || n > c->rules.size() + 1) return fail(1, "ebtables: Index of insertion too big");
      at = n - 1;
      rest.erase(rest.begin());
    }
    std::string target;
    std::string r = rule_text(rest, &target);
    // Checked before the rule is inserted, so that no stored rule jumps to a chain that does not
    // exist at that time.
    if (!target.empty() && !is_standard_target(target) && !find(chains, target)) {
      std::fprintf(stderr, "ebtables v1.8.9 (nf_tables): Chain '%s' does not exist\n", target.c_str());
      return 2;
    }
    c->rules.insert(c->rules.begin() + static_cast<long>(at), r);
    changed = true;
  } else if (cmd == "-D" || cmd == "--delete") {
    if (!c) return fail(1, kNoChain);
    // A single number is a position; anything else is the text of a rule, of which only the first
    // match is deleted.
    if (rest.size() == 1 && is_number(rest[0])) {
      size_t n = std::strtoul(rest[0].c_str(), nullptr, 10);
      if (n < 1 || n > c->rules.size()) return fail(1, kBadRule);
      c->rules.erase(c->rules.begin() + static_cast<long>(n - 1));
    } else {
      std::string target;
      std::string r = rule_text(rest, &target);
      bool found = false;
      for (size_t i = 0; i < c->rules.size() && !found; ++i)
        if (c->rules[i] == r) {
          c->rules.erase(c->rules.begin() + static_cast<long>(i));
          found = true;
        }
      if (!found) return fail(1, kBadRule);
    }
    changed = true;
  } else if (cmd == "-F" || cmd == "--flush") {
    if (!chain.empty() && !c) return fail(1, kNoChain);
    // Without a chain name every chain is emptied; the chains themselves and their policies stay.
    for (Chain& x : chains)
      if (!c || &x == c) x.rules.clear();
    changed = true;
  } else if (cmd == "-L" || cmd == "--list") {
    // A word that starts with a dash after -L is an option, not a chain, and the whole table is
    // listed.
    std::string only = (chain.empty() || chain[0] == '-') ? "" : chain;
    if (!only.empty() && !find(chains, only)) return fail(1, kNoChain);
    list(chains, only);
  } else if (cmd == "-N" || cmd == "--new-chain") {
    if (chain.empty() || chain.size() > 31 || chain[0] == '-') return fail(2, "ebtables: bad chain name");
    if (c) return fail(1, "ebtables: Chain already exists");
    chains.push_back(Chain{chain, "RETURN", {}});
    changed = true;
  } else if (cmd == "-X" || cmd == "--delete-chain") {
    // A chain is in use if a rule ends in a jump to it. The length check keeps a longer name from
    // matching: for "foo", "-p IPv4 -j foo" has its match at 8 and 8 + 3 + 3 is its size of 14,
    // while "-j foobar" is longer than its match.
    auto referenced = [&chains](const std::string& name) {
      for (const Chain& x : chains)
        for (const std::string& r : x.rules)
          if (r.find("-j " + name) != std::string::npos && r.size() == r.find("-j " + name) + 3 + name.size())
            return true;
      return false;
    };
    if (!chain.empty()) {
      if (!c || c->name == kBuiltin) return fail(1, kNoChain);
      // The box's ebtables (nf_tables) refuses to delete a chain that still holds rules or is a target.
      if (!c->rules.empty() || referenced(c->name)) {
        std::fprintf(stderr,
                     "ebtables v1.8.9 (nf_tables):  CHAIN_DEL failed (Device or resource busy): chain %s\n",
                     c->name.c_str());
        return 4;
      }
      // c points into the vector, so its distance from the start is the index to erase; c must not
      // be used after this.
      chains.erase(chains.begin() + (c - chains.data()));
    } else {
      std::vector<Chain> kept;
      // Without a name, the chains that would be refused one by one are kept silently. References
      // are looked up in the unchanged list, so the order of the chains does not matter.
      for (Chain& x : chains)
        if (x.name == kBuiltin || !x.rules.empty() || referenced(x.name)) kept.push_back(x);
      chains = kept;
    }
    changed = true;
  } else if (cmd == "-P" || cmd == "--policy") {
    if (!c) return fail(1, kNoChain);
    if (rest.size() != 1 || (rest[0] != "ACCEPT" && rest[0] != "DROP" && rest[0] != "RETURN"))
      return fail(2, "ebtables: Wrong policy");
    // RETURN is a policy for chains reached by a jump; the built-in chain has no caller to return
    // to.
    if (c->name == kBuiltin && rest[0] == "RETURN") return fail(2, "ebtables: Wrong policy");
    c->policy = rest[0];
    changed = true;
  } else if (cmd == "-Z" || cmd == "--zero") {
    // no counters are kept
  } else {
    std::fprintf(stderr, "ebtables v1.8.9 (nf_tables): Unknown argument: '%s'\n", cmd.c_str());
    return 2;
  }
  if (changed) save(fd, chains);
  ::close(fd);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::string table;
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // The table may be given as "-t broute", "--table=broute" or "-tbroute". All other words keep
    // their order in rest, so the command comes first there wherever the table option stood.
    if ((a == "-t" || a == "--table") && i + 1 < argc) {
      table = argv[++i];
    } else if (a.rfind("--table=", 0) == 0) {
      table = a.substr(8);
    } else if (a.size() > 2 && a.rfind("-t", 0) == 0 && a[2] != '-') {
      table = a.substr(2);
    } else {
      rest.push_back(a);
    }
  }
  // Without a table option table is empty and the call goes to the real tool. The kernel is asked
  // only when the table is broute. The real tool gets the original arguments with the table option
  // still among them.
  if (table != "broute" || kernel_has_broute()) exec_real(argc, argv);
  return broute(rest);
}
