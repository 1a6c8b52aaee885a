/*
 * Creates veth pairs, brings interfaces up, reads their flags and sends test frames, keeping no
 * state between calls. For a veth pair, NlRequest assembles a nested rtnetlink message and talk()
 * sends it and waits for the kernel's answer; flags go through ioctl and frames through a packet
 * socket. Names are checked with valid_ifname() before a system call uses them. Functions that
 * change something return an empty string on success, else a text saying what failed.
 */
#include "netlink.h"

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_link.h>
#include <linux/if_packet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/veth.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <cerrno>
#include <cstring>
#include <vector>

#include "sysutil.h"

namespace routerbox::detail {
namespace {

// Builds one rtnetlink request: attributes are appended 4-byte aligned; nests are closed by offset.
class NlRequest {
 public:
  // resize() zero-fills the header, and its length stays 0 until data() sets it. Each request gets
  // a socket of its own in talk(), so one fixed sequence number is enough.
  NlRequest(unsigned short type, unsigned short flags) {
    buf_.resize(NLMSG_ALIGN(sizeof(nlmsghdr)));
    auto* h = header();
    h->nlmsg_type = type;
    h->nlmsg_flags = flags;
    h->nlmsg_seq = 1;
  }
  void put(const void* data, size_t len) {
    size_t at = buf_.size();
    buf_.resize(at + NLMSG_ALIGN(len));
    std::memcpy(buf_.data() + at, data, len);
  }
  // rta_len leaves out the padding, while the buffer grows by the padded size. "eth1" with its NUL
  // is 5 bytes: rta_len is 4 + 5 = 9 and the attribute takes 12.
  void attr(unsigned short type, const void* data, size_t len) {
    rtattr a{};
    a.rta_type = type;
    a.rta_len = static_cast<unsigned short>(RTA_LENGTH(len));
    size_t at = buf_.size();
    buf_.resize(at + RTA_SPACE(len));
    std::memcpy(buf_.data() + at, &a, sizeof a);
    if (len) std::memcpy(buf_.data() + at + RTA_LENGTH(0), data, len);
  }
  void attr_str(unsigned short type, const std::string& s) { attr(type, s.c_str(), s.size() + 1); }
  // Gives an offset, not a pointer, because later appends may move the buffer.
  size_t begin_nest(unsigned short type) {
    size_t at = buf_.size();
    attr(type, nullptr, 0);
    return at;
  }
  // The nest's length runs to the current end of the buffer, so close it after its last attribute
  // and before anything that belongs outside it.
  void end_nest(size_t at) {
    rtattr a{};
    std::memcpy(&a, buf_.data() + at, sizeof a);
    a.rta_len = static_cast<unsigned short>(buf_.size() - at);
    std::memcpy(buf_.data() + at, &a, sizeof a);
  }
  // Fills in the total length, so call it after the last append; the pointer holds until the
  // buffer next grows.
  const char* data() {
    header()->nlmsg_len = static_cast<unsigned>(buf_.size());
    return buf_.data();
  }
  size_t size() const { return buf_.size(); }

 private:
  nlmsghdr* header() { return reinterpret_cast<nlmsghdr*>(buf_.data()); }
  std::vector<char> buf_;
};

// Sends one request and reads one reply. The request must carry NLM_F_ACK: without it the kernel
// answers a successful change with nothing and recv() would wait on.
std::string talk(NlRequest& req) {
  Fd sock(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
  if (!sock.ok()) return errno_text("netlink socket");
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  const char* data = req.data();
  if (::sendto(sock.get(), data, req.size(), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
    return errno_text("netlink send");
  alignas(nlmsghdr) char reply[4096];
  ssize_t n = ::recv(sock.get(), reply, sizeof reply, 0);
  if (n < 0) return errno_text("netlink receive");
  for (auto* h = reinterpret_cast<nlmsghdr*>(reply); NLMSG_OK(h, static_cast<unsigned>(n));
       h = NLMSG_NEXT(h, n)) {
    if (h->nlmsg_type == NLMSG_ERROR) {
      if (h->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) return "netlink: short error reply";
      const auto* e = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
      // An error message with code 0 is the acknowledgement. Otherwise the code is a negative
      // errno, such as -17 for a name that exists already.
      if (e->error == 0) return {};
      errno = -e->error;
      return errno_text("netlink");
    }
  }
  return "netlink: no acknowledgement";
}

}  // namespace

bool valid_ifname(const std::string& name) {
  // IFNAMSIZ (16) counts the NUL, so 15 bytes is the longest name. The ioctl callers rely on this
  // when they copy size() + 1 bytes into ifr_name.
  if (name.empty() || name.size() >= IFNAMSIZ || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c <= ' ' || c == '/' || c == ':' || c >= 0x7f) return false;
  return true;
}

std::string add_veth(const std::string& name, const std::string& peer) { return add_veth_ns(name, peer, -1); }

std::string add_veth_ns(const std::string& name, const std::string& peer, int peer_netns_fd) {
  if (!valid_ifname(name)) return "bad interface name '" + name + "'";
  if (!valid_ifname(peer)) return "bad interface name '" + peer + "'";
  // CREATE with EXCL makes an existing name an error instead of a change to that interface.
  NlRequest req(RTM_NEWLINK, NLM_F_REQUEST | NLM_F_ACK | NLM_F_CREATE | NLM_F_EXCL);
  ifinfomsg ifi{};
  ifi.ifi_family = AF_UNSPEC;
  req.put(&ifi, sizeof ifi);
  req.attr_str(IFLA_IFNAME, name);
  size_t linkinfo = req.begin_nest(IFLA_LINKINFO);
  req.attr_str(IFLA_INFO_KIND, "veth");
  size_t infodata = req.begin_nest(IFLA_INFO_DATA);
  size_t peerinfo = req.begin_nest(VETH_INFO_PEER);
  // The peer is described like a link of its own: an ifinfomsg first, then its attributes.
  req.put(&ifi, sizeof ifi);
  req.attr_str(IFLA_IFNAME, peer);
  // With -1 the attribute is left out and the peer is created in the current namespace.
  if (peer_netns_fd >= 0) {
    const unsigned fd = static_cast<unsigned>(peer_netns_fd);
    req.attr(IFLA_NET_NS_FD, &fd, sizeof fd);
  }
  req.end_nest(peerinfo);
  req.end_nest(infodata);
  req.end_nest(linkinfo);
  std::string err = talk(req);
  if (!err.empty()) return "veth " + name + ":" + peer + ": " + err;
  return {};
}

std::string link_up(const std::string& name) {
  if (!valid_ifname(name)) return "bad interface name '" + name + "'";
  Fd sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!sock.ok()) return errno_text("socket");
  ifreq ifr{};
  std::memcpy(ifr.ifr_name, name.c_str(), name.size() + 1);
  // The flags are read first because the set call replaces them as a whole; writing IFF_UP alone
  // would clear the others.
  if (::ioctl(sock.get(), SIOCGIFFLAGS, &ifr) != 0) return errno_text("SIOCGIFFLAGS " + name);
  ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
  if (::ioctl(sock.get(), SIOCSIFFLAGS, &ifr) != 0) return errno_text("SIOCSIFFLAGS " + name);
  return {};
}

bool link_running(const std::string& name) {
  if (!valid_ifname(name)) return false;
  Fd sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!sock.ok()) return false;
  ifreq ifr{};
  std::memcpy(ifr.ifr_name, name.c_str(), name.size() + 1);
  if (::ioctl(sock.get(), SIOCGIFFLAGS, &ifr) != 0) return false;
  // IFF_RUNNING follows the operational state, which the kernel sets once the link is ready to send.
  return (ifr.ifr_flags & (IFF_UP | IFF_RUNNING)) == (IFF_UP | IFF_RUNNING);
}

std::string send_frames(const std::string& ifname, unsigned count, unsigned size) {
  if (!valid_ifname(ifname)) return "bad interface name '" + ifname + "'";
  // The lower bound also guarantees room for the 14 header bytes written below.
  if (size < ETH_ZLEN || size > ETH_FRAME_LEN) return "frame size must be 60 to 1514 bytes";
  unsigned index = ::if_nametoindex(ifname.c_str());
  if (index == 0) return errno_text("interface " + ifname);
  // A local experimental EtherType: the peer counts the frames and hands them to no protocol.
  constexpr unsigned short kEtherType = 0x88B5;
  Fd sock(::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(kEtherType)));
  if (!sock.ok()) return errno_text("packet socket");
  std::vector<unsigned char> frame(size, 0);
  std::memset(frame.data(), 0xff, ETH_ALEN);                                 // broadcast
  const unsigned char src[ETH_ALEN] = {0x02, 0x52, 0x42, 0x00, 0x00, 0x01};  // locally administered
  std::memcpy(frame.data() + ETH_ALEN, src, ETH_ALEN);
  // The EtherType goes out high byte first: 0x88, then 0xB5.
  frame[12] = kEtherType >> 8;
  frame[13] = kEtherType & 0xff;
  sockaddr_ll to{};
  to.sll_family = AF_PACKET;
  to.sll_ifindex = static_cast<int>(index);
  to.sll_halen = ETH_ALEN;
  std::memset(to.sll_addr, 0xff, ETH_ALEN);
  // Stops at the first frame that fails; those before it have already been sent.
  for (unsigned i = 0; i < count; ++i) {
    ssize_t n =
        ::sendto(sock.get(), frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    if (n != static_cast<ssize_t>(frame.size())) return errno_text("send on " + ifname);
  }
  return {};
}

}  // namespace routerbox::detail
