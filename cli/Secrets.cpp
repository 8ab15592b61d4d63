#include "cli/Secrets.h"

#include "cli/Arguments.h"
#include "cli/SecretLine.h"
#include "cli/Terminal.h"
#include "crypto/Utf8.h"
#include "crypto/Utf8Stream.h"
#include "passwords/PasswordRule.h"
#include "storage/FileReader.h"

#include <cerrno>
#include <unistd.h>

namespace {

// The first line of a regular file (for a pipe, --password-fd serves). "-"
// is not standard input here: the data may come from there, and a password
// read from it would take the data's first line (--password-fd 0 says it).
CliResult<SecretBytes> readPasswordFile(const QString& path)
{
    if (path.isEmpty()) {
        return CliError {ExitUsage, QStringLiteral("--password-file takes a file name")};
    }
    if (path == QLatin1String("-")) {
        return CliError {ExitUsage,
            QStringLiteral("--password-file - is not standard input; give --password-fd 0 to read the password "
                           "from there")};
    }
    const Result<FileDescriptor, FileError> file = openRegularFile(argumentPath(path));
    if (!file) {
        const FileError& error = file.error();
        const bool folder = error.kind == FileError::Kind::NotRegularFile && error.code == EISDIR;
        return cliError(ExitIo, path,
            QStringLiteral("cannot read: ") + (folder ? QStringLiteral("is a folder") : error.description));
    }
    return readSecretLine(file.value().get(), path);
}

// The window's passwords are typed text: UTF-8, under the rule that both
// programs share (passwords/PasswordRule.h).
CliResult<SecretBytes> checked(CliResult<SecretBytes> secret, const QString& source, const QString& what)
{
    if (!secret) {
        return secret;
    }
    const QByteArray& bytes = secret.value().bytes();
    if (const std::optional<PasswordProblem> problem = passwordProblem(bytes)) {
        switch (*problem) {
        case PasswordProblem::Empty:
            return cliError(ExitUsage, source, QStringLiteral("the %1 is empty").arg(what));
        case PasswordProblem::HoldsNul:
            return cliError(ExitUsage, source,
                QStringLiteral("the %1 holds a NUL byte, as text saved as UTF-16 does; save it as UTF-8").arg(what));
        case PasswordProblem::TooLong: // not from the line reader, which stops at that length
            return cliError(ExitUsage, source,
                QStringLiteral("the %1 is longer than %2 bytes").arg(what).arg(kMaximumPasswordBytes));
        }
    }
    Utf8StreamChecker utf8;
    if (!utf8.feed(reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size()) || !utf8.finish()) {
        return cliError(ExitUsage, source, QStringLiteral("the %1 is not UTF-8 text; save it as UTF-8").arg(what));
    }
    return secret;
}

} // namespace

QCommandLineOption passwordFileOption()
{
    return QCommandLineOption(QStringLiteral("password-file"),
        QStringLiteral("Read the password from the first line of FILE, a regular file (not -)."),
        QStringLiteral("FILE"));
}

QCommandLineOption passwordFdOption()
{
    return QCommandLineOption(QStringLiteral("password-fd"),
        QStringLiteral("Read the password from the first line of file descriptor N (0: standard input)."),
        QStringLiteral("N"));
}

CliResult<SecretBytes> readSecret(const QCommandLineParser& parser, const QString& what, Repeat repeat)
{
    const bool fromFile = parser.isSet(QStringLiteral("password-file"));
    const bool fromFd = parser.isSet(QStringLiteral("password-fd"));
    if (fromFile && fromFd) {
        return CliError {ExitUsage, QStringLiteral("give --password-file or --password-fd, not both")};
    }
    const QString capitalised = what.left(1).toUpper() + what.mid(1);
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
        // A terminal given as the descriptor is read as the prompt reads it:
        // without echo, and without its line limit.
        if (::isatty(fd)) {
            return checked(readFromTerminal(fd, capitalised + QStringLiteral(": "), source), source, what);
        }
        return checked(readSecretLine(fd, source), source, what);
    }

    CliResult<SecretBytes> first
        = checked(promptOnTerminal(capitalised + QStringLiteral(": "), what), QStringLiteral("terminal"), what);
    if (!first || repeat == Repeat::Once) {
        return first;
    }
    const CliResult<SecretBytes> second
        = promptOnTerminal(QStringLiteral("Repeat ") + what + QStringLiteral(": "), what);
    if (!second) {
        return second.error();
    }
    if (second.value().bytes() != first.value().bytes()) {
        return CliError {ExitUsage, QStringLiteral("the two %1s differ; nothing was done").arg(what)};
    }
    return first;
}

QString secretAsText(const SecretBytes& secret)
{
    const QByteArray& bytes = secret.bytes();
    // Decoded into a string sized once; never fails on what readSecret gives.
    return decodeUtf8Strictly(reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size())
        .value_or(QString());
}
