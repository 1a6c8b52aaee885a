// nasprobe's run: the command line, the control-service client ids and the three NAS queries. Every
// request goes through QMIcmd, which finds the answer in the capture log the host's QMI reader keeps.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "report.h"

namespace nasprobe {

inline constexpr const char* kDefaultDevice = "/dev/qcqmi0";
inline constexpr const char* kDefaultReport = "/tmp/qmi_response";
inline constexpr size_t kPathMax = 63;  // the device and report paths live in 64-byte buffers

struct Options {
  std::string device = kDefaultDevice;
  std::string report = kDefaultReport;
  bool dump = false;
  int command = 0;  // 1 cell location, 2 serving system, 3 LTE carrier aggregation
};

// Parses argv into `o`. False when the program must end with status -1 (the reason and the usage text
// are printed).
bool parse_options(int argc, char** argv, Options& o);
void print_usage();

class Probe {
 public:
  Probe(const Options& o, FILE* report) : opt_(o), report_(report) {}
  // The client id the control service gives for `service`, 0 on any failure.
  int get_client_id(uint8_t service);
  // The QMI result code of the release (0 success), 0 also when no answer came.
  int release_client_id(uint8_t service, uint8_t client);
  // One query; 1 when it ran, -1 when no client id could be had.
  int query(Query q);
  // Runs the query of the command set (another number runs nothing).
  void run(int command);

 private:
  int send(const uint8_t* req, size_t len, uint8_t* resp);
  void dump(const uint8_t* p, size_t n) const;
  uint8_t next_ctl_txn();
  uint16_t next_nas_txn();

  const Options& opt_;
  FILE* report_;
  uint8_t ctl_txn_ = 0;
  uint16_t nas_txn_ = 0;
};

// Runs the whole program; its exit status.
int main_entry(int argc, char** argv);

}  // namespace nasprobe
