/*
 * Sends error lines and command output straight to the standard error and standard output
 * descriptors with write(2). cliError builds a "subject: cause" message. reportError puts the
 * program's name in front of it, writes it as one line and returns the exit code.
 * writeStandardOutput keeps writing until every byte is out. standardOutputError turns the errno
 * left by a failed write into an ExitIo error, so it must be called before anything else changes
 * errno.
 */
#include "cli/CliSupport.h"

#include "base/SystemError.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

int reportError(const CliError& error)
{
    const QByteArray line = "sealwise-cli: " + error.message.toLocal8Bit() + '\n';
    // One write, so that the line is not mixed with another process's output.
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.constData(), static_cast<size_t>(line.size()));
    return error.code;
}

CliError cliError(ExitCode code, const QString& subject, const QString& cause)
{
    return CliError {code, subject + QStringLiteral(": ") + cause};
}

// write may write fewer bytes than asked. The loop moves the pointer past what was written and
// tries again, and a write interrupted by a signal (EINTR) is simply retried.
bool writeStandardOutput(const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, data, static_cast<size_t>(size));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Any other error stops here with errno left as write set it, for standardOutputError
            // to read.
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

CliError standardOutputError()
{
    return cliError(
        ExitIo, QStringLiteral("standard output"), QStringLiteral("cannot write: ") + systemErrorText(errno));
}
