#include "cli/Secrets.h"

#include "cli/Arguments.h"
#include "cli/Io.h"
#include "cli/SecretLine.h"
#include "cli/Terminal.h"
#include "crypto/Utf8.h"
#include "crypto/Utf8Stream.h"
#include "passwords/PasswordRule.h"

#include <cerrno>
#include <unistd.h>

namespace {

// The first line of a file, or of a FIFO (as <(...) gives). "-" is not
// standard input here: the data may come from there, and a password read from
// it would take the data's first line (--password-fd 0 says it).
CliResult<SecretBytes> readPasswordFile(const QString& path, const SecretOptions& options, const QString& what)
{
    if (path.isEmpty()) {
        return CliError {ExitUsage, QStringLiteral("--%1 takes a file name").arg(options.file)};
    }
    if (path == QLatin1String("-")) {
        return CliError {ExitUsage,
            QStringLiteral("--%1 - is not standard input; give --%2 0 to read the %3 from there")
                .arg(options.file, options.fd, what)};
    }
    const Result<FileDescriptor, FileError> file = openInputFile(argumentPath(path));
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

// A file that an editor saved as "UTF-8 with BOM" begins with the byte-order
// mark EF BB BF: no part of what the user typed, it would be read as a U+FEFF
// before the password, which then opens nothing. Refused as UTF-16 is rather
// than dropped unseen, since a password is the bytes given.
CliResult<SecretBytes> withoutByteOrderMark(CliResult<SecretBytes> secret, const QString& source, const QString& what)
{
    if (secret && secret.value().bytes().startsWith("\xEF\xBB\xBF")) {
        return cliError(ExitUsage, source,
            QStringLiteral("the %1 begins with a byte-order mark (EF BB BF), as some editors save UTF-8; save it "
                           "as UTF-8 without one")
                .arg(what));
    }
    return secret;
}

} // namespace

QCommandLineOption passwordFileOption()
{
    return QCommandLineOption(QStringLiteral("password-file"),
        QStringLiteral("Read the password from the first line of FILE, a file or FIFO (not -)."),
        QStringLiteral("FILE"));
}

QCommandLineOption passwordFdOption()
{
    return QCommandLineOption(QStringLiteral("password-fd"),
        QStringLiteral("Read the password from the first line of file descriptor N (0: standard input)."),
        QStringLiteral("N"));
}

CliResult<SecretBytes> readSecret(
    const QCommandLineParser& parser, const QString& what, Repeat repeat, const SecretOptions& options)
{
    const bool fromFile = parser.isSet(options.file);
    const bool fromFd = parser.isSet(options.fd);
    if (fromFile && fromFd) {
        return CliError {ExitUsage, QStringLiteral("give --%1 or --%2, not both").arg(options.file, options.fd)};
    }
    const QString capitalised = what.left(1).toUpper() + what.mid(1);
    if (fromFile) {
        const QString path = parser.value(options.file);
        return checked(withoutByteOrderMark(readPasswordFile(path, options, what), path, what), path, what);
    }
    if (fromFd) {
        bool number = false;
        const int fd = parser.value(options.fd).toInt(&number);
        if (!number || fd < 0) {
            return CliError {ExitUsage, QStringLiteral("--%1 takes a file descriptor number").arg(options.fd)};
        }
        const QString source = QStringLiteral("descriptor %1").arg(fd);
        // A terminal given as the descriptor is read as the prompt reads it:
        // without echo, and without its line limit.
        if (::isatty(fd)) {
            return checked(readFromTerminal(fd, capitalised + QStringLiteral(": "), source), source, what);
        }
        return checked(withoutByteOrderMark(readSecretLine(fd, source), source, what), source, what);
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
