// Headless Chromium for the dashboard page's tests: load a page, run its scripts, read the DOM.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace routertest {

// A CHROMIUM variable that is set and not empty wins and is taken as it stands; the fixed paths
// must be executable. An empty result means no browser was found.
inline std::string find_chromium() {
  if (const char* c = std::getenv("CHROMIUM"); c && *c) return c;
  for (const char* p : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
    if (::access(p, X_OK) == 0) return p;
  return {};
}

// Runs Chromium on the URL and returns the DOM after the page's scripts ran (empty on failure).
inline std::string dump_dom(const std::string& chromium, const std::string& url, std::string* diag) {
  // mkdtemp writes the final name over the X's, so this must be a writable array. Each run gets
  // its own profile and cannot meet another run's lock or state.
  char dir_template[] = "/tmp/rbtest-chromium-XXXXXX";
  if (!::mkdtemp(dir_template)) return {};
  const std::string dir = dir_template;
  std::vector<std::string> args = {chromium,
                                   "--headless",
                                   "--disable-gpu",
                                   "--disable-quic",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--user-data-dir=" + dir + "/profile",
                                   "--virtual-time-budget=8000",
                                   "--dump-dom"};
  if (::geteuid() == 0) args.push_back("--no-sandbox");  // Chromium refuses to sandbox as root
  args.push_back(url);
  std::vector<char*> argv;
  // These pointers lead into the strings of args, so args must be complete before this loop and
  // stay unchanged until the exec.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Errors go to a file because the loop below reads only standard output; a second pipe nobody
  // reads could fill up and block the browser.
  const std::string err_path = dir + "/stderr";
  int out[2];
  // Close-on-exec keeps the spare pipe ends out of the browser, while the copy dup2 makes as
  // descriptor 1 stays open.
  if (::pipe2(out, O_CLOEXEC) != 0) return {};
  pid_t pid = ::fork();
  // The child leads its own process group, so that the kill on timeout also reaches the helper
  // processes Chromium starts.
  if (pid == 0) {
    ::setpgid(0, 0);
    int in = ::open("/dev/null", O_RDONLY);
    int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(in, 0);
    ::dup2(out[1], 1);
    ::dup2(err, 2);
    ::setenv("HOME", dir.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1);
    ::execv(argv[0], argv.data());
    // Reached only if the exec failed; _exit leaves without running the parent's exit handlers or
    // flushing its copied buffers.
    _exit(127);
  }
  ::close(out[1]);
  std::string dom;
  // One deadline for the whole run: output that keeps trickling in does not extend it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  bool timed_out = false;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    if (left <= 0) {
      timed_out = true;
      break;
    }
    pollfd p{out[0], POLLIN, 0};
    // A timeout or an interrupting signal goes back to the top, where the time left is worked out
    // anew.
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[8192];
    ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    dom.append(buf, static_cast<size_t>(n));
  }
  ::close(out[0]);
  if (timed_out && pid > 0) ::kill(-pid, SIGKILL);
  int st = 0;
  ::waitpid(pid, &st, 0);
  // The error file has to be read before its directory is removed below. An exit status of -1
  // stands for an end by signal.
  if (diag) {
    std::ifstream e(err_path);
    std::stringstream s;
    s << e.rdbuf();
    *diag = (timed_out ? std::string("timed out after 90 s; ") : std::string()) + "exit status " +
            std::to_string(WIFEXITED(st) ? WEXITSTATUS(st) : -1) + "; stderr:\n" + s.str().substr(0, 4000);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return dom;
}

// The attributes of the element with this id in a serialised DOM.
inline std::map<std::string, std::string> attributes_of(const std::string& dom, const std::string& id) {
  std::map<std::string, std::string> out;
  // The closing quote is part of the search, so the id "a" does not match id="ab".
  const size_t at = dom.find("id=\"" + id + "\"");
  if (at == std::string::npos) return out;
  const size_t open = dom.rfind('<', at), close = dom.find('>', at);
  const std::string tag = dom.substr(open, close - open);
  // For <p id="x" class="y" the first space is at 2 and =" at 5, giving the name "id"; the value
  // runs from 7 to the quote at 8, giving "x", and the search goes on from the space at 9.
  size_t pos = tag.find(' ');
  while (pos != std::string::npos && pos < tag.size()) {
    const size_t eq = tag.find("=\"", pos);
    if (eq == std::string::npos) break;
    const size_t end = tag.find('"', eq + 2);
    std::string name = tag.substr(pos + 1, eq - pos - 1);
    name.erase(0, name.find_first_not_of(' '));
    out[name] = tag.substr(eq + 2, end - eq - 2);
    pos = end + 1;
  }
  return out;
}

}  // namespace routertest
