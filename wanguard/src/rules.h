// Rules as data. A rule is one row -- tool, table, chain, match and target -- and both its command and
// its undo line are rendered from that row (the same rule with the delete verb), so a rule and the line
// that removes it cannot drift apart. Every command runs through the command runner under the source
// name "wanguard", with the name of the rule family that runs it.
#pragma once

#include <map>
#include <source_location>
#include <string>
#include <string_view>

namespace wanguard {

// Where the undo lines go.
inline constexpr const char* kNatDir = "/tmp/nat";
inline constexpr const char* kPktsClr = "/tmp/nat/blkwan_pkts.clr";  // mangle chain teardown
inline constexpr const char* kFtpClr = "/tmp/nat/blkwan_ftp.clr";    // FTP chain teardown
inline constexpr const char* kBlkwanClr = "/tmp/nat/blkwan.clr";     // INPUT, FORWARD, service chains
inline constexpr const char* kV6Clr = "/tmp/nat/blkwanv6.clr";       // written elsewhere; only tested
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
class Runner {
 public:
  // Runs one command line; the result of the command runner (0 = it ran and succeeded).
  int run(const char* function, const std::string& command,
          std::source_location where = std::source_location::current());
  // Appends line to the undo file path with the shell's echo, as the firewall scripts expect.
  void undo(const char* function, const std::string& line, const char* path,
            std::source_location where = std::source_location::current());
  // The same for a per-WAN file, which outlives the chains its lines point into: a line the file
  // already holds from an earlier run (as many times as this run needs it) is not appended again, so
  // the file stays one exact undo of the rules now installed instead of growing with every run.
  void undo_once(const char* function, const std::string& line, const char* path,
                 std::source_location where = std::source_location::current());
  // A rule and its undo line into path.
  void add(const char* function, const Rule& r, const char* path,
           std::source_location where = std::source_location::current());

  void create_chain(const char* function, const Chain& c,
                    std::source_location where = std::source_location::current());
  // The chain's teardown (unhook, flush, delete) as undo lines into path.
  void teardown_lines(const char* function, const Chain& c, const char* path,
                      std::source_location where = std::source_location::current());

 private:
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
