#include "cli/Commands.h"
#include "cli/Io.h"
#include "cli/Terminal.h"
#include "crypto/KeyExport.h"
#include "crypto/KeyFileNames.h"
#include "crypto/KeyFingerprint.h"
#include "crypto/KeyText.h"
#include "crypto/RsaKeyValue.h"
#include "crypto/SecureWipe.h"
#include "storage/AtomicFileWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0; // a dangling link counts too
}

// The line that ssh-keygen -l prints: size, fingerprint, name, type.
QString fingerprintLine(const RsaKeyValue& key, const QString& name)
{
    return QStringLiteral("%1 %2 %3 (RSA)").arg(key.bits()).arg(keyFingerprint(key), name);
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
    if (!QFileInfo(folder).isDir()) {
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
    // conversation lost.
    for (const KeyFile& file : files) {
        if (pathTaken(file.path)) {
            return reportError(
                cliError(ExitIo, file.path, QStringLiteral("already exists; keygen never replaces a key file")));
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

    // Each file whole or not at all; when one fails, the ones this run wrote
    // go too, so no half set is left. A signal waits until the set is written
    // or removed: the writer's temporary files are not registered for it.
    std::vector<QString> written;
    {
        const EndingSignalsDeferred deferred;
        for (const KeyFile& file : files) {
            if (const WriteResult result = writeFileAtomically(file.path, file.bytes, file.permissions); !result) {
                for (const QString& path : written) {
                    QFile::remove(path);
                }
                wipe(files[0].bytes);
                return reportError(
                    cliError(ExitIo, file.path, QStringLiteral("cannot write: ") + result.error().description));
            }
            written.push_back(file.path);
        }
    }
    wipe(files[0].bytes);

    QString report;
    for (const QString& path : written) {
        report += path + QLatin1Char('\n');
    }
    report += fingerprintLine(publicKey, files[1].path) + QLatin1Char('\n');
    if (!writeStandardOutput(report.toLocal8Bit())) {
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
        const QString name = path == QLatin1String("-") ? QStringLiteral("standard input") : path;
        if (!writeStandardOutput((fingerprintLine(key.value(), name) + QLatin1Char('\n')).toLocal8Bit())) {
            return reportError(standardOutputError());
        }
    }
    return status;
}
