// Programs a test starts: one run as the router's start-up runs it (Process), and one run to its end
// with its output captured (run_to_end).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace testsupport {

// A program run as the router's start-up runs it: standard input from /dev/null, standard output and
// error appended to a log file. The test owns it: it is killed (SIGKILL) and reaped when the object
// goes, unless it has been reaped already.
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

// What a program run to its end left.
struct Ran {
  int status = -1;  // exit status, -1 when it did not exit (a signal, or it could not be started)
  std::string out, err;
};

// Runs argv (argv[0] is the program's path) to its end, standard input from /dev/null and standard
// output and error captured, with the environment variable `env_name` set to `env_value` (nullptr:
// unset; an `env_name` of nullptr leaves the environment as it is) and, when `cwd` is not empty, that
// working directory.
Ran run_to_end(const std::vector<std::string>& argv, const char* env_name, const char* env_value,
               const std::string& cwd = {});

// Runs argv as a command typed at a terminal and ended with Ctrl-C: in a process group of its own,
// standard output and error into one capture (`out`), and once `seen` shows up in it SIGINT goes to
// the whole group, as the terminal sends it. Reads on until the program ends and returns its status
// (-1 when a signal ended it). When `seen` does not show up within `budget` the group is killed
// (SIGKILL) and the status is -1.
Ran interrupt_when_seen(const std::vector<std::string>& argv, const std::string& seen,
                        std::chrono::milliseconds budget);

}  // namespace testsupport
