// The store's data file, whatever its bytes: opening the store refuses it or opens it; an opened store
// reads, writes and closes; `kvstore check` and `kvstore salvage` read it. None of them may crash, hang
// or read outside the file. Each input becomes a fresh data.mdb (a new file, so the process's idle
// environment of the previous input is not taken for it) in a directory of this process's own (in memory
// where the machine has /dev/shm).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "../../../fuzz/scratch_dir.h"
#include "filecheck.h"
#include "store.h"

namespace {

std::string dir;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  dir = fuzzsupport::scratch_dir("datafile");
  // The store's refusals go to stderr, a line per input: long runs pass -close_fd_mask=2.
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string file = dir + "/data.mdb", fresh = file + ".new";
  const int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0 || (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size))) std::abort();
  close(fd);
  // The old file goes first: renaming over it would make ext4 flush the new one to disk each time
  // (where the scratch directory is on disk).
  unlink(file.c_str());
  if (rename(fresh.c_str(), file.c_str()) != 0) std::abort();

  std::string why;
  uint64_t records = 0;
  kvs::check_store_file(dir, why, records);
  std::map<uint32_t, std::string> salvaged;
  uint64_t lost = 0;
  kvs::salvage_file(dir, salvaged, lost, why);

  const int h = kvs::open_store(dir.c_str());
  if (h < 0) return 0;
  uint64_t seen = 0;
  kvs::for_each(h, [&](uint32_t, const kvs::ValueView &v) { seen += v.size; });
  for (uint32_t key : {0u, 1u, 0x801E5F00u}) {
    kvs::with_value(h, key, [](const kvs::ValueView &v) { return static_cast<int>(v.size); });
  }
  const uint32_t value = 7;
  kvs::put(h, 0x801E5F00u, KVSTORE_KIND_UINT, &value, sizeof value);
  kvs::erase(h, 1u);
  kvs::close_store(h);
  return 0;
}
