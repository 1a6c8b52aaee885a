// A scratch directory of the harness's own for the files it writes per input, in memory (/dev/shm)
// where the machine has one: on a disk file system each input's create, truncate or unlink costs
// journal work and writeback, more than the code under test. Removed with its files at exit.
#ifndef CELLROUTER_FUZZ_SCRATCH_DIR_H
#define CELLROUTER_FUZZ_SCRATCH_DIR_H

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace fuzzsupport {

inline std::string &scratch_path() {
  static std::string path;
  return path;
}

inline void remove_scratch() {
  const std::string &dir = scratch_path();
  if (DIR *d = ::opendir(dir.c_str())) {
    while (const dirent *e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") ::unlink((dir + "/" + name).c_str());
    }
    ::closedir(d);
  }
  ::rmdir(dir.c_str());
}

// `tag` names the harness in the directory's name. Aborts when no directory can be made.
inline std::string scratch_dir(const char *tag) {
  struct stat st {};
  const std::string base =
      ::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && ::access("/dev/shm", W_OK) == 0 ? "/dev/shm"
                                                                                             : "/tmp";
  std::string tmpl = base + "/fuzz-" + tag + "-XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
  scratch_path() = tmpl;
  std::atexit(remove_scratch);
  return tmpl;
}

}  // namespace fuzzsupport

#endif
