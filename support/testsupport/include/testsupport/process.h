// A program run as the router's start-up runs it: standard input from /dev/null, standard output and
// error appended to a log file. The test owns it: it is killed (SIGKILL) and reaped when the object
// goes, unless it has been reaped already.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace testsupport {

class Process {
 public:
  // argv[0] is the program's path.
  Process(const std::vector<std::string>& argv, const std::string& log);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  // Its exit status (128 + the signal when a signal ended it), or -1 when it has not ended within
  // `budget`.
  int wait(std::chrono::milliseconds budget);
  // Sends `sig` and waits as wait() does.
  int stop(int sig, std::chrono::milliseconds budget);

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

}  // namespace testsupport
