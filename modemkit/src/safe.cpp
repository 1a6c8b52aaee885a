/*
 * Accepts or rejects each value whole, by allowed characters, length or range; nothing is escaped
 * or trimmed.
 */
#include "safe.h"

#include <climits>

namespace modemkit {

namespace {
bool name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == ':' || c == '-';
}
}  // namespace

bool safe_name(std::string_view s) {
  // The empty test must come first: front() on an empty view is undefined.
  if (s.empty() || s.size() > kMaxSafeName || s.front() == '-') return false;
  for (char c : s)
    if (!name_char(c)) return false;
  return true;
}

bool safe_path(std::string_view s) {
  if (s.empty() || s.size() > kMaxSafePath || s.front() != '/') return false;
  for (char c : s)
    if (!name_char(c) && c != '/' && c != '+') return false;
  return true;
}

// Taking long long lets a value above INT_MAX arrive unnarrowed and fail.
bool safe_positive_int(long long v) { return v > 0 && v <= INT_MAX; }

}  // namespace modemkit
