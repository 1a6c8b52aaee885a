/*
 * Gives the program register and PHY access to the Ethernet switch, either through the driver's
 * private ioctls on eth0 or through a simulated chip kept in a directory. open_switch chooses the
 * side from an environment variable, and both sides offer the same four calls, so callers need not
 * know which one they hold. The simulator loads its state file when opened, logs each access as it
 * happens and writes the state back when it is destroyed. A run that dies early therefore leaves
 * its log but not its register changes.
 */
#include "switch_access.h"

#include <fcntl.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "support/files.h"
#include "support/handles.h"

namespace vlan {
namespace {

// The Ethernet driver's device-private requests (SIOCDEVPRIVATE + 0, + 3, + 4).
constexpr unsigned long kRegRequest = 0x89F0;
constexpr unsigned long kMiiReadRequest = 0x89F3;
constexpr unsigned long kMiiWriteRequest = 0x89F4;
// The interface whose driver answers the requests.
constexpr const char* kCpuPort = "eth0";

// What the driver reads behind the request's data pointer.
struct RegRecord {
  std::uint32_t command;   // 0 read, 1 write
  std::uint32_t constant;  // always 2
  std::uint32_t reg;
  std::uint32_t value;
};
// The PHY requests use this layout instead of RegRecord: value_in carries a write to the driver,
// and value_out brings back the result of a read.
struct MiiRecord {
  std::uint32_t phy;
  std::uint32_t reg;
  std::uint32_t value_in;
  std::uint32_t value_out;
};
// The driver reads these records as raw memory, so a field added or widened has to break the build
// here, not the requests at run time.
static_assert(sizeof(RegRecord) == 16 && sizeof(MiiRecord) == 16);
static_assert(sizeof(ifreq) == 40, "the driver expects the platform's 40-byte interface request");

// Passes each call to the driver as one ioctl and keeps nothing but the socket and the prepared
// interface name.
class IoctlSwitch final : public SwitchAccess {
 public:
  explicit IoctlSwitch(support::Fd sock) : sock_(std::move(sock)) {
    std::memset(&request_, 0, sizeof request_);
    std::snprintf(request_.ifr_name, sizeof request_.ifr_name, "%s", kCpuPort);
  }
  bool reg_read(std::uint32_t reg, std::uint32_t* value) override {
    RegRecord r{0, 2, reg, 0};
    // The driver puts its answer into the local record; on failure the caller's value stays
    // untouched.
    if (!send(kRegRequest, &r)) return false;
    *value = r.value;
    return true;
  }
  bool reg_write(std::uint32_t reg, std::uint32_t value) override {
    RegRecord r{1, 2, reg, value};
    return send(kRegRequest, &r);
  }
  bool mii_read(std::uint32_t phy, std::uint32_t reg, std::uint32_t* value) override {
    MiiRecord m{phy, reg, 0, 0};
    // The answer is in value_out; value_in would still be the 0 sent along.
    if (!send(kMiiReadRequest, &m)) return false;
    *value = m.value_out;
    return true;
  }
  bool mii_write(std::uint32_t phy, std::uint32_t reg, std::uint32_t value) override {
    MiiRecord m{phy, reg, value, 0};
    return send(kMiiWriteRequest, &m);
  }

 private:
  bool send(unsigned long request, void* record) {
    // ioctl may write into the structure it is given, so it gets a copy.
    ifreq ifr = request_;  // every request starts from the same name
    // Only the pointer travels in the request, so the record must live until ioctl returns; the
    // callers keep it on their stack.
    ifr.ifr_data = static_cast<char*>(record);
    return ::ioctl(sock_.get(), request, &ifr) == 0;
  }
  support::Fd sock_;
  ifreq request_;
};

// Register and PHY state of the simulated chip.
constexpr std::uint32_t kVlanCtrl = 0x90;
constexpr std::uint32_t kVlanData = 0x94;
// Writing this one with the busy bit set reads or writes a PHY register.
constexpr std::uint32_t kPhyIac = 0x701C;
constexpr std::uint32_t kBusy = 0x80000000u;
// At this MII address the switch's own registers answer instead of a PHY.
constexpr std::uint32_t kSwitchPhy = 0x1F;

// Models the chip as three maps in which anything never written reads as 0. The maps are ordered,
// so equal states give equal files.
class SimSwitch final : public SwitchAccess {
 public:
  SimSwitch(std::string dir, support::Fd log) : dir_(std::move(dir)), log_(std::move(log)) {}
  ~SimSwitch() override { save(); }

  bool load(std::string* why) {
    const std::string path = dir_ + "/" + kSwitchSimState;
    std::string text;
    if (::access(path.c_str(), F_OK) != 0) return true;  // a chip fresh from reset
    if (!support::read_small_file(path.c_str(), text, 1 << 20)) {
      if (why) *why = "cannot read " + path;
      return false;
    }
    size_t pos = 0;
    while (pos < text.size()) {
      size_t end = text.find('\n', pos);
      // A last line without a line end is still read.
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(pos, end - pos);
      pos = end + 1;
      unsigned a = 0, b = 0, c = 0;
      // Each line is tried against the three forms save() writes and ignored if none fits; %x also
      // takes the "0x" written there.
      if (std::sscanf(line.c_str(), "reg %x %x", &a, &b) == 2) {
        regs_[a] = b;
      } else if (std::sscanf(line.c_str(), "phy %u %u %x", &a, &b, &c) == 3) {
        phys_[{a, b}] = c;
      } else if (std::sscanf(line.c_str(), "vlan %u %x", &a, &b) == 2) {
        vlans_[a] = b;
      }
    }
    return true;
  }

  bool reg_read(std::uint32_t reg, std::uint32_t* value) override {
    *value = get(reg);
    record("r 0x%04" PRIx32 " 0x%08" PRIx32 "\n", reg, *value);
    return true;
  }
  bool reg_write(std::uint32_t reg, std::uint32_t value) override {
    // Logged before it is carried out, so the log shows the command with its busy bit, which a
    // later read no longer has.
    record("w 0x%04" PRIx32 " 0x%08" PRIx32 "\n", reg, value);
    put(reg, value);
    return true;
  }
  bool mii_read(std::uint32_t phy, std::uint32_t reg, std::uint32_t* value) override {
    *value = phy == kSwitchPhy ? get(reg) : phys_[{phy & 0x1F, reg & 0x1F}];
    record("mr 0x%02" PRIx32 " 0x%04" PRIx32 " 0x%08" PRIx32 "\n", phy, reg, *value);
    return true;
  }
  bool mii_write(std::uint32_t phy, std::uint32_t reg, std::uint32_t value) override {
    record("mw 0x%02" PRIx32 " 0x%04" PRIx32 " 0x%08" PRIx32 "\n", phy, reg, value);
    // Switch registers keep all 32 bits and can start commands; PHY registers keep 16.
    if (phy == kSwitchPhy)
      put(reg, value);
    else
      phys_[{phy & 0x1F, reg & 0x1F}] = value & 0xFFFF;
    return true;
  }

 private:
  std::uint32_t get(std::uint32_t reg) {
    // Looks up without inserting, so reading an unknown register adds no line to the saved state.
    auto it = regs_.find(reg);
    return it == regs_.end() ? 0 : it->second;
  }
  // A write that starts a command is carried out at once, so the busy bit reads back clear.
  void put(std::uint32_t reg, std::uint32_t value) {
    // Writing 0x80001002 is function 1 on VLAN 2: the entry is taken from kVlanData, which must be
    // written beforehand, and the register then reads 0x00001002.
    if (reg == kVlanCtrl && (value & kBusy)) {
      const std::uint32_t function = (value >> 12) & 0xF;
      const std::uint32_t vid = value & 0xFFF;
      if (function == 1) vlans_[vid] = get(kVlanData);    // write entry
      if (function == 0) regs_[kVlanData] = vlans_[vid];  // read entry
      value &= ~kBusy;
    } else if (reg == kPhyIac && (value & kBusy)) {
      // In 0x82380000 the operation is 2 (read), the PHY 3 and its register 1. If that holds
      // 0x1234, the register reads back 0x02381234, with the result in the low half and busy
      // clear.
      const std::uint32_t op = (value >> 18) & 3;
      const std::uint32_t addr = (value >> 20) & 0x1F;
      const std::uint32_t phy_reg = (value >> 25) & 0x1F;
      if (op == 1) phys_[{addr, phy_reg}] = value & 0xFFFF;
      if (op == 2) value = (value & ~0xFFFFu) | (phys_[{addr, phy_reg}] & 0xFFFF);
      value &= ~kBusy;
    }
    // Stored last, after the busy bit is cleared and a PHY result filled in, so a caller polling
    // for completion succeeds on its first read.
    regs_[reg] = value;
  }
  // The format is argument 2 because the object itself counts as the first. The longest line
  // logged is 36 characters, well within the buffer.
  void record(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    char line[96];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    // One write per line, appended, so the log stays whole even if the program dies mid-run.
    if (n > 0) (void)!::write(log_.get(), line, static_cast<size_t>(n));
  }
  // Must write what load() parses: PHY and VLAN numbers in decimal, register numbers and values in
  // hexadecimal.
  void save() {
    std::string text;
    char line[64];
    for (const auto& [reg, value] : regs_) {
      std::snprintf(line, sizeof line, "reg 0x%04" PRIx32 " 0x%08" PRIx32 "\n", reg, value);
      text += line;
    }
    for (const auto& [key, value] : phys_) {
      std::snprintf(line, sizeof line, "phy %" PRIu32 " %" PRIu32 " 0x%04" PRIx32 "\n", key.first, key.second,
                    value);
      text += line;
    }
    for (const auto& [vid, value] : vlans_) {
      std::snprintf(line, sizeof line, "vlan %" PRIu32 " 0x%08" PRIx32 "\n", vid, value);
      text += line;
    }
    support::replace_file((dir_ + "/" + kSwitchSimState).c_str(), text, 0644);
  }

  std::string dir_;
  support::Fd log_;
  std::map<std::uint32_t, std::uint32_t> regs_;
  // Keyed by PHY address and register number, each five bits wide.
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> phys_;
  std::map<std::uint32_t, std::uint32_t> vlans_;
};

}  // namespace

// The result of mkdir is not checked, since the directory may already exist; if it can't be used,
// opening the log fails and says why. The log is appended to, so it grows over several runs.
std::unique_ptr<SwitchAccess> open_switch_sim(const std::string& dir, std::string* why) {
  ::mkdir(dir.c_str(), 0755);
  const std::string log_path = dir + "/" + kSwitchSimLog;
  support::Fd log(::open(log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (!log.ok()) {
    if (why) *why = "cannot open " + log_path + ": " + std::strerror(errno);
    return nullptr;
  }
  auto sim = std::make_unique<SimSwitch>(dir, std::move(log));
  if (!sim->load(why)) return nullptr;
  return sim;
}

std::unique_ptr<SwitchAccess> open_switch(std::string* why) {
  // The switch socket is made on either side: on the router it carries the requests, and a router
  // that cannot make it is not fit to be programmed.
  support::Fd sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!sock.ok()) {
    if (why) *why = std::string("switch socket: ") + std::strerror(errno);
    return nullptr;
  }
  const char* sim = std::getenv(kSwitchSimEnv);
  // A variable that is set but empty counts as unset and leads to the real switch.
  if (sim && *sim) return open_switch_sim(sim, why);
  return std::make_unique<IoctlSwitch>(std::move(sock));
}

}  // namespace vlan
