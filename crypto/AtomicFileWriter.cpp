#include "crypto/AtomicFileWriter.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <QFile>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <unistd.h>
#else
#include <QSaveFile>
#endif

// On POSIX systems the temporary is a QTemporaryFile, always created 0600:
// QSaveFile would create it with the umask's permissions, or copy those of the
// file it replaces, before anyone could restrict them. Elsewhere QSaveFile
// serves.
struct AtomicFileWriter::Private
{
    QString path;
    QFileDevice::Permissions permissions;
#ifdef Q_OS_UNIX
    std::unique_ptr<QTemporaryFile> file;
#else
    std::unique_ptr<QSaveFile> file;
#endif
    QString error;

    bool fail(const QString& description)
    {
        error = description;
        file.reset(); // removes the temporary, the target stays as it was
        return false;
    }
};

AtomicFileWriter::AtomicFileWriter(const QString& path, QFileDevice::Permissions permissions)
    : d(std::make_unique<Private>())
{
    d->path = path;
    d->permissions = permissions;
}

AtomicFileWriter::~AtomicFileWriter() = default;

bool AtomicFileWriter::write(const QByteArray& bytes)
{
    if (!d->file) {
        return false;
    }
    // A short write reports no error by itself; writing on makes the device
    // say why it stopped (a full disk, a file-size limit).
    for (qint64 done = 0; done < bytes.size();) {
        const qint64 written = d->file->write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0) {
            return d->fail(d->file->errorString());
        }
        done += written;
    }
    return true;
}

QString AtomicFileWriter::errorString() const
{
    return d->error;
}

#ifdef Q_OS_UNIX

bool AtomicFileWriter::open()
{
    d->error.clear();
    // A file that we may not write is not replaced either, although the
    // folder's permissions would let a rename do it: a read-only key file
    // stays as its owner protected it.
    if (::access(QFile::encodeName(d->path).constData(), W_OK) != 0 && errno != ENOENT) {
        return d->fail(qt_error_string(errno));
    }
    d->file = std::make_unique<QTemporaryFile>(d->path + QStringLiteral(".XXXXXX"));
    d->file->setAutoRemove(true);
    if (!d->file->open()) {
        return d->fail(d->file->errorString());
    }
    return true;
}

bool AtomicFileWriter::commit()
{
    if (!d->file) {
        return false;
    }
    QTemporaryFile& file = *d->file;
    if (!file.flush()) {
        return d->fail(file.errorString());
    }
    if (::fsync(file.handle()) != 0) {
        return d->fail(qt_error_string(errno));
    }
    if (!file.setPermissions(d->permissions)) {
        return d->fail(file.errorString());
    }
    const QString temporaryName = file.fileName();
    file.close();
    if (file.error() != QFileDevice::NoError) {
        return d->fail(file.errorString());
    }
    // rename(2) replaces the target in one step: readers see the old file or
    // the new one, never a part of it.
    if (std::rename(QFile::encodeName(temporaryName).constData(), QFile::encodeName(d->path).constData()) != 0) {
        return d->fail(qt_error_string(errno));
    }
    file.setAutoRemove(false);
    d->file.reset();
    return true;
}

QString AtomicFileWriter::temporaryPath() const
{
    return d->file ? d->file->fileName() : QString();
}

#else

bool AtomicFileWriter::open()
{
    d->error.clear();
    d->file = std::make_unique<QSaveFile>(d->path);
    if (!d->file->open(QIODevice::WriteOnly)) {
        return d->fail(d->file->errorString());
    }
    return true;
}

bool AtomicFileWriter::commit()
{
    if (!d->file) {
        return false;
    }
    d->file->setPermissions(d->permissions);
    if (!d->file->commit()) {
        return d->fail(d->file->errorString());
    }
    d->file.reset();
    return true;
}

QString AtomicFileWriter::temporaryPath() const
{
    return QString(); // QSaveFile does not tell
}

#endif

bool writeFileAtomically(
    const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions, QString* errorString)
{
    AtomicFileWriter writer(path, permissions);
    if (writer.open() && writer.write(bytes) && writer.commit()) {
        return true;
    }
    if (errorString) {
        *errorString = writer.errorString();
    }
    return false;
}
