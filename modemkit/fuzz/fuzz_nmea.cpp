// The GNSS position reports of modules without NMEA output ("+ZGPSR:" and "+ZGMEASURE:" lines on the AT
// port) become NMEA sentences: whatever the chunk, the conversion stays within the chunk and its
// buffers, leaves the chunk as it was, and every satellite line fits the text room it is given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../../fuzz/scratch_dir.h"
#include "modemkit/nmea.h"

namespace {
std::string out_path;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  out_path = fuzzsupport::scratch_dir("nmea") + "/nmea.log";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> chunk(data, data + size);
  const std::vector<char> before = chunk;
  record_me3630_nmea_setence(chunk.data(), static_cast<int>(chunk.size()), out_path.c_str(), nullptr);
  if (chunk != before) std::abort();

  // One line into a satellite text room of a size the input picks (1..256 bytes).
  std::vector<char> line(data, data + size);
  line.push_back('\0');
  const size_t room = size > 0 ? 1 + data[0] : 64;
  std::vector<char> text(room, '\0');
  const int len = parse_gsv(line.data(), text.data(), static_cast<int>(room));
  if (len < 0 || static_cast<size_t>(len) >= room || std::strlen(text.data()) != static_cast<size_t>(len))
    std::abort();
  return 0;
}
