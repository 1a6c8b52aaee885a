// The host's records of one modem as the cellular library and the plug-ins reach them: the device
// record, its operations record and its port table, linked as the host links them. It sits with the
// cellular library's tests, above the platform headers it takes the records from (testsupport, below
// them, includes nothing of the platform).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "modemkit/records.h"

namespace modemkit_test {

struct HostRecords {
  dev_node_t node{};
  dev_ops_t ops{};
  usb_device dev{};
  std::vector<dev_attr_t> rows;  // the interface rows, ended by a zero row, when given

  HostRecords() {
    ops.dev_node = &node;
    dev.dev_ops = &ops;
  }
  HostRecords(uint16_t vendor, uint16_t product) : HostRecords() {
    dev.idVendor = vendor;
    dev.idProduct = product;
  }
  // A plugged device `name` (e.g. "1-1") with a plug-in's interface rows (the zero row is added).
  HostRecords(const std::string& name, std::vector<dev_attr_t> interface_rows) : HostRecords() {
    rows = std::move(interface_rows);
    rows.push_back({0, 0, 0});
    ops.flag = 1;
    ops.dev_attr = rows.data();
    put(dev.name, name);
  }
  // The interface rows without the zero row.
  int row_count() const { return rows.empty() ? 0 : static_cast<int>(rows.size()) - 1; }

  // The records point at each other: they stay where they are.
  HostRecords(const HostRecords&) = delete;
  HostRecords& operator=(const HostRecords&) = delete;

  // Copies `text` into a fixed field, cut and terminated.
  template <std::size_t N>
  static void put(char (&field)[N], const std::string& text) {
    std::snprintf(field, N, "%s", text.c_str());
  }
};

}  // namespace modemkit_test
