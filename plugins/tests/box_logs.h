// What the box's logs say, for the plug-in tests inside a router box: the syslog sink once every message
// sent so far is written.
#pragma once

#include <string>

#include "routerbox/box.h"
#include "testsupport/files.h"

namespace plugin_test {

// Syslog as the box's sink has it once every message sent so far is written.
inline std::string syslog_text() {
  routerbox::flush_syslog();
  return testsupport::read_file(routerbox::kSyslogPath);
}

// Syslog lines of the box holding `text`.
inline int syslog_count(const std::string &text) {
  routerbox::flush_syslog();
  int n = 0;
  for (const std::string &l : testsupport::read_lines(routerbox::kSyslogPath))
    n += l.find(text) != std::string::npos;
  return n;
}

}  // namespace plugin_test
