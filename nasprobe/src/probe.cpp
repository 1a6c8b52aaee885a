#include "probe.h"

#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "modemkit/qmicmd.h"
#include "support/checks.h"
#include "support/handles.h"
#include "support/qmux.h"
#include "support/router_guard.h"

namespace nasprobe {
namespace {

constexpr size_t kResponseSize = 8192;
constexpr size_t kRequestBuffer = 32 * 1024;
constexpr int kWaitSeconds = 2;
using support::kQmiControl;
using support::kQmiControlResponse;
using support::kQmiGetClientId;
using support::kQmiNas;
using support::kQmiReleaseClientId;
using support::kQmiServiceResponse;

// Ends without a newline because print_usage adds it. The tests compare this text character by
// character, so change both together.
constexpr const char* kUsage =
    "Usage : Send specified command to device\n\tCommand: nasprobe\n\t\t-i : interface (like /dev/qcqmi0)\n"
    "\t\t-D : Dump packet\n\t\t-o : output file\n\t\t-m : commande set\n"
    "\t\t\t1 : qmi_nas_get_cell_location_info\n\t\t\t2 : qmi_nas_get_serving_system\n"
    "\t\t\t3 : qmi_nas_get_lte_cphy_ca_info";

const uint8_t* bytes_of(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// The last query leaves the switch to share the final return, so a value outside the enum gets a
// name as well.
const char* query_name(Query q) {
  switch (q) {
    case Query::cell_location:
      return "qmi_nas_get_cell_location_info";
    case Query::serving_system:
      return "qmi_nas_get_serving_system";
    case Query::lte_ca_info:
      break;
  }
  return "qmi_nas_get_lte_cphy_ca_info";
}

}  // namespace

void print_usage() {
  std::printf("%s\n", kUsage);
  std::fflush(stdout);
}

// The one line a usage mistake gets on standard error, besides the usage text on standard output.
void usage_line(const std::string& why) {
  std::fflush(stdout);
  std::fprintf(stderr, "nasprobe: %s; see nasprobe --help\n", why.c_str());
}

bool parse_options(int argc, char** argv, Options& o) {
  opterr = 0;
  optind = 1;
  std::string device, report;
  bool command_given = false;
  for (int c, at = optind; (at = optind, c = getopt(argc, argv, "i:Dm:o:")) != -1;) {
    switch (c) {
      case 'i':
        if (optarg[0] == '\0') {
          std::printf("Invalid Device Node\n");
          print_usage();
          usage_line("-i wants a device path, not ''");
          return false;
        }
        device = optarg;
        break;
      case 'D':
        o.dump = true;
        break;
      case 'm': {
        unsigned long long n = 0;
        command_given = true;
        o.command = support::parse_decimal(optarg, 1000000, &n) ? static_cast<int>(n) : 0;
        // Another number is a command set that asks nothing: the run still opens the device and
        // empties the report, and ends as every run does.
        if (o.command == 0)
          usage_line(std::string("-m wants a command set (1, 2 or 3), not '") + optarg + "'");
        else if (o.command > 3)
          usage_line(std::string("-m ") + optarg + " is no command set (1, 2 or 3): nothing is asked");
        break;
      }
      case 'o':
        if (optarg[0] == '\0') {
          std::printf("Invalid File path\n");
          print_usage();
          usage_line("-o wants a file path, not ''");
          return false;
        }
        report = optarg;
        std::printf("Output file [%s]\n", optarg);
        break;
      default: {
        std::printf("Not suppot option -%c\n", optopt);
        print_usage();
        const bool known = optopt != 0 && std::strchr("iDmo", optopt) != nullptr;
        if (known) {
          const char opt[3] = {'-', static_cast<char>(optopt), '\0'};
          usage_line(std::string(opt) + " needs a value");
        } else if (optopt > ' ' && optopt < 0x7F && optopt != '-') {
          const char opt[3] = {'-', static_cast<char>(optopt), '\0'};
          usage_line(std::string("unknown option '") + opt + "'");
        } else {
          usage_line(std::string("unknown option '") + (at < argc ? argv[at] : "?") + "'");
        }
        return false;
      }
    }
  }
  // Words that are no option are ignored, as they always were; whoever typed one is told.
  for (int i = optind; i < argc; ++i) usage_line(std::string("argument '") + argv[i] + "' ignored (no option takes it)");
  if (o.command == 0) {
    print_usage();
    if (!command_given) usage_line("no command set given (-m 1, 2 or 3)");
    return false;
  }
  // A path that does not fit its 63 characters is refused rather than cut to another file's name.
  if (device.size() > kPathMax || report.size() > kPathMax) {
    std::printf("%s path too long (at most %zu characters): %s\n",
                device.size() > kPathMax ? "Device" : "Report", kPathMax,
                device.size() > kPathMax ? device.c_str() : report.c_str());
    print_usage();
    usage_line(device.size() > kPathMax ? "-i: a path longer than 63 characters: " + device
                                        : "-o: a path longer than 63 characters: " + report);
    return false;
  }
  o.device = device.size() < 2 ? kDefaultDevice : device;
  o.report = report.size() < 2 ? kDefaultReport : report;
  return true;
}

// Counts 1 to 255 and then 1 again; 0 is the starting value and is never handed out. One byte is
// all the control header has for it.
uint8_t Probe::next_ctl_txn() {
  ctl_txn_ = ctl_txn_ == 0xFF ? 1 : static_cast<uint8_t>(ctl_txn_ + 1);
  return ctl_txn_;
}

// The same scheme over 1 to 65535, since the service header carries two bytes.
uint16_t Probe::next_nas_txn() {
  nas_txn_ = nas_txn_ == 0xFFFF ? 1 : static_cast<uint16_t>(nas_txn_ + 1);
  return nas_txn_;
}

void Probe::dump(const uint8_t* p, size_t n) const {
  if (opt_.dump) std::fputs(dump_bytes(p, n).c_str(), stdout);
}

// `resp` must have room for kResponseSize bytes. Standard output is flushed first so that the
// lines printed so far appear before a call that may wait. Callers take a return of 0 as no
// answer.
int Probe::send(const uint8_t* req, size_t len, uint8_t* resp) {
  std::fflush(stdout);
  return QMIcmd(opt_.device.c_str(), req, static_cast<int>(len), resp, static_cast<int>(kResponseSize),
                kWaitSeconds, 0);
}

int Probe::get_client_id(uint8_t service) {
  const uint8_t txn = next_ctl_txn();
  std::string tlvs;
  support::put_tlv(tlvs, 0x01, std::string(1, static_cast<char>(service)));
  const std::string req = support::qmux_message({0x00, kQmiControl, 0x00, 0x00, txn, kQmiGetClientId}, tlvs);
  dump(bytes_of(req), req.size());
  std::vector<uint8_t> resp(kResponseSize, 0);
  int r = send(bytes_of(req), req.size(), resp.data());
  const support::QmuxView answer{record_bytes(resp.data(), resp.size())};
  if (r == 0 || !answer.control() || answer.sdu_flags() != kQmiControlResponse || answer.txn() != txn ||
      answer.message() != kQmiGetClientId)
    return 0;
  Field area = answer.tlvs();
  if (opt_.dump) std::fputs(dump_tlvs(area).c_str(), stdout);
  int client = 0;
  TlvWalk walk{area};
  for (Tlv t; walk.next(t);) {
    uint8_t id = 0;
    uint16_t result = 0, error = 0;
    if (t.type == 0x01) {
      // The first byte is the service type.
      if (t.value.u8(1, id)) {
        client = id;
        std::printf("client_id ==%d\n ", client);
      }
    } else if (t.type == 0x02) {
      if (t.value.u16(0, result) && result != 0) {
        t.value.u16(2, error);
        std::printf("QMI Result [%d] Error [0x%04hX]\n ", result, error);
      }
    } else {
      std::printf("Unsupport Type [0x%02hhX]\n", t.type);
    }
  }
  return client;
}

int Probe::release_client_id(uint8_t service, uint8_t client) {
  const uint8_t txn = next_ctl_txn();
  std::string tlvs;
  support::put_tlv(tlvs, 0x01, std::string{static_cast<char>(service), static_cast<char>(client)});
  const std::string req =
      support::qmux_message({0x00, kQmiControl, 0x00, 0x00, txn, kQmiReleaseClientId}, tlvs);
  dump(bytes_of(req), req.size());
  std::vector<uint8_t> resp(kResponseSize, 0);
  int r = send(bytes_of(req), req.size(), resp.data());
  const support::QmuxView answer{record_bytes(resp.data(), resp.size())};
  if (r == 0 || !answer.control() || answer.sdu_flags() != kQmiControlResponse || answer.txn() != txn ||
      answer.message() != kQmiReleaseClientId)
    return 0;
  Field area = answer.tlvs();
  if (opt_.dump) std::fputs(dump_tlvs(area).c_str(), stdout);
  int result = 0;
  TlvWalk walk{area};
  for (Tlv t; walk.next(t);) {
    uint16_t v = 0;
    if (t.type == 0x02) {
      if (t.value.u16(0, v)) {
        result = v;
        std::printf("release client id qmi_result=%d\n", result);
      }
    } else if (t.type != 0x01) {
      std::printf("Unsupport Type [0x%02hhX]\n", t.type);
    }
  }
  return result;
}

int Probe::query(Query q) {
  const int client = get_client_id(kQmiNas);
  if (client == 0) {
    std::printf("Client ID Get Failed\n");
    return -1;
  }
  std::unique_ptr<uint8_t[]> req{new (std::nothrow) uint8_t[kRequestBuffer]};
  if (!req) {
    std::printf("Allocate Buffer Failed [%s]!\n", query_name(q));
    release_client_id(kQmiNas, static_cast<uint8_t>(client));
    return -1;
  }
  const uint16_t txn = next_nas_txn();
  const uint16_t msg = static_cast<uint16_t>(q);
  // The three queries carry no TLV.
  const std::string head =
      support::qmux_message({0x00, kQmiNas, static_cast<uint8_t>(client), 0x00, txn, msg}, {});
  std::memcpy(req.get(), head.data(), head.size());
  dump(req.get(), head.size());
  std::printf(q == Query::cell_location ? "QMI nas qmi_dev=%s\n" : "QMI nas qmi_dev=%s\n ",
              opt_.device.c_str());
  if (q == Query::cell_location) std::printf("%d:\n", 703);
  std::vector<uint8_t> resp(kResponseSize, 0);
  int r = send(req.get(), head.size(), resp.data());
  // The transaction id is not compared here: QMIcmd found the answer in the capture log by it.
  const support::QmuxView answer{record_bytes(resp.data(), resp.size())};
  bool accepted = r != 0 && answer.service() == kQmiNas && answer.client() == client &&
                  answer.sdu_flags() == kQmiServiceResponse && answer.message() == msg;
  if (accepted) {
    Field area = answer.tlvs();
    if (opt_.dump) std::fputs(dump_tlvs(area).c_str(), stdout);
    if (report_ != nullptr) {
      ReportText text;
      report_tlvs(q, area, text);
      std::fwrite(text.file.data(), 1, text.file.size(), report_);
      std::fputs(text.out.c_str(), stdout);
    }
  }
  release_client_id(kQmiNas, static_cast<uint8_t>(client));
  return 1;
}

// The result of query is dropped, so a failed query does not change the exit status.
void Probe::run(int command) {
  switch (command) {
    case 2:
      query(Query::serving_system);
      break;
    case 3:
      query(Query::lte_ca_info);
      break;
    case 1:
      query(Query::cell_location);
      break;
    default:
      break;
  }
}

int main_entry(int argc, char** argv) {
  // Asked alone, neither opens the device nor writes a report.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::fputs("nasprobe (cellrouter) " CELLROUTER_VERSION "\n", stdout);
    return 0;
  }
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf(
        "nasprobe: asks the modem's QMI network-access service one question, writes the answer to a file\n");
    print_usage();
    std::printf(
        "\tThe answer goes to the report file (default %s, emptied at every run), one\n"
        "\tname=value line per field. The host daemon's QMI reader must run for the device.\n"
        "\tIt runs on a router (it has %s) or in a router box (routerbox run --\n"
        "\tnasprobe ...); anywhere else it refuses before it opens the device or the report.\n"
        "\tExit status: 1 after every run, also when the modem answered: 1 is this tool's normal\n"
        "\tend, which the router's scripts rely on, and says nothing about the answer (read the\n"
        "\treport); 255 bad usage or the device cannot be opened; 3 refused: neither on a router\n"
        "\tnor in a router box; 0 only for --help and --version.\n"
        "\tnasprobe --version prints the version.\n",
        kDefaultReport, CELLROUTER_ROUTER_MARKER);
    return 0;
  }
  Options o;
  if (!parse_options(argc, argv, o)) return -1;
  if (!support::allowed_to_change_this_machine("nasprobe", "send QMI requests to the modem and write the report"))
    return support::kExitNotRouter;
  // Held open for the run, as the modem's other clients expect; the requests go through QMIcmd.
  support::Fd dev{::open(o.device.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
  if (!dev.ok()) {
    std::printf("Open QMI Device [%s] Error\n", o.device.c_str());
    print_usage();
    return -1;
  }
  support::File report{std::fopen(o.report.c_str(), "w+e")};
  Probe probe{o, report.get()};
  probe.run(o.command);
  std::fflush(stdout);
  dev.reset();
  return 1;
}

}  // namespace nasprobe
