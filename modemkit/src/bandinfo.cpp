// The modem record file, the AT set-up lists and the SMS directory.
#include "modemkit/bandinfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "bandinfo_defaults.h"
#include "bandinfo_internal.h"
#include "cmdrunner.h"
#include "modemkit/groups.h"
#include "support/handles.h"
#include "support/log.h"

// Moves the modem record between memory and its file, passes store requests to
// modemkit_store_group, and runs a modem's AT set-up. get_modem_init_para is the way in for the
// record, which the caller owns and which is read, filled or written as raw bytes, hence the size
// check here. initial_urc is the way in for set-up: it picks a command list, runs it on the
// device's port, then empties the SMS directory, whose path stays in the shared sms_dir_path.
static_assert(sizeof(cellular_info_t) == BANDINFO_RECORD_SIZE, "the record file is one record image");

extern "C" {

// The fallback list: init_list returns it for every type other than 1 to 4. The AT+CPMS answer
// goes to get_sms_capacity instead of check_ok because it carries the used and total message
// counts.
MODEMKIT_API at_init_item init_item[INIT_ITEM_COUNT] = {
    {"ATE1\r", 0, check_ok},
    {"AT+CPMS=\"SM\",\"SM\",\"SM\"\r", 0, get_sms_capacity},
    {"AT+CNMI=2,1\r", 0, check_ok},
};

MODEMKIT_API at_init_item init_item_1[INIT_ITEM_1_COUNT] = {
    {"ATE1\r", 0, check_ok},
    {"AT+CPMS=\"SM\",\"SM\",\"SM\"\r", 0, get_sms_capacity},
    {"AT+CNMI=2,1\r", 0, check_ok},
    {"AT+CREG=1\r", 0, check_ok},
};

MODEMKIT_API at_init_item init_item_2[INIT_ITEM_2_COUNT] = {
    {"ATE1\r", 0, check_ok},        {"AT+CPMS=\"SM\",\"SM\",\"SM\"\r", 0, get_sms_capacity},
    {"AT+CNMI=2,1\r", 0, check_ok}, {"AT+CREG=1\r", 0, check_ok},
    {"AT+CGREG=1\r", 0, check_ok},  {"AT*QIND=1\r", 0, check_ok},
};

MODEMKIT_API at_init_item init_item_innocomm[INIT_ITEM_INNOCOMM_COUNT] = {
    {"ATE1\r", 0, check_ok},
    {"AT+CPMS=\"SM\",\"SM\",\"SM\"\r", 0, get_sms_capacity},
    {"AT+CNMI=1,1\r", 0, check_ok},
    {"AT+CREG=1\r", 0, check_ok},
};

MODEMKIT_API at_init_item init_item_fibocom[INIT_ITEM_FIBOCOM_COUNT] = {
    {"ATV1\r", 0, check_ok},
    {"AT+CPMS=\"SM\",\"SM\",\"SM\"\r", 0, get_sms_capacity},
    {"AT+CNMI=2,1\r", 0, check_ok},
};

MODEMKIT_API char sms_dir_path[32];

}  // extern "C"

namespace {

constexpr const char* kRecordPath = BANDINFO_RECORD_FILE;
constexpr std::size_t kRecordSize = BANDINFO_RECORD_SIZE;
constexpr const char* kSmsDirFormat = "/var/sms_%d";
constexpr int kSmsDirIndex = 0;

using support::Fd;
using support::tid;

// Reads the whole image into `record`. A missing, unreadable or short file leaves the record exactly as
// it was: a half-copied image would mix two records.
bool read_record_file(cellular_info_t* record) {
  Fd fd{::open(kRecordPath, O_RDONLY | O_CLOEXEC)};
  if (!fd.ok()) return false;
  std::unique_ptr<unsigned char[]> image{new unsigned char[kRecordSize]};
  std::size_t got = 0;
  while (got < kRecordSize) {
    ssize_t n = ::read(fd.get(), image.get() + got, kRecordSize - got);
    if (n < 0 && errno == EINTR) continue;
    // Zero means end of file, so a short file ends the loop here and fails the size check below. A
    // longer file passes, with only its first kRecordSize bytes used.
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got != kRecordSize) return false;
  std::memcpy(record, image.get(), kRecordSize);
  return true;
}

// A write may take only part of the data, so the loop advances by what was accepted: 100 of 250
// bytes leaves 150 for the next pass. A result of 0 counts as failure, which keeps the loop from
// spinning.
bool write_all(int fd, const unsigned char* data, std::size_t len) {
  while (len > 0) {
    ssize_t n = ::write(fd, data, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    len -= static_cast<std::size_t>(n);
  }
  return true;
}

// Writes the image next to the record file and renames it over the file, so a reader in another
// process sees the old image or the new one, never a mixture. The record carries the SIM PIN codes and
// the profile passwords, so only its owner (the cellular services) may read the file.
bool write_record_file(const cellular_info_t* record) {
  char tmp[64];
  // snprintf returns the length it needed, so a result of 64 or more means the name was cut and
  // the XXXXXX ending mkostemp requires is lost.
  if (std::snprintf(tmp, sizeof tmp, "%s.XXXXXX", kRecordPath) >= static_cast<int>(sizeof tmp)) return false;
  Fd fd{::mkostemp(tmp, O_CLOEXEC)};
  if (!fd.ok()) return false;
  // The mode is set before the first byte goes in, and a failed fchmod skips the write altogether.
  bool ok = ::fchmod(fd.get(), 0600) == 0 &&
            write_all(fd.get(), reinterpret_cast<const unsigned char*>(record), kRecordSize);
  // close can report a late write error, so it has to come before the rename that replaces the
  // good file.
  if (fd.close() != 0) ok = false;
  if (ok && ::rename(tmp, kRecordPath) != 0) ok = false;
  if (!ok) ::unlink(tmp);
  return ok;
}

// Returns 0 for every type, even after a failed read or write; the failure shows only in the log.
int record_file(int type, cellular_info_t* record) {
  switch (type) {
    case MODEM_PARA_FILE_READ:
      if (!read_record_file(record)) support::log("read path error\n");
      break;
    case MODEM_PARA_FILE_WRITE:
      if (!write_record_file(record)) support::log("write path error\n");
      break;
    case MODEM_PARA_FILE_INIT:
      if (::access(kRecordPath, F_OK) != 0)
        _exec_cmd(tid(), "bandinfo", "get_modem_init_para", __LINE__, "touch %s", kRecordPath);
      support::log("initial parameter\n");
      // Changes the caller's record itself, so the defaults stay in memory even if the write below
      // fails.
      modemkit::bandinfo::apply_record_defaults(reinterpret_cast<unsigned char*>(record), kRecordSize);
      if (write_record_file(record))
        support::log("initial write parameter success\n");
      else
        support::log("initial write parameter fail\n");
      break;
    default:
      break;
  }
  return 0;
}

// Empties the SMS directory: messages of an earlier modem session do not belong to this one.
void check_sms_directory_exist(int index) {
  _exec_cmd(tid(), "bandinfo", __func__, __LINE__, "rm -rf /var/sms_%d", index);
  std::snprintf(sms_dir_path, sizeof sms_dir_path, kSmsDirFormat, index);
  struct stat st;
  // With index 0 the path is /var/sms_0. mkdir runs only if nothing is left there after the
  // removal.
  if (::stat(sms_dir_path, &st) != 0)
    _exec_cmd(tid(), "bandinfo", __func__, __LINE__, "mkdir %s", sms_dir_path);
}

struct InitList {
  at_init_item* items;
  int count;
};

InitList init_list(int type) {
  switch (type) {
    case 1:
      return {init_item_1, INIT_ITEM_1_COUNT};
    case 2:
      return {init_item_2, INIT_ITEM_2_COUNT};
    case 3:
      return {init_item_innocomm, INIT_ITEM_INNOCOMM_COUNT};
    case 4:
      return {init_item_fibocom, INIT_ITEM_FIBOCOM_COUNT};
    default:
      return {init_item, INIT_ITEM_COUNT};
  }
}

}  // namespace

namespace modemkit::bandinfo {

// The buffer is emptied before the pointer checks, so callers get a valid string on each early
// return except size 0. The precision bounds the read to the at_port array, even if that has no
// terminating NUL.
void device_at_port(const usb_device* device, char* buf, std::size_t size) {
  if (size == 0) return;
  buf[0] = '\0';
  if (!device || !device->dev_ops || !device->dev_ops->dev_node) return;
  const char* port = device->dev_ops->dev_node->at_port;
  std::snprintf(buf, size, "%.*s", static_cast<int>(sizeof device->dev_ops->dev_node->at_port), port);
}

}  // namespace modemkit::bandinfo

extern "C" {

// A null record or unknown operation also yields 0. Only the store operation uses group.
MODEMKIT_API int get_modem_init_para(int operation, int type, cellular_info_t* record, int group) {
  if (!record) return 0;
  switch (operation) {
    case MODEM_PARA_FILE:
      return record_file(type, record);
    case MODEM_PARA_STORE:
      return modemkit_store_group(type, record, group);
    default:
      return 0;
  }
}

MODEMKIT_API int initial_urc(usb_device* device, int type) {
  char port[32];
  modemkit::bandinfo::device_at_port(device, port, sizeof port);
  const InitList list = init_list(type);
  const int not_done = exe_ATcmd(list.items, port, list.count);
  // Runs whatever exe_ATcmd returned, so stored messages are dropped even when set-up was
  // incomplete.
  check_sms_directory_exist(kSmsDirIndex);
  support::log("%d:::done_cnt=[%d] \n", 1526, not_done);
  return not_done;
}

}  // extern "C"
