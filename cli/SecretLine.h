#pragma once

#include "cli/CliSupport.h"
#include "cli/TerminalLineEditor.h"
#include "passwords/PasswordRule.h"

#include <QString>

// The longest line that is taken as a password, from every source alike: the
// longest password the window takes too.
constexpr int kMaximumSecretLine = kMaximumPasswordBytes;

// The one reader of a secret's line, for the prompt, --password-fd and
// --password-file: up to the first LF (a CR before it is dropped), or the end
// of the input. With `keys` (a terminal that passes every key on, see
// QuietTerminal) the line is edited as TerminalLineEditor edits it, and a CR
// ends it too; a line over the limit is then read on to its end and thrown
// away, so that nothing of it is left for the next reader of the terminal.
// The buffer is sized once for the longest line taken, so no growing buffer
// leaves copies behind, and it is wiped with the result, or at once on a
// failure. Reads a byte at a time, so that nothing after the line is taken
// from a descriptor that also carries the data. A line longer than
// kMaximumSecretLine fails with ExitUsage; `source` names the input in
// messages.
CliResult<SecretBytes> readSecretLine(int fd, const QString& source, const LineEditKeys* keys = nullptr);
