#include "storage/AtomicFileWriter.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QSaveFile>
#endif

#ifdef Q_OS_UNIX

namespace {

// Closes a descriptor, retrying nothing: after EINTR the descriptor is gone on Linux.
int closeDescriptor(int& fd)
{
    const int result = ::close(fd);
    fd = -1;
    return result;
}

mode_t modeBits(QFileDevice::Permissions permissions)
{
    mode_t mode = 0;
    const std::pair<QFileDevice::Permission, mode_t> bits[] = {
        {QFileDevice::ReadOwner, S_IRUSR},
        {QFileDevice::WriteOwner, S_IWUSR},
        {QFileDevice::ExeOwner, S_IXUSR},
        {QFileDevice::ReadGroup, S_IRGRP},
        {QFileDevice::WriteGroup, S_IWGRP},
        {QFileDevice::ExeGroup, S_IXGRP},
        {QFileDevice::ReadOther, S_IROTH},
        {QFileDevice::WriteOther, S_IWOTH},
        {QFileDevice::ExeOther, S_IXOTH},
    };
    for (const auto& [permission, bit] : bits) {
        if (permissions.testFlag(permission)) {
            mode |= bit;
        }
    }
    return mode;
}

// A short name of its own, so that the temporary fits wherever the target does.
QByteArray temporaryName()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray name(".sealwise-");
    for (int i = 0; i < 8; ++i) {
        name += letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)];
    }
    return name;
}

} // namespace

// The folder is opened once and every step works relative to it, so the
// temporary and the rename stay in the same folder even if its path is
// changed meanwhile.
struct AtomicFileWriter::Private
{
    QString path;
    FilePermissions permissions;
    std::optional<mode_t> finalMode; // set on the temporary before the rename
    int folder = -1;
    int fd = -1;
    QByteArray folderPrefix; // the path up to the target's name
    QByteArray name; // the target's name in the folder
    QByteArray temporary; // the temporary's name in the folder, while it exists

    Private(const QString& targetPath, FilePermissions targetPermissions)
        : path(targetPath)
        , permissions(targetPermissions)
    { }

    void discard()
    {
        if (fd >= 0) {
            closeDescriptor(fd);
        }
        if (!temporary.isEmpty()) {
            ::unlinkat(folder, temporary.constData(), 0);
            temporary.clear();
        }
        if (folder >= 0) {
            closeDescriptor(folder);
        }
    }

    WriteResult fail(int code)
    {
        discard(); // the temporary goes, the target stays as it was
        return systemError(code);
    }
};

AtomicFileWriter::AtomicFileWriter(const QString& path, FilePermissions permissions)
    : d(std::make_unique<Private>(path, permissions))
{ }

AtomicFileWriter::~AtomicFileWriter()
{
    d->discard();
}

WriteResult AtomicFileWriter::open()
{
    d->discard();
    const QByteArray encoded = QFile::encodeName(d->path);
    const int slash = encoded.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : encoded.left(slash);
    d->folderPrefix = encoded.left(slash + 1);
    d->name = encoded.mid(slash + 1);
    if (encoded.isEmpty()) {
        return d->fail(ENOENT);
    }
    if (d->name.isEmpty() || d->name == "." || d->name == "..") {
        return d->fail(EISDIR); // the path names a folder
    }
    d->folder = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d->folder < 0) {
        return d->fail(errno);
    }

    struct stat existing
    {
    };
    d->finalMode.reset();
    if (const std::optional<QFileDevice::Permissions>& exact = d->permissions.exact()) {
        d->finalMode = modeBits(*exact);
    }
    if (::fstatat(d->folder, d->name.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(existing.st_mode)) {
            return d->fail(EISDIR); // would fail at the rename, after writing everything
        }
        if (S_ISREG(existing.st_mode)) {
            // A file that we may not write is not replaced either, although the
            // folder's permissions would let a rename do it: a read-only key
            // file stays as its owner protected it. (A link at the name is
            // replaced, so what it points to does not matter.)
            if (::faccessat(d->folder, d->name.constData(), W_OK, 0) != 0 && errno != ENOENT) {
                return d->fail(errno);
            }
            if (!d->finalMode) {
                d->finalMode = existing.st_mode & 0777;
            }
        }
    } else if (errno != ENOENT) {
        return d->fail(errno);
    }

    // O_EXCL with O_NOFOLLOW: the temporary is always a new file of ours, never
    // something another user put in its way.
    const mode_t createMode = d->permissions.exact() ? S_IRUSR | S_IWUSR : 0666;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray candidate = temporaryName();
        d->fd = ::openat(
            d->folder, candidate.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, createMode);
        if (d->fd >= 0) {
            d->temporary = candidate;
            return {};
        }
        if (errno != EEXIST) {
            return d->fail(errno);
        }
    }
    return d->fail(EEXIST);
}

WriteResult AtomicFileWriter::write(const QByteArray& bytes)
{
    if (d->fd < 0) {
        return d->fail(EBADF);
    }
    // A short write reports no error by itself; writing on makes the system
    // say why it stopped (EFBIG over the file size limit, ENOSPC, EDQUOT).
    for (qint64 done = 0; done < bytes.size();) {
        const ssize_t written = ::write(d->fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return d->fail(errno);
        }
        if (written == 0) {
            return d->fail(EIO);
        }
        done += written;
    }
    return {};
}

WriteResult AtomicFileWriter::commit()
{
    if (d->fd < 0) {
        return d->fail(EBADF);
    }
    if (::fsync(d->fd) != 0) {
        return d->fail(errno);
    }
    if (d->finalMode && ::fchmod(d->fd, *d->finalMode) != 0) {
        return d->fail(errno);
    }
    if (closeDescriptor(d->fd) != 0) {
        return d->fail(errno);
    }
    // rename(2) replaces the name in one step, whatever is there, and never
    // follows it: readers see the old file or the new one, never a part of it.
    if (::renameat(d->folder, d->temporary.constData(), d->folder, d->name.constData()) != 0) {
        return d->fail(errno);
    }
    d->temporary.clear();
    // Makes the rename itself durable; some file systems cannot sync a folder,
    // and the file is in place either way.
    ::fsync(d->folder);
    closeDescriptor(d->folder);
    return {};
}

QString AtomicFileWriter::temporaryPath() const
{
    if (d->temporary.isEmpty()) {
        return QString();
    }
    return QFile::decodeName(d->folderPrefix + d->temporary);
}

#else

// Elsewhere QSaveFile serves: it writes beside the target and replaces it.
struct AtomicFileWriter::Private
{
    QString path;
    FilePermissions permissions;
    std::unique_ptr<QSaveFile> file;

    Private(const QString& targetPath, FilePermissions targetPermissions)
        : path(targetPath)
        , permissions(targetPermissions)
    { }

    WriteResult fail()
    {
        FileError error {FileError::Kind::System, 0, file ? file->errorString() : QString()};
        file.reset();
        return error;
    }
};

AtomicFileWriter::AtomicFileWriter(const QString& path, FilePermissions permissions)
    : d(std::make_unique<Private>(path, permissions))
{ }

AtomicFileWriter::~AtomicFileWriter() = default;

WriteResult AtomicFileWriter::open()
{
    d->file = std::make_unique<QSaveFile>(d->path);
    return d->file->open(QIODevice::WriteOnly) ? WriteResult() : d->fail();
}

WriteResult AtomicFileWriter::write(const QByteArray& bytes)
{
    if (!d->file || d->file->write(bytes) != bytes.size()) {
        return d->fail();
    }
    return {};
}

WriteResult AtomicFileWriter::commit()
{
    if (!d->file) {
        return d->fail();
    }
    if (const auto& exact = d->permissions.exact()) {
        d->file->setPermissions(*exact);
    }
    if (!d->file->commit()) {
        return d->fail();
    }
    d->file.reset();
    return {};
}

QString AtomicFileWriter::temporaryPath() const
{
    return QString(); // QSaveFile does not tell
}

#endif

WriteResult writeFileAtomically(const QString& path, const QByteArray& bytes, FilePermissions permissions)
{
    AtomicFileWriter writer(path, permissions);
    WriteResult result = writer.open();
    if (result) {
        result = writer.write(bytes);
    }
    if (result) {
        result = writer.commit();
    }
    return result;
}
