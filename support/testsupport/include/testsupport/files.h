// Files and waiting, as the tests read what a program wrote: whole files, their lines, and a bounded
// wait for a condition another process or thread brings about.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// The whole file; "" when it cannot be read.
std::string read_file(const std::string& path);
// The file's lines without their line ends; none when it cannot be read.
std::vector<std::string> read_lines(const std::string& path);
// Replaces the file's content with `text`, creating its missing parent directories.
void write_file(const std::string& path, const std::string& text);

// Polls `cond` every `step` until it holds or `budget` has passed; the result of a last look.
bool wait_until(const std::function<bool()>& cond, std::chrono::milliseconds budget,
                std::chrono::milliseconds step = std::chrono::milliseconds(100));

}  // namespace testsupport
