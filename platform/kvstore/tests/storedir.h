// A fresh store directory per test, removed with everything in it afterwards.
#ifndef KVSTORE_TESTS_STOREDIR_H
#define KVSTORE_TESTS_STOREDIR_H

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

inline void remove_tree(const std::string &path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    if (DIR *d = opendir(path.c_str())) {
      while (dirent *e = readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") remove_tree(path + "/" + n);
      }
      closedir(d);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

class StoreDir {
 public:
  StoreDir() {
    const char *tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kvstore_test.XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    path_ = tmpl;
  }
  ~StoreDir() { remove_tree(path_); }
  StoreDir(const StoreDir &) = delete;
  StoreDir &operator=(const StoreDir &) = delete;
  const std::string &path() const { return path_; }
  const char *c_str() const { return path_.c_str(); }
  std::string file(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

#endif
