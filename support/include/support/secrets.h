// Secrets in AT command text (PIN and PUK codes, facility passwords, access codes) as every log, trace
// and capture shows them.
#ifndef CELLROUTER_SUPPORT_SECRETS_H
#define CELLROUTER_SUPPORT_SECRETS_H

#include <string>
#include <string_view>

namespace support {

// The mask that stands for any secret, whatever its length: a mask of the code's own length would
// tell a reader how many digits to guess.
inline constexpr std::string_view kSecretMask = "****";

// `text` with every secret argument of +CPIN=, +CPIN2=, +CPWD= (old and new password), +CLCK= (the
// password) and !ENTERCND= (the access code) replaced by kSecretMask, quotes kept; the command name
// matches in either case, anywhere in the text (so a modem's echo in a capture is masked too), and
// its arguments end at a ';' outside quotes or at the end of the line. Deterministic: a command
// masked here equals its echo masked here.
std::string mask_secrets(std::string_view text);

}  // namespace support

#endif
