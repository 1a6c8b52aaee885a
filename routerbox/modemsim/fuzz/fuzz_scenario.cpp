// Scenario files are written by hand: any text either loads or is refused with a message (an
// exception of the loader's own kind), never a crash or a read past the text.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  modemsim::Scenario sc;
  // Includes resolve to nothing, so an input cannot make the loader read files of the machine.
  const modemsim::IncludeResolver none = [](std::string_view, std::string_view) -> std::string {
    throw std::runtime_error("include refused while fuzzing");
  };
  try {
    modemsim::load_scenario_text(text, "fuzz", sc, none);
  } catch (const std::exception&) {}
  for (std::string_view part : {text.substr(0, text.find(' ')), text}) {
    (void)modemsim::parse_setting(part);
    (void)modemsim::parse_duration(part);
    (void)modemsim::unescape(part);
  }
  return 0;
}
