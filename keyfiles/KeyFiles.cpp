#include "keyfiles/KeyFiles.h"

#include "base/SecureWipe.h"
#include "crypto/KeyExport.h"
#include "storage/FileReader.h"

#include <QString>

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

Result<std::vector<FileIdentity>, KeyFileSetError> writeKeyFiles(const std::vector<KeyFile>& set,
    const KeyFileTexts& texts, WriteOptions::Existing existing,
    const std::function<void(const TemporaryFile&)>& watcher)
{
    std::vector<FileIdentity> written;
    for (std::size_t index = 0; index < set.size(); ++index) {
        const KeyFile& file = set[index];
        AtomicFileWriter writer(file.path, file.permissions, {existing, WriteOptions::Special::Refuse});
        if (watcher) {
            writer.watchTemporary(watcher);
        }
        if (const WriteResult opened = writer.open(); !opened) {
            return KeyFileSetError {index, KeyFileSetError::Step::Create, opened.error(), written};
        }
        WriteResult done = writer.write(texts.of(file.kind));
        if (done) {
            done = writer.commit();
        }
        if (!done) {
            return KeyFileSetError {index, KeyFileSetError::Step::Write, done.error(), written};
        }
        // Special files are refused, so every file written has an identity.
        written.push_back(writer.committedFile().value_or(FileIdentity {}));
    }
    return written;
}
