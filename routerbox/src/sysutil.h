// Small system helpers shared by the box library and its init: descriptors, files, directories.
#pragma once

#include <unistd.h>
#include <string>
#include <string_view>

#include "support/handles.h"

namespace routerbox::detail {

using support::Fd;

// Closes every descriptor from `lowest` up (close_range, or one by one on kernels without it).
void close_from(int lowest);

// "what: strerror(errno)".
std::string errno_text(std::string_view what);

// Writes all of `data` (retrying short writes and EINTR). False on error.
bool write_all(int fd, std::string_view data);

// Creates or replaces `path` with `data` and the given mode. False on error (errno set).
bool write_file(const std::string& path, std::string_view data, unsigned mode = 0644);

// Writes `data` into an existing file in one write (for /proc files). False on error (errno set).
bool write_file_in_place(const std::string& path, std::string_view data);

// Reads from `fd` until end of file (retrying EINTR); what was read before an error is kept.
std::string read_to_end(int fd);

// Reads a whole file; false when it cannot be opened or read.
bool read_file(const std::string& path, std::string& out);

// mkdir -p with the given mode for directories it creates. False on error (errno set).
bool make_dirs(const std::string& path, unsigned mode = 0755);

// True when `path` is `dir` or lies below it (plain textual check on absolute, clean paths).
bool path_within(std::string_view path, std::string_view dir);

}  // namespace routerbox::detail
