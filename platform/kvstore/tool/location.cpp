/*
 * Picks the store directory from the environment or the built-in default and, for callers that
 * need an existing store, looks for its data file without opening it.
 */
#include "location.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "kvstore.h"

namespace kvs::location {

bool store_dir(bool must_exist, std::string &dir, std::string &why) {
  const char *env = std::getenv(KVSTORE_PATH_ENV);
  if (env != nullptr && *env == '\0') {
    why = "$" KVSTORE_PATH_ENV " is set but empty; unset it for " KVSTORE_DEFAULT_PATH
          " or name the store's directory";
    return false;
  }
  dir = env != nullptr ? env : KVSTORE_DEFAULT_PATH;
  struct stat st {};
  // When must_exist is false, dir may name a directory that is not there yet.
  if (must_exist && ::stat((dir + "/data.mdb").c_str(), &st) != 0) {
    why = "no store in " + dir + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace kvs::location
