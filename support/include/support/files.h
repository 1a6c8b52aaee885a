// Small files: the one-value sysfs and /proc files, status files other programs write, and documents
// published whole (a reader sees the old file or the new one, never a half-written one).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace support {

// Reads at most max bytes of the file into out (replacing what it held). False when the file cannot
// be opened or read; a file longer than max gives its first max bytes and true.
bool read_small_file(const char* path, std::string& out, std::size_t max = 4096);

// The file's first line without its line end (and without a trailing carriage return), at most max
// bytes. False when the file cannot be read.
bool read_first_line(const char* path, std::string& out, std::size_t max = 4096);

// Writes data to a temporary file beside path (same directory, so the rename cannot cross file
// systems), flushes it and renames it over path. False (path untouched, temporary removed) when any
// step fails, for example a full file system.
bool replace_file(const char* path, std::string_view data, mode_t mode = 0644);

// The directory of the running program's file (the kernel's /proc/self/exe, links resolved), "" when
// it cannot be told. An installed program finds the files installed with it from here, wherever the
// installation was staged (/usr/sbin/wwanhostd and ROOT/usr/sbin/wwanhostd alike).
std::string program_dir();

// The directory `relative` names from the directory `from` ("../lib/cellrouter" from "/usr/sbin" is
// "/usr/lib/cellrouter"; "." and ".." steps are taken by name, so `from` must have its links resolved),
// when that directory exists; else "". An absolute `relative` stands for itself.
std::string existing_dir_from(std::string_view from, std::string_view relative);

}  // namespace support
