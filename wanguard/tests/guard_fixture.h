// What the wanguard box tests share: a store to seed, the program run as the firewall scripts run it,
// the command trace, the box's packet filter read back with its own iptables-save/ip6tables-save, and
// the undo files run the way a teardown runs them.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kvstore.h"
#include "routerbox/box.h"

namespace wgtest {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
// Rules read back from the box: "TABLE CHAIN" -> the chain's rules as iptables-save writes them
// (without "-A CHAIN "); every chain of our own is listed even when empty, built-in chains when they
// hold a rule. Keys of the IPv6 filter start with "ip6 ".
using Tables = std::map<std::string, Lines>;

inline std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline Lines split_lines(const std::string& text) {
  Lines out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

inline Lines read_lines(const std::string& path) { return split_lines(read_file(path)); }

// The Part's undo line: the shell's echo of a delete command appended to its file.
inline std::string echo(const std::string& line, const std::string& file) {
  return "echo \"" + line + "\" >> " + file;
}

inline const std::string kNat = "/tmp/nat";
inline const std::string kBlkwan = "/tmp/nat/blkwan.clr";
inline const std::string kPkts = "/tmp/nat/blkwan_pkts.clr";
inline const std::string kFtp = "/tmp/nat/blkwan_ftp.clr";
inline std::string wan_file(int w) { return "/tmp/nat/blkwan.wan" + std::to_string(w) + ".clr"; }

// The mangle chain's creation and its teardown lines.
inline Lines mangle_start() {
  return {"iptables -t mangle -N block_wan_pkts", "iptables -t mangle -A PREROUTING -j block_wan_pkts"};
}
inline Lines mangle_end() {
  return {echo("iptables -t mangle -D PREROUTING -j block_wan_pkts", kPkts),
          echo("iptables -t mangle -F block_wan_pkts", kPkts),
          echo("iptables -t mangle -X block_wan_pkts", kPkts)};
}
// The FTP chain's creation and its teardown lines.
inline Lines ftp_start() { return {"iptables -N block_ftp_from_wan", "iptables -A INPUT -j block_ftp_from_wan"}; }
inline Lines ftp_end() {
  return {echo("iptables -D INPUT -j block_ftp_from_wan", kFtp), echo("iptables -F block_ftp_from_wan", kFtp),
          echo("iptables -X block_ftp_from_wan", kFtp)};
}
// block_create_chain and block_flash_chain of a service chain.
inline Lines chain_start(const std::string& c) { return {"iptables -N " + c, "iptables -A INPUT -j " + c}; }
inline Lines chain_end(const std::string& c) {
  return {echo("iptables -D INPUT -j " + c, kBlkwan), echo("iptables -F " + c, kBlkwan),
          echo("iptables -X " + c, kBlkwan)};
}
// A rule and its undo line into blkwan.clr (the shared builders): the line is written before the rule,
// so that the undo files cover what is installed at every moment.
inline std::vector<std::string> with_undo(const std::string& add, const std::string& del,
                                          const std::string& file = kBlkwan) {
  return {echo(del, file), add};
}

inline void append(Lines& to, const Lines& more) { to.insert(to.end(), more.begin(), more.end()); }
template <typename... L>
Lines cat(const L&... parts) {
  Lines out;
  (append(out, parts), ...);
  return out;
}

// The commands of one rule family as wanguard runs them: every undo line of the family first, in the
// order its files keep them, then the family's commands.
struct Family {
  Lines undo;
  Lines cmds;
  Family& rule(const std::string& add, const std::string& del, const std::string& file = kBlkwan) {
    undo.push_back(echo(del, file));
    cmds.push_back(add);
    return *this;
  }
  // A rule whose undo line the file already holds from an earlier run, or that has none.
  Family& bare(const std::string& add) {
    cmds.push_back(add);
    return *this;
  }
  Family& operator+=(const Family& o) {
    append(undo, o.undo);
    append(cmds, o.cmds);
    return *this;
  }
  Lines trace() const { return cat(undo, cmds); }
};
// A chain's family: the chain made before its rules, its teardown lines after their undo lines.
inline Lines chain_family(const std::string& chain, const Family& rules) {
  return cat(rules.undo, chain_end(chain), chain_start(chain), rules.cmds);
}
inline Lines mangle(const Family& drops = {}) { return cat(drops.undo, mangle_end(), mangle_start(), drops.cmds); }
inline Lines ftp_family(const Family& drops = {}) { return cat(drops.undo, ftp_end(), ftp_start(), drops.cmds); }

struct Result {
  int status = -1;
  std::string err;
};

// Runs a program of the build in this box with its standard error captured.
inline Result run_program(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
  const std::string err_path = "/tmp/wgtest.stderr";
  pid_t pid = fork();
  if (pid == 0) {
    int fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) dup2(fd, 2);
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  Result r;
  int st = 0;
  if (waitpid(pid, &st, 0) == pid) r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  r.err = read_file(err_path);
  return r;
}

inline Result run_wanguard() { return run_program({routerbox::bin_dir() + "/wanguard"}); }

// Runs a shell script; its status.
inline int sh(const std::string& script) { return std::system(script.c_str()) == 0 ? 0 : 1; }

inline std::string shell_out(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// The commands wanguard ran, in order, from the command trace ("[tid T] wanguard:FUNCTION:LINE: CMD").
inline Lines commands() {
  Lines out;
  for (const std::string& line : read_lines(routerbox::kTracePath)) {
    auto start = line.find("] ");
    if (start == std::string::npos) continue;
    const std::string rest = line.substr(start + 2);
    if (rest.rfind("wanguard:", 0) != 0) continue;
    auto colon = rest.find(": ");
    if (colon != std::string::npos) out.push_back(rest.substr(colon + 2));
  }
  return out;
}
// The function each of those commands was run from.
inline Lines functions() {
  Lines out;
  for (const std::string& line : read_lines(routerbox::kTracePath)) {
    auto start = line.find("] wanguard:");
    if (start == std::string::npos) continue;
    const std::string rest = line.substr(start + 11);
    out.push_back(rest.substr(0, rest.find(':')));
  }
  return out;
}
inline void clear_trace() { fs::remove(routerbox::kTracePath); }

// The whole packet filter as the box's own tools list it, without comments and counters.
inline std::string listing() {
  std::string out;
  for (const char* tool : {"iptables-save", "ip6tables-save"}) {
    for (std::string line : split_lines(shell_out(tool))) {
      if (line.empty() || line[0] == '#') continue;
      const auto counters = line.find(" [");
      if (line[0] == ':' && counters != std::string::npos) line.erase(counters);
      out += std::string(tool) + ": " + line + "\n";
    }
  }
  return out;
}

inline bool builtin(const std::string& chain) {
  for (const char* b : {"PREROUTING", "INPUT", "FORWARD", "OUTPUT", "POSTROUTING"})
    if (chain == b) return true;
  return false;
}

inline Tables tables() {
  Tables t;
  for (const auto& [tool, prefix] : {std::pair{"iptables-save", ""}, std::pair{"ip6tables-save", "ip6 "}}) {
    std::string table;
    for (const std::string& line : split_lines(shell_out(tool))) {
      if (line.empty() || line[0] == '#') continue;
      if (line[0] == '*') {
        table = line.substr(1);
      } else if (line[0] == ':') {
        const std::string chain = line.substr(1, line.find(' ') - 1);
        if (!builtin(chain)) t[prefix + table + " " + chain];
      } else if (line.rfind("-A ", 0) == 0) {
        const auto sp = line.find(' ', 3);
        t[prefix + table + " " + line.substr(3, sp - 3)].push_back(line.substr(sp + 1));
      }
    }
  }
  return t;
}

// The rules the box's firewall holds before wanguard runs: they make every table exist and must
// survive both wanguard and its undo files.
inline const Tables kBaseline = {
    {"filter INPUT", {"-i lo -j ACCEPT"}},
    {"filter FORWARD", {"-o lo -j ACCEPT"}},
    {"mangle PREROUTING", {"-i lo -j ACCEPT"}},
    {"ip6 filter INPUT", {"-i lo -j ACCEPT"}},
};

// Runs every undo file wanguard left the way a teardown does: the per-WAN files, then the service
// rules, then the two chains; each with `sh -e`, so a line that matches no rule fails the run.
inline void run_undo_files() {
  for (const auto& e : fs::directory_iterator(kNat)) {
    const std::string name = e.path().filename();
    if (name.rfind("blkwan.wan", 0) == 0) {
      EXPECT_EQ(sh("sh -e " + e.path().string()), 0) << name;
    }
  }
  for (const std::string& f : {kBlkwan, kFtp, kPkts}) {
    if (fs::exists(f)) {
      EXPECT_EQ(sh("sh -e " + f), 0) << f;
    }
  }
}

class Store {
 public:
  Store() : h_(open_csman(nullptr, 0)) { EXPECT_GE(h_, 0); }
  ~Store() {
    if (h_ >= 0) close_csman(h_);
  }
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  int handle() const { return h_; }
  void i(unsigned key, int v) const { EXPECT_EQ(write_csman_int(h_, key, v), 0) << std::hex << key; }
  void s(unsigned key, const std::string& v) const {
    EXPECT_EQ(write_csman_str(h_, key, v.c_str()), 0) << std::hex << key;
  }
  void ip(unsigned key, const std::string& dotted) const {
    in_addr a{};
    ASSERT_EQ(inet_pton(AF_INET, dotted.c_str(), &a), 1) << dotted;
    EXPECT_EQ(write_csman_ipaddr2(h_, key, a.s_addr), 0) << std::hex << key;
  }
  void clear(unsigned key) const { write_csman(h_, key, nullptr, 0, CSM_KIND_CLEAR); }

 private:
  int h_;
};

// A box whose store turns every optional family off (service ports, telnet, HTTP and HTTPS restricted
// to no WAN) and whose packet filter holds the baseline; tests switch on what they are about.
class GuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(routerbox::inside_box());
    st.i(0x15000E, 1);  // service-port blocking off
    st.i(0x150015, 1);  // telnet blocking off
    st.i(0x20100, 1);   // HTTP restricted to WAN slot kind 0: nothing
    st.i(0x20150, 1);   // HTTPS likewise
    ASSERT_EQ(sh("iptables -A INPUT -i lo -j ACCEPT && iptables -A FORWARD -o lo -j ACCEPT && "
                 "iptables -t mangle -A PREROUTING -i lo -j ACCEPT && ip6tables -A INPUT -i lo -j ACCEPT"),
              0);
    before = listing();
    ASSERT_EQ(tables(), kBaseline);
  }

  // The LAN (br0, 192.168.1.1/255.255.255.0) and the main WAN (usbnet0, 10.64.1.2), enabled.
  void lan_and_main_wan() const {
    st.s(0x8000F201, "br0");
    st.ip(0x10004, "192.168.1.1");
    st.ip(0x10005, "255.255.255.0");
    st.i(0x10083, 1);
    st.s(0x8001000B, "usbnet0");
    st.ip(0x80010002, "10.64.1.2");
  }

  // Runs wanguard once: status 0, nothing on standard error.
  void guard() const {
    const Result r = run_wanguard();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
  }

  // The undo files leave the packet filter exactly as it was before the first run.
  void undo_restores() const {
    run_undo_files();
    EXPECT_EQ(listing(), before);
  }

  Store st;
  std::string before;
};

// kBaseline with more rules: `head` rules go before a built-in chain's baseline rule (inserted with
// -I), `tail` rules after it; chains of our own are taken as given.
inline Tables with_baseline(const Tables& tail, const Tables& head = {}) {
  Tables t = kBaseline;
  for (const auto& [k, rules] : tail) append(t[k], rules);
  for (const auto& [k, rules] : head) t[k].insert(t[k].begin(), rules.begin(), rules.end());
  return t;
}

}  // namespace wgtest
