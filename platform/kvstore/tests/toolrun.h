// Runs the kvstore tool against a store directory, capturing its exit status and output.
#ifndef KVSTORE_TESTS_TOOLRUN_H
#define KVSTORE_TESTS_TOOLRUN_H

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kvstore.h"
#include "storedir.h"

extern char **environ;

struct ToolRun {
  int status = -1;  // exit status, or -1 when the tool did not exit normally
  std::string out, err;
};

inline std::string slurp(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// The tool with KVSTORE_PATH set to `store` (nullptr: unset) and standard input from `input`; `work`
// holds the captures of standard output and error.
inline ToolRun run_tool(const char *store, const std::vector<std::string> &args, const StoreDir &work,
                        const char *input = "/dev/null") {
  std::vector<std::string> env_strings;
  for (char **e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, KVSTORE_PATH_ENV "=", sizeof(KVSTORE_PATH_ENV)) != 0) env_strings.emplace_back(*e);
  }
  if (store != nullptr) env_strings.push_back(std::string(KVSTORE_PATH_ENV "=") + store);
  std::vector<char *> envp, argv;
  for (auto &s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> arg_strings = {KVSTORE_TOOL};
  arg_strings.insert(arg_strings.end(), args.begin(), args.end());
  for (auto &s : arg_strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  const std::string out = work.file("out"), err = work.file("err");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, input, O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  ToolRun r;
  const int rc = posix_spawn(&pid, KVSTORE_TOOL, &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << KVSTORE_TOOL << ": " << std::strerror(rc);
    return r;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = slurp(out);
  r.err = slurp(err);
  return r;
}

inline ToolRun run_tool(const std::string &store, const std::vector<std::string> &args,
                        const StoreDir &work) {
  return run_tool(store.c_str(), args, work);
}

#endif
