// The private /tmp of the record file and command FIFO harnesses (fuzz/private_tmp.h): what the fuzzer
// needs from under /tmp stays reachable at its own name whichever way it is named (libFuzzer's -fork
// names a worker's seeds only in a list file, its scratch files only through TMPDIR), and nothing else
// of the machine's /tmp is seen or written.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "../../fuzz/private_tmp.h"

namespace {

// A directory under the machine's /tmp, removed with what it holds.
class TmpDir {
 public:
  TmpDir() {
    std::string tmpl = "/tmp/cellrouter-privtmp.XXXXXX";
    if (::mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
  }
  ~TmpDir() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  TmpDir(const TmpDir&) = delete;
  TmpDir& operator=(const TmpDir&) = delete;
  const std::string& path() const { return path_; }
  // Makes DIR (and its parents) under this one and a file "seed" in it; returns the directory.
  std::string dir_with_seed(const std::string& dir) const {
    const std::string p = path_ + "/" + dir;
    EXPECT_EQ(std::system(("mkdir -p '" + p + "'").c_str()), 0);
    std::ofstream(p + "/seed") << "x";
    return p;
  }

 private:
  std::string path_;
};

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// Whether this machine lets a process have a private /tmp at all (user and mount namespaces).
bool namespaces_available() {
  const pid_t pid = ::fork();
  if (pid == 0) _exit(::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 || ::unshare(CLONE_NEWNS) == 0 ? 0 : 1);
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Naming {
  std::vector<std::string> args;       // the command line after the program's name
  std::string tmpdir;                  // TMPDIR, when set
  std::string cwd;                     // the working directory, when changed
  std::vector<std::string> reachable;  // must be seen at these names once /tmp is private
};

// Runs private_tmp in a child with the setup's command line, environment and directory; the child
// checks every path it must reach, that the machine's /tmp marker is hidden, and writes a file of its
// own at a fixed /tmp name as a harness does. Returns "" or what went wrong.
std::string run_private(const Naming& s, const std::string& hidden_marker, const std::string& own_file) {
  int pipefd[2];
  if (::pipe(pipefd) != 0) return "pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipefd[0]);
    std::vector<std::string> words{"fuzz_harness"};
    words.insert(words.end(), s.args.begin(), s.args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    if (!s.tmpdir.empty())
      ::setenv("TMPDIR", s.tmpdir.c_str(), 1);
    else
      ::unsetenv("TMPDIR");
    if (!s.cwd.empty() && ::chdir(s.cwd.c_str()) != 0) _exit(3);
    fuzzsupport::private_tmp(static_cast<int>(words.size()), argv.data());
    std::string problem;
    for (const std::string& p : s.reachable)
      if (!exists(p)) problem += "not reachable: " + p + "\n";
    if (exists(hidden_marker)) problem += "the machine's /tmp is seen: " + hidden_marker + "\n";
    std::ofstream(own_file) << "harness";
    if (!exists(own_file)) problem += "cannot write the private /tmp\n";
    if (!s.tmpdir.empty()) {
      std::ofstream(s.tmpdir + "/written") << "scratch";
      if (!exists(s.tmpdir + "/written")) problem += "cannot write TMPDIR\n";
    }
    [[maybe_unused]] const ssize_t n = ::write(pipefd[1], problem.data(), problem.size());
    _exit(0);
  }
  ::close(pipefd[1]);
  std::string out;
  char buf[512];
  for (ssize_t n; (n = ::read(pipefd[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  ::close(pipefd[0]);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return "waitpid";
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "the child ended badly (" + std::to_string(status) + ")\n" + out;
  return out;
}

TEST(FuzzPrivateTmp, WhatTheFuzzerNamesStaysReachableAndNothingElse) {
  if (!namespaces_available()) GTEST_SKIP() << "needs user and mount namespaces";
  // Each case gets directories of its own, so a case is reachable only through the way it names them.
  struct Case {
    const char* what;
    Naming (*make)(const TmpDir& a, const TmpDir& b);
  };
  const Case cases[] = {
      {"a corpus directory on the command line",
       [](const TmpDir& a, const TmpDir&) {
         const std::string c = a.dir_with_seed("corpus");
         return Naming{{c}, "", "", {c + "/seed"}};
       }},
      {"the whole tree above a named directory (its sibling too)",
       [](const TmpDir& a, const TmpDir&) {
         const std::string c = a.dir_with_seed("build/fuzz/corpus");
         const std::string other = a.dir_with_seed("src/seeds");
         return Naming{{c}, "", "", {c + "/seed", other + "/seed"}};
       }},
      {"a flag's value",
       [](const TmpDir& a, const TmpDir&) {
         const std::string c = a.dir_with_seed("artifacts");
         return Naming{{"-artifact_prefix=" + c + "/"}, "", "", {c + "/seed"}};
       }},
      {"seeds named only in an @list file in another tree",
       [](const TmpDir& a, const TmpDir& b) {
         const std::string seeds = a.dir_with_seed("seeds");
         const std::string list = b.path() + "/1.seeds";
         std::ofstream(list) << "./x," << seeds << "/seed";
         return Naming{{"-seed_inputs=@" + list}, "", "", {list, seeds + "/seed"}};
       }},
      {"a comma list of seeds in two trees",
       [](const TmpDir& a, const TmpDir& b) {
         const std::string s1 = a.dir_with_seed("s1");
         const std::string s2 = b.dir_with_seed("s2");
         return Naming{
             {"-seed_inputs=" + s1 + "/seed," + s2 + "/seed"}, "", "", {s1 + "/seed", s2 + "/seed"}};
       }},
      {"TMPDIR, named nowhere on the command line",
       [](const TmpDir& a, const TmpDir&) {
         const std::string t = a.dir_with_seed("tmp");
         return Naming{{}, t, "", {t + "/seed"}};
       }},
      {"the working directory, by its full name",
       [](const TmpDir& a, const TmpDir&) {
         const std::string w = a.dir_with_seed("work");
         return Naming{{}, "", w, {w + "/seed"}};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TmpDir a, b, marker_dir;
    ASSERT_FALSE(a.path().empty() || b.path().empty() || marker_dir.path().empty());
    const Naming s = c.make(a, b);
    const std::string marker = marker_dir.path() + "/marker";
    std::ofstream(marker) << "machine";
    const std::string own = marker_dir.path() + ".harness";  // a fixed name directly under /tmp
    EXPECT_EQ(run_private(s, marker, own), "");
    // Nothing the harness wrote at its fixed name reaches the machine's /tmp; TMPDIR's file does.
    EXPECT_FALSE(exists(own));
    if (!s.tmpdir.empty()) {
      EXPECT_TRUE(exists(s.tmpdir + "/written"));
    }
    ::unlink(own.c_str());
  }
}

}  // namespace
