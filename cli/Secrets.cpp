#include "cli/Secrets.h"

#include "cli/Io.h"
#include "cli/Terminal.h"
#include "crypto/Utf8Stream.h"

#include <QFile>

#include <cerrno>
#include <unistd.h>

namespace {

// No password comes near this; a longer first line is not one.
constexpr int kMaximumLine = 64 * 1024;

// The first line from fd, without its line break (LF or CR LF). Reads one byte
// at a time, so that nothing after the line is taken from a descriptor that
// also carries the data (printf 'pw\ntext' | sealwise-cli seal --password-fd 0).
CliResult<SecretText> readFirstLine(int fd, const QString& source)
{
    SecretText line;
    for (;;) {
        char byte = 0;
        const ssize_t got = ::read(fd, &byte, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return cliError(ExitIo, source, QStringLiteral("cannot read: ") + systemError());
        }
        if (got == 0 || byte == '\n') {
            break;
        }
        if (line.bytes().size() >= kMaximumLine) {
            return cliError(ExitUsage, source, QStringLiteral("the first line is too long to be a password"));
        }
        line.bytes().append(byte);
    }
    if (line.bytes().endsWith('\r')) {
        line.bytes().chop(1);
    }
    return line;
}

// The first line of a regular file (for a pipe, --password-fd serves).
CliResult<SecretText> readPasswordFile(const QString& path)
{
    CliResult<QByteArray> bytes = readSmallInput(path, kMaximumLine, QStringLiteral("a password file"));
    if (!bytes) {
        return bytes.error();
    }
    SecretText file(std::move(bytes).value());
    const int end = file.bytes().indexOf('\n');
    SecretText line(file.bytes().left(end < 0 ? file.bytes().size() : end));
    if (line.bytes().endsWith('\r')) {
        line.bytes().chop(1);
    }
    return line;
}

// The window's passwords are typed text: UTF-8, never empty.
CliResult<SecretText> checked(CliResult<SecretText> secret, const QString& source, const QString& what)
{
    if (!secret) {
        return secret;
    }
    const QByteArray& bytes = secret.value().bytes();
    if (bytes.isEmpty()) {
        return cliError(ExitUsage, source, QStringLiteral("the %1 is empty").arg(what));
    }
    Utf8StreamChecker utf8;
    if (!utf8.feed(reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size()) || !utf8.finish()) {
        return cliError(ExitUsage, source, QStringLiteral("the %1 is not UTF-8 text").arg(what));
    }
    return secret;
}

} // namespace

QCommandLineOption passwordFileOption()
{
    return QCommandLineOption(QStringLiteral("password-file"),
        QStringLiteral("Read the password from the first line of FILE."), QStringLiteral("FILE"));
}

QCommandLineOption passwordFdOption()
{
    return QCommandLineOption(QStringLiteral("password-fd"),
        QStringLiteral("Read the password from the first line of file descriptor N."), QStringLiteral("N"));
}

CliResult<SecretText> readSecret(const QCommandLineParser& parser, const QString& what, Repeat repeat)
{
    const bool fromFile = parser.isSet(QStringLiteral("password-file"));
    const bool fromFd = parser.isSet(QStringLiteral("password-fd"));
    if (fromFile && fromFd) {
        return CliError {ExitUsage, QStringLiteral("give --password-file or --password-fd, not both")};
    }
    if (fromFile) {
        const QString path = parser.value(QStringLiteral("password-file"));
        return checked(readPasswordFile(path), path, what);
    }
    if (fromFd) {
        bool number = false;
        const int fd = parser.value(QStringLiteral("password-fd")).toInt(&number);
        if (!number || fd < 0) {
            return CliError {ExitUsage, QStringLiteral("--password-fd takes a file descriptor number")};
        }
        const QString source = QStringLiteral("descriptor %1").arg(fd);
        return checked(readFirstLine(fd, source), source, what);
    }

    const QString capitalised = what.left(1).toUpper() + what.mid(1);
    CliResult<SecretText> first
        = checked(promptOnTerminal(capitalised + QStringLiteral(": "), what), QStringLiteral("terminal"), what);
    if (!first || repeat == Repeat::Once) {
        return first;
    }
    const CliResult<SecretText> second
        = promptOnTerminal(QStringLiteral("Repeat ") + what + QStringLiteral(": "), what);
    if (!second) {
        return second.error();
    }
    if (second.value().bytes() != first.value().bytes()) {
        return CliError {ExitUsage, QStringLiteral("the two %1s differ; nothing was done").arg(what)};
    }
    return first;
}
