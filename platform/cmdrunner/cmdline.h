// Which command lines the runner may start without a shell, and how such a line splits into words.
//
// A line qualifies only when the shell would do nothing with it but split it on blanks and run the
// first word as a program: no quoting, escapes, expansions ($, `, ~), globs, redirections, pipes,
// separators, grouping, comments or assignments, and a first word that is neither a shell keyword
// nor a shell builtin (a builtin such as echo or kill can differ from the program of the same name).
// Everything else goes through /bin/sh -c unchanged. The test is deliberately coarse: a byte that
// is special anywhere in sh sends the whole line to the shell, even where the shell would take it
// literally, so the only cost of a doubtful line is the shell's start-up.
#ifndef CELLROUTER_CMDRUNNER_CMDLINE_H
#define CELLROUTER_CMDRUNNER_CMDLINE_H

#include <cstddef>
#include <string_view>

namespace cmdrunner {

// True when `text` can be executed directly, as described above.
bool is_plain_command(std::string_view text);

// Splits a plain command (is_plain_command) on spaces and tabs, in place: each word of `text`
// (a writable, NUL-terminated copy of the line) is terminated and its start stored in `words`.
// Returns the number of words stored; never more than `max_words`.
std::size_t split_plain_command(char *text, char **words, std::size_t max_words);

}  // namespace cmdrunner

#endif
