#include "cmdline.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace cmdrunner {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Bytes with a meaning somewhere in POSIX sh, ash or bash: quoting and escapes, parameter, command
// and arithmetic expansion, tilde expansion, globs, redirections, pipes and lists, subshells and
// groups, comments, history and pipeline negation, and the old Bourne pipe '^'.
constexpr std::string_view kSyntaxBytes = "'\"\\$`~*?[]<>|&;(){}#!^";

// Words the shell resolves itself before any program: keywords, and the builtins of dash, BusyBox
// ash and bash. Sorted, for binary search.
constexpr std::string_view kShellWords[] = {
    ".",        ":",       "[",       "[[",        "]]",       "alias",   "bg",      "bind",     "break",
    "builtin",  "caller",  "case",    "cd",        "chdir",    "command", "compgen", "complete", "compopt",
    "continue", "coproc",  "declare", "dirs",      "disown",   "do",      "done",    "echo",     "elif",
    "else",     "enable",  "esac",    "eval",      "exec",     "exit",    "export",  "false",    "fc",
    "fg",       "fi",      "for",     "function",  "getopts",  "hash",    "help",    "history",  "if",
    "in",       "jobs",    "kill",    "let",       "local",    "logout",  "mapfile", "popd",     "printf",
    "pushd",    "pwd",     "read",    "readarray", "readonly", "return",  "select",  "set",      "shift",
    "shopt",    "source",  "suspend", "test",      "then",     "time",    "times",   "trap",     "true",
    "type",     "typeset", "ulimit",  "umask",     "unalias",  "unset",   "until",   "wait",     "while",
};
static_assert(std::is_sorted(std::begin(kShellWords), std::end(kShellWords)));

bool is_shell_word(std::string_view word) {
  return std::binary_search(std::begin(kShellWords), std::end(kShellWords), word);
}

}  // namespace

bool is_plain_command(std::string_view text) {
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (is_blank(ch)) continue;
    // Control bytes (a newline separates commands) and bytes outside ASCII, whose reading may
    // depend on the shell's locale, are left to the shell.
    if (c < 0x21 || c > 0x7e) return false;
    if (kSyntaxBytes.find(ch) != std::string_view::npos) return false;
  }
  size_t start = 0;
  while (start < text.size() && is_blank(text[start])) ++start;
  if (start == text.size()) return false;  // nothing to run: the shell's answer for that is 0
  size_t end = start;
  while (end < text.size() && !is_blank(text[end])) ++end;
  std::string_view first = text.substr(start, end - start);
  // NAME=VALUE before a command is an assignment to the shell.
  if (first.find('=') != std::string_view::npos) return false;
  // A name with a slash is never a builtin: the shell executes that file.
  if (first.find('/') != std::string_view::npos) return true;
  return !is_shell_word(first);
}

std::size_t split_plain_command(char *text, char **words, std::size_t max_words) {
  std::size_t n = 0;
  char *p = text;
  while (*p != '\0' && n < max_words) {
    while (is_blank(*p)) *p++ = '\0';
    if (*p == '\0') break;
    words[n++] = p;
    while (*p != '\0' && !is_blank(*p)) ++p;
    if (*p != '\0') *p++ = '\0';
  }
  return n;
}

}  // namespace cmdrunner
