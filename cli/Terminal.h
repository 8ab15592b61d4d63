#pragma once

#include "cli/CliSupport.h"

#include <QString>

// The terminal and the signals that may end the program while it changes
// something that must be put back: the terminal's echo, and a temporary file
// that must not outlive a failed write.

// Installs handlers for the signals that end a program from the keyboard or
// the system (interrupt, quit, hang-up, termination, broken pipe) and for
// suspension: each puts the terminal back and removes the temporary file
// before the signal takes its usual course. Call once, first thing.
void installSignalCleanup();

// The temporary file that a signal must remove, as the bytes of its path;
// empty for none.
void setTemporaryFileForSignals(const QByteArray& path);

// Asks on the terminal (not standard input or output) with echo off and reads
// one line, without its line break. The terminal is put back on every path.
// Fails with ExitUsage when there is no terminal; `what` ("password") names
// the secret in that message.
CliResult<SecretText> promptOnTerminal(const QString& prompt, const QString& what);
