/*
 * Reads an RSA key from a file or standard input and, when the key is under a passphrase, gets
 * that passphrase and decrypts the key; it also declares the key-passphrase options and reads the
 * new passphrase that keygen asks for. The bytes from readSmallInput become Latin-1 text, one
 * character per byte, and are wiped at once. readKeyText tries the text first, and only its
 * Encrypted error leads on to readSecret and readProtectedKeyText. The text is wiped on every path
 * after that.
 */
#include "cli/KeyInput.h"

#include "base/SecureWipe.h"
#include "cli/Commands.h"
#include "cli/Io.h"
#include "cli/Secrets.h"
#include "crypto/KeyText.h"
#include "crypto/ProtectedKeyText.h"
#include "keyfiles/KeyFiles.h"

#include <unistd.h>

namespace {

// These names must match keyPasswordFileOption and keyPasswordFdOption below, since readSecret
// looks both options up in the parser by them.
const SecretOptions kKeyPasswordOptions {QStringLiteral("key-password-file"), QStringLiteral("key-password-fd")};
const QString kWhat = QStringLiteral("key passphrase");

// Empty or "-" is standard input, as readSmallInput reads it, so messages name it that way.
QString inputName(const QString& path)
{
    return path.isEmpty() || path == QLatin1String("-") ? QStringLiteral("standard input") : path;
}

void warn(const QString& line)
{
    const QByteArray bytes = (QStringLiteral("sealwise-cli: warning: ") + line + QLatin1Char('\n')).toLocal8Bit();
    // The write's result is dropped: a warning that cannot be shown never stops the key from being
    // read.
    [[maybe_unused]] const ssize_t written
        = ::write(STDERR_FILENO, bytes.constData(), static_cast<size_t>(bytes.size()));
}

CliError notAKey(const QString& path)
{
    return cliError(ExitRejected, inputName(path), QStringLiteral("not an RSA key that Sealwise reads"));
}

} // namespace

QCommandLineOption keyPasswordFileOption()
{
    return QCommandLineOption(QStringLiteral("key-password-file"),
        QStringLiteral("Read the passphrase of the private key from the first line of FILE, a regular file (not -)."),
        QStringLiteral("FILE"));
}

QCommandLineOption keyPasswordFdOption()
{
    return QCommandLineOption(QStringLiteral("key-password-fd"),
        QStringLiteral("Read the passphrase of the private key from the first line of file descriptor N."),
        QStringLiteral("N"));
}

CliResult<RsaKeyValue> readKeyInput(const QCommandLineParser& parser, const QString& path)
{
    CliResult<QByteArray> bytes = readSmallInput(path, kMaximumKeyFileSize, QStringLiteral("a key file"));
    if (!bytes) {
        return bytes.error();
    }
    // (QString::fromLatin1 of the QByteArray itself would stop at the first zero byte.)
    QString text = QString::fromLatin1(bytes.value().constData(), bytes.value().size());
    wipe(bytes.value());
    Result<RsaKeyValue, KeyTextError> key = readKeyText(text);
    // Any outcome but Encrypted ends here, either with a key or with a text that is no key at all;
    // the text is wiped before either return.
    if (key || key.error() != KeyTextError::Encrypted) {
        wipe(text);
        if (!key) {
            return notAKey(path);
        }
        return std::move(key).value();
    }

    // Under a passphrase: only here, never in the window.
    const CliResult<SecretBytes> passphrase = readSecret(parser, kWhat, Repeat::Once, kKeyPasswordOptions);
    if (!passphrase) {
        wipe(text);
        return passphrase.error();
    }
    Result<ProtectedKey, ProtectedKeyError> unlocked = readProtectedKeyText(text, passphrase.value());
    wipe(text);
    if (!unlocked) {
        // Only a wrong passphrase and an unread protection get their own messages; NotProtected
        // and NotAKey fall through to the general "not an RSA key".
        switch (unlocked.error()) {
        case ProtectedKeyError::WrongPassphrase:
            return cliError(ExitRejected, inputName(path), QStringLiteral("wrong passphrase for the key"));
        case ProtectedKeyError::UnsupportedProtection:
            return cliError(ExitRejected, inputName(path),
                QStringLiteral("the key is protected with a cipher or key derivation that Sealwise does not read"));
        case ProtectedKeyError::NotProtected:
        case ProtectedKeyError::NotAKey:
            break;
        }
        return notAKey(path);
    }
    // The weak protection only warns: the key is still returned.
    if (unlocked.value().protection == KeyProtection::LegacyPem) {
        warn(inputName(path)
            + QStringLiteral(": the key is protected the old PEM way, with one round of MD5, which is quick to "
                             "guess; protect it anew with \"openssl pkcs8 -topk8 -v2 aes-256-cbc -iter 600000\""));
    }
    return std::move(unlocked).value().key;
}

CliResult<SecretBytes> readNewKeyPassphrase(const QCommandLineParser& parser)
{
    // Twice applies to the prompt only; a passphrase from the file or descriptor option is read
    // once. warnIfWeak only warns, so a weak passphrase still succeeds.
    CliResult<SecretBytes> passphrase = readSecret(parser, kWhat, Repeat::Twice, kKeyPasswordOptions);
    if (passphrase) {
        warnIfWeak(passphrase.value());
    }
    return passphrase;
}
