// bond_traffic: per bond 0..2, the bond's and its slaves' traffic, per second only.
#include <fcntl.h>
#include <unistd.h>

#include <string_view>

#include "dashboard_common.h"
#include "dashboard_monitors.h"
#include "support/checks.h"

namespace usagemond {
namespace {

constexpr int kBonds = 3;
constexpr int kSlaves = 4;
// Base of a run of store items, one per bond: bond 2 is read from 0xB20070 + 2 = 0xB20072.
constexpr unsigned kBondConfigured = 0xB20070;
constexpr unsigned kBondDisplayName = 0xB200B0;

struct bond_sample {
  int64_t time;
  uint64_t bond_total;
  uint64_t slave_total[kSlaves];
};

// State of one bond. configured is the state last acted on and seen the latest store value;
// check() compares the two to find starts and stops. An empty ifname means the bond's slaves file
// has not been opened since the last start or failure, and loop() then takes no samples. The block
// is cleared with memset, so it must not gain members that own resources.
struct bond_block {
  history<bond_sample, 120> h;
  char ifname[kIfNameSize];
  char slave[kSlaves][kIfNameSize];
  char display[64];
  char slave_display[kSlaves][64];
  int configured;
  int seen;
};

struct bond_buffer {
  bond_block bond[kBonds];
};

bond_buffer* g_buf = nullptr;

const doc_set kDocs{"dashboard_bond", "/tmp/dashboard/bond_traffic_%s_%d_tmp.xml",
                    "/tmp/dashboard/bond_traffic_%s_%d.xml", "/usr/www/bond_traffic_%s_%d.xml", 60};

int write_bond(int b) {
  if (g_buf == nullptr || b < 0 || b >= kBonds) return 0;
  const bond_block& k = g_buf->bond[b];
  return publish(
      k.h, kSec, kDocs, b,
      [&k](int fd) {
        // Six output bytes for each byte of a 64-byte name, the length of the longest predefined
        // XML entities (quote and apostrophe).
        char esc[64 * 6];
        xml_escape(k.display, esc, sizeof esc);
        dh_printf(fd, "    <namemap_bond>%s</namemap_bond>\n", esc);
        for (int i = 0; i < kSlaves; ++i) {
          // An empty name marks an unused slot. The sample writer below skips the same slots, so
          // names and values carry matching slave numbers.
          if (k.slave[i][0] == '\0') continue;
          xml_escape(k.slave_display[i], esc, sizeof esc);
          dh_printf(fd, "    <namemap_slave%d>%s</namemap_slave%d>\n", i, esc, i);
        }
      },
      [&k, b](int fd, const bond_sample& x) {
        dh_printf(fd, "    <bond%d_txrx>%llu</bond%d_txrx>\n", b,
                  static_cast<unsigned long long>(x.bond_total), b);
        for (int i = 0; i < kSlaves; ++i)
          if (k.slave[i][0] != '\0')
            dh_printf(fd, "    <slave%d_txrx>%llu</slave%d_txrx>\n", i,
                      static_cast<unsigned long long>(x.slave_total[i]), i);
      });
}

void remove_bond_doc(int b) {
  char path[kPathMax];
  // The path is spelled out here, so it has to change together with the one in kDocs.
  std::snprintf(path, sizeof path, "/tmp/dashboard/bond_traffic_sec_%d.xml", b);
  ::unlink(path);
}

// A bond that (re)starts begins a fresh history.
void restart_block(bond_block& k) {
  std::memset(static_cast<void*>(&k), 0, sizeof k);
  history_reset(k.h, pass_time());
  // The memset has cleared configured; left at 0, it would make the next check() see another start
  // and wipe the new history.
  k.configured = k.seen = 1;
}

// "N:name" pairs, blank separated, at most four; stops at the first that does not parse. Names that are
// not interface names end the list as well.
void read_slaves(std::string_view text, bond_block& k) {
  // Emptying the slots first keeps a slave that has left the bond from staying behind when the new
  // list is shorter.
  for (int i = 0; i < kSlaves; ++i) {
    k.slave[i][0] = '\0';
    k.slave_display[i][0] = '\0';
  }
  for (int i = 0; i < kSlaves; ++i) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n'))
      text.remove_prefix(1);
    size_t end = text.find_first_of(" \t\n");
    std::string_view pair = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end);
    size_t colon = pair.find(':');
    // At most three digits before the colon, so num stays within 999. With "0:eth1 2:eth3", slot 0
    // gets eth1 shown as WAN-1(slave1) and slot 1 gets eth3 shown as WAN-3(slave2).
    if (colon == std::string_view::npos || colon == 0 || colon > 3) return;
    int num = 0;
    for (char c : pair.substr(0, colon)) {
      if (c < '0' || c > '9') return;
      num = num * 10 + (c - '0');
    }
    std::string_view name = pair.substr(colon + 1);
    if (!support::is_ifname(name)) return;
    // The copy has no bound of its own: it relies on is_ifname to accept only names that fit the
    // field with their terminator.
    std::memcpy(k.slave[i], name.data(), name.size());
    k.slave[i][name.size()] = '\0';
    std::snprintf(k.slave_display[i], sizeof k.slave_display[i], "WAN-%d(slave%d)", num + 1, i + 1);
  }
}

int init(int handle) {
  if (buffer_alloc(g_buf, "init_bond_traffic") == nullptr) return 0;
  for (int b = 0; b < kBonds; ++b) {
    bond_block& k = g_buf->bond[b];
    history_reset(k.h, pass_time());
    k.configured = store_int(handle, kBondConfigured + static_cast<unsigned>(b)) != 0;
    if (k.configured) write_bond(b);
  }
  return 1;
}

// Works in two rounds: the first brings configured in line with the store, the second refreshes
// interface and slave names of the configured bonds. loop() depends on the names left here.
int check(int handle) {
  if (g_buf == nullptr) {
    DH_WARN("check_bond_traffic", "can't do checkfunction");
    return 0;
  }
  for (int b = 0; b < kBonds; ++b) {
    bond_block& k = g_buf->bond[b];
    k.seen = store_int(handle, kBondConfigured + static_cast<unsigned>(b)) != 0;
    if (k.configured == 0 && k.seen == 1) {
      DH_LOG("check_bond_traffic", "dashboard-bond%d start", b);
      restart_block(k);
      write_bond(b);
    } else if (k.configured == 1 && k.seen == 0) {
      DH_LOG("check_bond_traffic", "dashboard-bond%d stop", b);
      std::memset(static_cast<void*>(&k), 0, sizeof k);
      remove_bond_doc(b);
    }
  }
  for (int b = 0; b < kBonds; ++b) {
    bond_block& k = g_buf->bond[b];
    if (k.configured == 0) {
      k.ifname[0] = '\0';
      continue;
    }
    char path[kPathMax];
    std::snprintf(path, sizeof path, "/sys/class/net/bond%d/bonding/slaves", b);
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // Without the slaves file the bond counts as down. Clearing ifname pauses sampling and makes
    // its return begin a fresh history.
    if (fd < 0) {
      k.ifname[0] = '\0';
      continue;
    }
    char text[512];
    ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    // A failed read gives an empty text, which clears the slave slots but leaves the bond itself
    // in use.
    text[n > 0 ? n : 0] = '\0';
    // This must come before ifname, display and slaves are filled in, because restart_block wipes
    // them. The start code is 40 to 42, by bond.
    if (k.ifname[0] == '\0') {
      restart_block(k);
      remove_bond_doc(b);
      write_start_code(handle, 40 + b);
    }
    std::snprintf(k.ifname, sizeof k.ifname, "bond%d", b);
    store_str(handle, kBondDisplayName, k.display, sizeof k.display);
    read_slaves(text, k);
  }
  return 1;
}

int term(int) {
  buffer_free(g_buf);
  remove_by_prefix("bond_traffic", nullptr);
  return 1;
}

// Received plus sent counters of one interface. UINT64_MAX stands for "no reading", since 0 is a
// valid total.
uint64_t total_of(const char* name, bool log) {
  const netdev_entry* e = nullptr;
  if (!netdev_is_alive(name)) {
    if (log) DH_LOG("get_bond_traffic_item", "netdev(%s) is not alive", name);
    return UINT64_MAX;
  }
  if ((e = netdev_find(name)) == nullptr) {
    if (log) DH_LOG("get_bond_traffic_item", "can not find netdev(%s)", name);
    return UINT64_MAX;
  }
  return rx_of(*e) + tx_of(*e);
}

int loop(int, int view) {
  if (g_buf == nullptr) return 0;
  for (int b = 0; b < kBonds; ++b) {
    bond_block& k = g_buf->bond[b];
    if (k.configured == 0 || k.ifname[0] == '\0') continue;
    uint64_t total = total_of(k.ifname, true);
    // Without a reading of its own the bond gets no sample in this pass, whereas a slave without
    // one is recorded as 0.
    if (total == UINT64_MAX) continue;
    bond_sample x{pass_time(), total, {}};
    for (int i = 0; i < kSlaves; ++i) {
      if (k.slave[i][0] == '\0') continue;
      uint64_t t = total_of(k.slave[i], false);
      x.slave_total[i] = t == UINT64_MAX ? 0 : t;
    }
    // Pushed straight into the seconds ring, so no minute or hour means are formed. The document
    // is rewritten only for the viewed bond, with view counting from 1.
    ring_push(k.h.res[kSec], x);
    if (view == b + 1) write_bond(b);
  }
  return 1;
}

int write_sec(int b) { return write_bond(b); }

}  // namespace

const monitor_ops bond_traffic_ops{init,    check,   term,    loop,    write_sec,
                                   nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace usagemond
