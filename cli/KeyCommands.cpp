#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "cli/Io.h"
#include "cli/KeyInput.h"
#include "cli/Terminal.h"
#include "crypto/KeyFingerprint.h"
#include "crypto/ProtectedKeyText.h"
#include "crypto/RsaKeyValue.h"
#include "keyfiles/KeyFiles.h"
#include "storage/SignalsHeld.h"

#include <sys/stat.h>

#include <vector>

// keygen and fingerprint: the key generation window's files, and the key's
// fingerprint in OpenSSH's form.

namespace {

bool pathTaken(const FilePath& path)
{
    return whatIsAtKeyFileName(path) != KeyFileName::Free; // a dangling link counts too
}

// A path as messages name it: the argument's text it was made from.
QString pathText(const FilePath& path)
{
    return argumentText(path.native().constData());
}

bool isFolder(const QString& path)
{
    struct stat info
    {
    };
    return ::stat(argumentBytes(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

CliError alreadyExists(const FilePath& path)
{
    return cliError(ExitIo, pathText(path), QStringLiteral("already exists; keygen never replaces a key file"));
}

// The line that ssh-keygen -l prints: size, fingerprint, name, type. The name
// is the file's own bytes, so that a script can use it as it is. A
// certificate's key says so after the type, since nothing of the certificate
// itself (whose key it names, whether it is still valid) was checked.
QByteArray fingerprintLine(const RsaKeyValue& key, const QByteArray& name)
{
    return QStringLiteral("%1 %2 ").arg(key.bits()).arg(keyFingerprint(key)).toLatin1() + name
        + (key.isCertificateKey() ? " (RSA, the key of an X.509 certificate that was not checked)\n" : " (RSA)\n");
}

} // namespace

int runKeygen(const Invocation& invocation)
{
    if (!invocation.parser.isSet(QStringLiteral("dir")) || !invocation.parser.isSet(QStringLiteral("name"))) {
        return reportError(CliError {ExitUsage,
            QStringLiteral("keygen: give the folder and the names' prefix with "
                           "--dir DIR --name PREFIX")});
    }
    if (!invocation.parser.isSet(QStringLiteral("protect"))
        && (invocation.parser.isSet(QStringLiteral("key-password-file"))
            || invocation.parser.isSet(QStringLiteral("key-password-fd")))) {
        return reportError(CliError {
            ExitUsage, QStringLiteral("keygen: a passphrase for the private key goes with --protect; give that too")});
    }
    const QString folder = invocation.parser.value(QStringLiteral("dir"));
    const QString prefix = invocation.parser.value(QStringLiteral("name"));
    if (!isFolder(folder)) {
        return reportError(cliError(ExitIo, folder, QStringLiteral("no such folder")));
    }
    const std::vector<KeyFile> set
        = keyFileSet(argumentPath(folder), argumentBytes(prefix), invocation.parser.isSet(QStringLiteral("ssh")));
    // Unlike the window, never replace a key: a private key overwritten is a
    // conversation lost. Told here before the key is made; the writes below
    // make sure of it when another run takes a name meanwhile.
    for (const KeyFile& file : set) {
        if (pathTaken(file.path)) {
            return reportError(alreadyExists(file.path));
        }
    }

    // Asked before the key is made, so that a mistyped repeat costs nothing.
    std::optional<SecretBytes> passphrase;
    if (invocation.parser.isSet(QStringLiteral("protect"))) {
        CliResult<SecretBytes> given = readNewKeyPassphrase(invocation.parser);
        if (!given) {
            return reportError(given.error());
        }
        passphrase = std::move(given).value();
    }

    const std::optional<RsaKeyValue> pair = newRsaKeyPair(2048);
    if (!pair) {
        return reportError(CliError {ExitSystem, QStringLiteral("the key pair could not be generated")});
    }

    // Protected before signals are held back: 600,000 rounds of PBKDF2 take a while.
    QByteArray protectedPem;
    if (passphrase) {
        protectedPem = toProtectedPemText(*pair, *passphrase, kProtectedKeyIterations);
        if (protectedPem.isEmpty()) {
            return reportError(CliError {
                ExitSystem, QStringLiteral("the private key could not be protected: the cryptography library failed")});
        }
    }

    // All files or none, and only where the names are free (each file keeps
    // the set's Keep): when one fails, the ones this run put in place go too,
    // so no half set is left. Two runs that overlap share the names: the first
    // to take one wins it, and the other takes back only its own files, never
    // the winner's. A signal waits until the set is written or taken back, so
    // it never cuts a set in half, and removes the temporaries.
    {
        const SignalsHeld held(SignalsHeld::Which::AllButFaults);
        KeyFileTexts texts(*pair); // the private key's text goes with the block
        if (passphrase) {
            texts.privatePem = SecretBytes(protectedPem);
        }
        const auto written = writeKeyFiles(set, texts);
        if (!written) {
            const KeyFileSetError& failure = written.error();
            const FilePath& path = set[failure.failed].path;
            // Taken since the check above: by another run, most likely.
            if (pathTaken(path)) {
                return reportError(alreadyExists(path));
            }
            const QString step = failure.step == KeyFileSetError::Step::Create ? QStringLiteral("cannot create: ")
                : failure.step == KeyFileSetError::Step::Write                 ? QStringLiteral("cannot write: ")
                                                               : QStringLiteral("cannot put in place: ");
            return reportError(cliError(ExitIo, pathText(path), step + failure.error.description));
        }
    }

    QByteArray report;
    for (const KeyFile& file : set) {
        report += file.path.native() + '\n';
    }
    report += fingerprintLine(publicPart(*pair), set[1].path.native());
    if (!writeStandardOutput(report)) {
        const CliError error = standardOutputError();
        return reportError(CliError {error.code, error.message + QStringLiteral(" (the key files are written)")});
    }
    return ExitSuccess;
}

int runFingerprint(const Invocation& invocation)
{
    if (invocation.arguments.isEmpty()) {
        return reportError(CliError {ExitUsage, QStringLiteral("fingerprint: give one or more key files")});
    }
    int status = ExitSuccess;
    for (const QString& path : invocation.arguments) {
        const CliResult<RsaKeyValue> key = readKeyInput(invocation.parser, path);
        if (!key) {
            const int code = reportError(key.error());
            status = status == ExitSuccess ? code : status;
            continue;
        }
        const QByteArray name = path == QLatin1String("-") ? QByteArray("standard input") : argumentBytes(path);
        if (!writeStandardOutput(fingerprintLine(key.value(), name))) {
            return reportError(standardOutputError());
        }
    }
    return status;
}
