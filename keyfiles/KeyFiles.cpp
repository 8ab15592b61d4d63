#include "keyfiles/KeyFiles.h"

#include "base/SecureWipe.h"
#include "crypto/KeyExport.h"
#include "storage/FileReader.h"

#include <QString>

#include <sys/stat.h>

Result<RsaKeyValue, KeyTextError> keyFromFileBytes(QByteArray& bytes)
{
    // (QString::fromLatin1 of the QByteArray itself would stop at the first zero byte.)
    QString text = QString::fromLatin1(bytes.constData(), bytes.size());
    wipe(bytes);
    Result<RsaKeyValue, KeyTextError> key = readKeyText(text);
    wipe(text);
    return key;
}

Result<RsaKeyValue, KeyFileError> readKeyFile(const FilePath& path)
{
    ReadResult file = readRegularFile(path, kMaximumKeyFileSize);
    if (!file) {
        return KeyFileError {KeyFileError::Kind::Unreadable, file.error()};
    }
    Result<RsaKeyValue, KeyTextError> key = keyFromFileBytes(file.value());
    if (!key) {
        return KeyFileError {KeyFileError::Kind::NotAKey, {}};
    }
    return std::move(key).value();
}

std::vector<KeyFile> keyFileSet(const FilePath& folder, const QByteArray& prefix, bool withOpenSsh)
{
    // The folder and the name joined by a separator. (QDir::filePath would take
    // a prefix that begins with a slash as a path of its own, outside the folder.)
    QByteArray base = folder.native();
    if (!base.endsWith('/')) {
        base += '/';
    }
    base += prefix;
    const FilePermissions readableByAll = FilePermissions::exactly(
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    std::vector<KeyFile> set {
        {KeyFile::Kind::PrivateKey, FilePath::fromNative(base + "_private_key.PEM"), FilePermissions::ownerOnly()},
        {KeyFile::Kind::PublicKey, FilePath::fromNative(base + "_public_key.PEM"), readableByAll},
    };
    if (withOpenSsh) {
        set.push_back({KeyFile::Kind::OpenSshPublicKey, FilePath::fromNative(base + "_pub_id_rsa.pub"), readableByAll});
    }
    return set;
}

KeyFileTexts::KeyFileTexts(const RsaKeyValue& pair)
    : privatePem(toPemText(pair))
{
    const RsaKeyValue publicKey = publicPart(pair);
    publicPem = toPemText(publicKey);
    openSshLine = toOpenSshLine(publicKey);
}

const QByteArray& KeyFileTexts::of(KeyFile::Kind kind) const
{
    switch (kind) {
    case KeyFile::Kind::PrivateKey:
        return privatePem.bytes();
    case KeyFile::Kind::PublicKey:
        return publicPem;
    case KeyFile::Kind::OpenSshPublicKey:
        break;
    }
    return openSshLine;
}

KeyFileName whatIsAtKeyFileName(const FilePath& path)
{
    struct stat info
    {
    };
    if (::lstat(path.native().constData(), &info) != 0) {
        return KeyFileName::Free;
    }
    if (S_ISLNK(info.st_mode)) {
        // The link is what would be replaced, unless it leads to a device, a
        // FIFO or a socket, which the writer refuses.
        struct stat linked
        {
        };
        return ::stat(path.native().constData(), &linked) == 0 && !S_ISREG(linked.st_mode) && !S_ISDIR(linked.st_mode)
            ? KeyFileName::Other
            : KeyFileName::File;
    }
    return S_ISREG(info.st_mode) ? KeyFileName::File : KeyFileName::Other;
}

Result<void, KeyFileSetError> writeKeyFiles(
    const std::vector<KeyFile>& set, const KeyFileTexts& texts, const FileSetWatcher& watcher)
{
    std::vector<FileSetEntry> files;
    files.reserve(set.size());
    for (const KeyFile& file : set) {
        files.push_back({file.path, &texts.of(file.kind), file.permissions, file.existing});
    }
    return writeFileSet(files, watcher);
}
