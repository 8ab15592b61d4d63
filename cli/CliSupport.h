#pragma once

#include "base/Result.h"
#include "base/SecretBytes.h"

#include <QByteArray>
#include <QString>

// What every command shares: exit statuses and errors as values. Secrets (a
// password, a passphrase, a decrypted text) are held in SecretBytes.

enum ExitCode : int
{
    ExitSuccess = 0,
    // Decryption or verification failed, or the input is not what the command
    // takes: a wrong password or key, not an envelope, not a cipher, not a key,
    // a text that is not UTF-8.
    ExitRejected = 1,
    // The command line is wrong, or the password given is not one: empty, too
    // long, holding a NUL byte, not UTF-8, or two different answers.
    ExitUsage = 2,
    // A file or stream could not be read or written (standard output too).
    ExitIo = 3,
    // The system could not give what the command needs: secure random bytes,
    // a key pair, the cryptography library's ciphers.
    ExitSystem = 4,
};

// One error: its exit status and the line that tells it (without the
// program's name, which reportError puts in front).
struct CliError
{
    ExitCode code = ExitRejected;
    QString message;
};

template<typename T> using CliResult = Result<T, CliError>;

// "sealwise-cli: <message>" on standard error, one line. Returns the code.
int reportError(const CliError& error);
// "<subject>: <cause>": subjects are file names, or "standard input".
CliError cliError(ExitCode code, const QString& subject, const QString& cause);

// Writes the bytes to standard output whole; false (with errno set) on failure.
bool writeStandardOutput(const char* data, qint64 size);
inline bool writeStandardOutput(const QByteArray& bytes)
{
    return writeStandardOutput(bytes.constData(), bytes.size());
}
// The error for a failed write to standard output, with errno's cause.
CliError standardOutputError();
