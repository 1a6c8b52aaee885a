// A fresh store directory per test, removed with everything in it afterwards.
#ifndef KVSTORE_TESTS_STOREDIR_H
#define KVSTORE_TESTS_STOREDIR_H

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <lmdb.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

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

// Puts records into the store's database exactly as given, through LMDB itself and around the store's
// own checks: the way a damaged or foreign file comes about. Each record is (key, stored bytes).
inline void put_raw_records(const StoreDir &dir,
                            const std::vector<std::pair<unsigned, std::string>> &records) {
  MDB_env *env = nullptr;
  ASSERT_EQ(mdb_env_create(&env), 0);
  ASSERT_EQ(mdb_env_set_mapsize(env, 64u << 20), 0);
  ASSERT_EQ(mdb_env_open(env, dir.c_str(), 0, 0600), 0);
  MDB_txn *t = nullptr;
  MDB_dbi dbi = 0;
  ASSERT_EQ(mdb_txn_begin(env, nullptr, 0, &t), 0);
  ASSERT_EQ(mdb_dbi_open(t, nullptr, MDB_INTEGERKEY | MDB_CREATE, &dbi), 0);
  for (const auto &[key, bytes] : records) {
    unsigned k = key;
    MDB_val kv{sizeof k, &k}, vv{bytes.size(), const_cast<char *>(bytes.data())};
    ASSERT_EQ(mdb_put(t, dbi, &kv, &vv, 0), 0);
  }
  ASSERT_EQ(mdb_txn_commit(t), 0);
  mdb_env_close(env);
}

#endif
