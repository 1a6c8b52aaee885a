// The record file (/tmp/cellular_info_file), whatever it holds: reading it takes a whole image or
// leaves the record as it was, and a record read from it is written into the store, a group at a time
// (record -> store) without reading past a field, whatever its texts hold (terminated or not). The
// file's path is fixed under /tmp: the process gets a /tmp of its own first, and the store is a
// directory in it.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "../../fuzz/private_tmp.h"
#include "modemkit/bandinfo.h"
#include "modemkit/groups.h"

// The library's log lines would go to the machine's syslog, one or more per input. Exported (the tree
// builds with hidden visibility), or the library keeps calling the C library's.
extern "C" __attribute__((visibility("default"))) void syslog(int, const char *, ...) {}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  fuzzsupport::private_tmp(*argc, *argv);
  if (setenv("KVSTORE_PATH", "/tmp/store", 1) != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The image: the input, and when it is shorter than a record, repeated to the record's size, so the
  // fuzzer's small inputs also reach the groups.
  // Built by doubling copies: a byte loop here, with the fuzzer's comparison hooks on every step,
  // costs more than the whole store exchange.
  std::unique_ptr<unsigned char[]> image{new unsigned char[BANDINFO_RECORD_SIZE]()};
  const bool whole = size >= BANDINFO_RECORD_SIZE || size == 0;
  if (size > 0 && !whole) {
    std::memcpy(image.get(), data, size);
    for (size_t have = size; have < BANDINFO_RECORD_SIZE; have *= 2)
      std::memcpy(image.get() + have, image.get(), std::min(have, BANDINFO_RECORD_SIZE - have));
  }
  const int fd = open(BANDINFO_RECORD_FILE, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const size_t n = whole ? size : BANDINFO_RECORD_SIZE;
  if (fd < 0 || (n > 0 && write(fd, whole ? data : image.get(), n) != static_cast<ssize_t>(n))) std::abort();
  close(fd);

  static const std::unique_ptr<unsigned char[]> untouched = [] {
    std::unique_ptr<unsigned char[]> u{new unsigned char[sizeof(cellular_info_t)]};
    std::memset(u.get(), 0x5A, sizeof(cellular_info_t));
    return u;
  }();
  auto record = std::make_unique<cellular_info_t>();
  std::memcpy(record.get(), untouched.get(), sizeof *record);
  get_modem_init_para(MODEM_PARA_FILE, MODEM_PARA_FILE_READ, record.get(), 0);
  // A file shorter than a record leaves the record as it was; a longer one gives its first record.
  if (n < BANDINFO_RECORD_SIZE) {
    if (std::memcmp(record.get(), untouched.get(), sizeof *record) != 0) std::abort();
    return 0;
  }
  if (std::memcmp(record.get(), whole ? data : image.get(), sizeof *record) != 0) std::abort();
  // One group per input (its first byte picks it): each exchange opens and writes the store.
  const int group = size > 0 ? data[0] % 40 : 0;
  get_modem_init_para(MODEM_PARA_STORE, MODEMKIT_GROUP_WRITE, record.get(), group);
  return 0;
}
