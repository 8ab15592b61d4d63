#include "base/SecureWipe.h"
#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "cli/Io.h"
#include "cli/Terminal.h"
#include "crypto/KeyExport.h"
#include "crypto/KeyFileNames.h"
#include "crypto/KeyFingerprint.h"
#include "crypto/KeyText.h"
#include "crypto/RsaKeyValue.h"
#include "storage/AtomicFileWriter.h"

#include <sys/stat.h>

#include <vector>

// keygen and fingerprint: the key generation window's files, and the key's
// fingerprint in OpenSSH's form.

namespace {

constexpr qint64 kMaximumKeyFile = 1024 * 1024;

bool pathTaken(const QString& path)
{
    struct stat info
    {
    };
    return ::lstat(argumentBytes(path).constData(), &info) == 0; // a dangling link counts too
}

bool isFolder(const QString& path)
{
    struct stat info
    {
    };
    return ::stat(argumentBytes(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

CliError alreadyExists(const QString& path)
{
    return cliError(ExitIo, path, QStringLiteral("already exists; keygen never replaces a key file"));
}

// The line that ssh-keygen -l prints: size, fingerprint, name, type. The name
// is the file's own bytes, so that a script can use it as it is.
QByteArray fingerprintLine(const RsaKeyValue& key, const QByteArray& name)
{
    return QStringLiteral("%1 %2 ").arg(key.bits()).arg(keyFingerprint(key)).toLatin1() + name + " (RSA)\n";
}

} // namespace

int runKeygen(const Invocation& invocation)
{
    if (!invocation.parser.isSet(QStringLiteral("dir")) || !invocation.parser.isSet(QStringLiteral("name"))) {
        return reportError(CliError {ExitUsage,
            QStringLiteral("keygen: give the folder and the names' prefix with "
                           "--dir DIR --name PREFIX")});
    }
    const QString folder = invocation.parser.value(QStringLiteral("dir"));
    const QString prefix = invocation.parser.value(QStringLiteral("name"));
    if (!isFolder(folder)) {
        return reportError(cliError(ExitIo, folder, QStringLiteral("no such folder")));
    }
    // The folder and the name joined by a separator, as the window joins them.
    const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    const bool withSsh = invocation.parser.isSet(QStringLiteral("ssh"));

    struct KeyFile
    {
        QString path;
        QByteArray bytes;
        FilePermissions permissions;
    };
    std::vector<KeyFile> files {{base + privateKeyFileName(prefix), {}, ownerOnlyPermissions()},
        {base + publicKeyFileName(prefix), {},
            FilePermissions::exactly(
                QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther)}};
    if (withSsh) {
        files.push_back({base + sshKeyFileName(prefix), {}, files.back().permissions});
    }
    // Unlike the window, never replace a key: a private key overwritten is a
    // conversation lost. Told here before the key is made; the writes below
    // make sure of it when another run takes a name meanwhile.
    for (const KeyFile& file : files) {
        if (pathTaken(file.path)) {
            return reportError(alreadyExists(file.path));
        }
    }

    const std::optional<RsaKeyValue> pair = newRsaKeyPair(2048);
    if (!pair) {
        return reportError(CliError {ExitSystem, QStringLiteral("the key pair could not be generated")});
    }
    const RsaKeyValue publicKey = publicPart(*pair);
    files[0].bytes = toPemText(*pair);
    files[1].bytes = toPemText(publicKey);
    if (withSsh) {
        files[2].bytes = toOpenSshLine(publicKey);
    }

    // Each file whole or not at all, and only where its name is free; when one
    // fails, the ones this run put in place go too, so no half set is left.
    // Two runs that overlap share the names: the first to take one wins it,
    // and the other removes only its own files, never the winner's. A signal
    // waits until the set is written or removed, so it never cuts a set in half.
    const WriteOptions newFileOnly {WriteOptions::Existing::Keep, WriteOptions::Special::Refuse};
    std::vector<std::pair<QString, FileIdentity>> written;
    {
        const EndingSignalsDeferred deferred;
        for (const KeyFile& file : files) {
            Output output(file.path, file.permissions, newFileOnly);
            CliResult<bool> result = output.open();
            if (result) {
                result = output.write(file.bytes);
            }
            if (result) {
                result = output.commit();
            }
            if (!result) {
                for (const auto& [path, identity] : written) {
                    removeOwnFile(argumentPath(path), identity);
                }
                wipe(files[0].bytes);
                // Taken since the check above: by another run, most likely.
                return reportError(pathTaken(file.path) ? alreadyExists(file.path) : result.error());
            }
            if (const std::optional<FileIdentity> identity = output.committedFile()) {
                written.emplace_back(file.path, *identity);
            }
        }
    }
    wipe(files[0].bytes);

    QByteArray report;
    for (const KeyFile& file : files) {
        report += argumentBytes(file.path) + '\n';
    }
    report += fingerprintLine(publicKey, argumentBytes(files[1].path));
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
        CliResult<QByteArray> bytes = readSmallInput(path, kMaximumKeyFile, QStringLiteral("a key file"));
        if (!bytes) {
            const int code = reportError(bytes.error());
            status = status == ExitSuccess ? code : status;
            continue;
        }
        QByteArray raw = std::move(bytes).value();
        QString text = QString::fromLatin1(raw.constData(), raw.size());
        wipe(raw);
        const Result<RsaKeyValue, KeyTextError> key = readKeyText(text);
        wipe(text);
        if (!key) {
            const int code
                = reportError(cliError(ExitRejected, path, QStringLiteral("not an RSA key that Sealwise reads")));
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
