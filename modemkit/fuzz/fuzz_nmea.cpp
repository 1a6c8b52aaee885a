// The GNSS position reports of modules without NMEA output ("+ZGPSR:" and "+ZGMEASURE:" lines on the AT
// port) become NMEA sentences: whatever the chunk, the conversion stays within the chunk and its
// buffers, leaves the chunk as it was, and every satellite line fits the text room it is given.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "modemkit/nmea.h"

namespace {
std::string out_dir, out_path;
void remove_output() {
  unlink(out_path.c_str());
  rmdir(out_dir.c_str());
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/fuzz-nmea-XXXXXX";
  if (mkdtemp(dir) == nullptr) std::abort();
  out_dir = dir;
  out_path = out_dir + "/nmea.log";
  std::atexit(remove_output);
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
