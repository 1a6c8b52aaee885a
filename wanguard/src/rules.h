// Rules as data. A rule is one row -- tool, table, chain, match and target -- and both its command and
// its undo line are rendered from that row (the same rule with the delete verb), so a rule and the line
// that removes it cannot drift apart. Every command runs through the command runner under the source
// name "wanguard", with the name of the rule family that runs it.
#pragma once

#include <map>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace wanguard {

// Where the undo lines go.
inline constexpr const char* kNatDir = "/tmp/nat";
inline constexpr const char* kPktsClr = "/tmp/nat/blkwan_pkts.clr";  // mangle chain teardown
inline constexpr const char* kFtpClr = "/tmp/nat/blkwan_ftp.clr";    // FTP chain teardown
inline constexpr const char* kBlkwanClr = "/tmp/nat/blkwan.clr";     // INPUT, FORWARD, service chains
inline constexpr const char* kV6Clr = "/tmp/nat/blkwanv6.clr";       // written elsewhere; only tested
// Present while blkwan.clr is being written, and after a run whose service families did not all go in.
inline constexpr const char* kBlkwanPart = "/tmp/nat/blkwan.clr.part";
// The per-WAN file of WAN w (mangle drops and FTP drops of that WAN).
std::string wan_clr(int w);

struct Rule {
  std::string tool;   // "iptables" or "ip6tables"
  std::string table;  // "" (the tool's default), "filter", "mangle"
  char verb = 'A';    // 'A' appends, 'I' inserts at the head of the chain
  std::string chain;
  std::string match;  // matches and target: "-i br+ -p tcp --dport 23 -j DROP"

  std::string add() const { return render(verb); }
  std::string del() const { return render('D'); }

 private:
  std::string render(char v) const;
};

// A chain of the tool's table reached by a jump from a built-in chain.
struct Chain {
  std::string tool;
  std::string table;
  std::string name;
  std::string parent;  // "INPUT", "PREROUTING"

  std::string create() const;  // "-N NAME"
  Rule jump() const { return {tool, table, 'A', parent, "-j " + name}; }
  std::string flush() const;   // "-F NAME"
  std::string remove() const;  // "-X NAME"
};

// Runs the commands of one run and writes their undo lines.
//
// The undo files must describe what is installed at every moment, whatever moment the run is stopped
// at (the firewall scripts run them with plain sh after a crash as after a clean run), and must hold
// nothing for a rule that did not go in (the next run trusts blkwan.clr). So the rules of one family
// are gathered first (begin .. commit): commit writes every undo line of the family, in the order the
// files keep them, before the family's first command; then runs the commands; then takes back the
// lines of the commands that failed. A line for a rule that never went in, left by a stop between the
// two, removes nothing when run. A family whose undo lines cannot all be written installs nothing.
class Runner {
 public:
  // Runs one command line at once; the result of the command runner (0 = it ran and succeeded).
  int run(const char* function, const std::string& command,
          std::source_location where = std::source_location::current());

  // Starts gathering the family named family (the name its messages carry).
  void begin(const char* family);
  // Writes the gathered undo lines, runs the gathered commands, takes back the lines of the ones that
  // failed. False, with a line on standard error, when the family did not go in whole.
  bool commit();

  // A rule and its undo line into path.
  void add(const char* function, const Rule& r, const char* path,
           std::source_location where = std::source_location::current());
  // The same for a per-WAN file, which outlives the chains its lines point into: a line the file
  // already holds from an earlier run (as many times as this run needs it) is not appended again, so
  // the file stays one exact undo of the rules now installed instead of growing with every run.
  void add_once(const char* function, const Rule& r, const char* path,
                std::source_location where = std::source_location::current());
  // A rule without an undo line of its own (its chain's teardown takes it away).
  void add_bare(const char* function, const Rule& r,
                std::source_location where = std::source_location::current());
  void create_chain(const char* function, const Chain& c,
                    std::source_location where = std::source_location::current());
  // The chain's teardown (unhook, flush, delete) as undo lines into path; kept while the command they
  // undo went in (the unhook line with the jump, the flush and delete lines with the chain).
  void teardown_lines(const char* function, const Chain& c, const char* path,
                      std::source_location where = std::source_location::current());

  // The lower level of the above: a command of the family (its index), and an undo line that stays
  // while the command with index owner went in (-1: always), for families whose lines are kept in
  // another order than their commands run.
  int command(const char* function, std::string text,
              std::source_location where = std::source_location::current());
  void undo(const char* function, std::string text, const char* path, int owner,
            std::source_location where = std::source_location::current());

  // How many families of this run did not go in whole.
  int failures() const { return failures_; }

 private:
  struct Cmd {
    std::string text;
    const char* function;
    int line;
  };
  struct Undo {
    std::string text;
    std::string path;
    const char* function;
    int line;
    int owner;  // index of the command it undoes
  };
  // Appends one line with the shell's echo, as the firewall scripts expect; true when the file grew by
  // exactly that line (a full file system can take part of it).
  bool append(const Undo& u);

  const char* family_ = "";
  std::vector<Cmd> cmds_;
  std::vector<Undo> lines_;
  int failures_ = 0;
  // Lines each per-WAN file held before this run, still unclaimed by this run's appends.
  std::map<std::string, std::map<std::string, int>> held_;
};

// Value checks for settings before they reach a command line. A value that fails is reported on
// standard error with the family, what it is and the value (control bytes escaped), and not used.
bool check_ifname(const char* function, const char* what, const std::string& value);
bool check_ipv4(const char* function, const char* what, const std::string& value);
bool check_range(const char* function, const char* what, const std::string& value);
// "ADDRESS/NETMASK" with a contiguous netmask.
bool check_subnet(const char* function, const char* what, const std::string& value);
bool check_port(const char* function, const char* what, int value);

// The value as one printable line: control bytes and bytes above 0x7e as \xHH, backslash as "\\".
std::string printable(std::string_view value);

}  // namespace wanguard
