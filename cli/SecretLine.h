#pragma once

#include "cli/CliSupport.h"
#include "passwords/PasswordRule.h"

#include <QString>

// The longest line that is taken as a password, from every source alike: the
// longest password the window takes too.
constexpr int kMaximumSecretLine = kMaximumPasswordBytes;

// The keys that edit a line typed at a terminal, as the terminal's settings
// name them; '\0' for a key that is turned off.
struct LineEditKeys
{
    char erase = '\0';
    char kill = '\0';
    char wordErase = '\0';
    char endOfFile = '\0';
};

// The one reader of a secret's line, for the prompt, --password-fd and
// --password-file: up to the first LF (a CR before it is dropped), or the end
// of the input. With `keys` (a terminal that passes every key on), a CR also
// ends the line, and the editing keys act: erase takes back the last
// character (all the bytes of a UTF-8 one), kill the whole line, word-erase
// the last word; end-of-file on an empty line ends the input. The buffer is
// sized once for the longest line taken, so no growing buffer leaves copies
// behind, and it is wiped with the result, or at once on a failure. Reads a
// byte at a time, so that nothing after the line is taken from a descriptor
// that also carries the data. A line longer than kMaximumSecretLine fails with
// ExitUsage; `source` names the input in messages.
CliResult<SecretBytes> readSecretLine(int fd, const QString& source, const LineEditKeys* keys = nullptr);
