/*
 * Reads and writes whole files through standard streams and polls for conditions. File errors are
 * not reported: a failed read looks like an empty file, and a failed write shows only when the
 * file is read back.
 */
#include "testsupport/files.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace testsupport {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> read_lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

void write_file(const std::string& path, const std::string& text) {
  const std::filesystem::path p(path);
  // Taking the error code keeps create_directories from throwing when it fails.
  std::error_code ec;
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

bool wait_until(const std::function<bool()>& cond, std::chrono::milliseconds budget,
                std::chrono::milliseconds step) {
  const auto end = std::chrono::steady_clock::now() + budget;
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(step);
  }
  // Catches a condition that came true during the last sleep, and gives a zero budget its one
  // look.
  return cond();
}

}  // namespace testsupport
