// Helpers the bandinfo sources share.
#pragma once

#include <cstddef>

#include "modemkit/records.h"

namespace modemkit::bandinfo {

// The modem's AT port path (dev_node at_port) cut to `size`; empty when the device has no nodes.
void device_at_port(const usb_device* device, char* buf, std::size_t size);

}  // namespace modemkit::bandinfo
