#include "storage/AtomicFileWriter.h"

#include "storage/AtomicFileWriterInternal.h"
#include "storage/FileDescriptor.h"
#include "storage/SignalCleanup.h"
#include "storage/SignalsHeld.h"

#include <QRandomGenerator>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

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

bool isSpecial(mode_t mode)
{
    return S_ISCHR(mode) || S_ISFIFO(mode) || S_ISSOCK(mode);
}

bool onProc(int fd)
{
    struct statfs info
    {
    };
    return ::fstatfs(fd, &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
}

// True when the link at name stands for an open descriptor rather than for a
// file: every link in /proc (/dev/fd/1 leads there), and a link into a folder
// of /proc (/dev/stdout reads "/proc/self/fd/1"). Replacing such a link would
// replace a system's name, and following its text may not even find the file.
bool linkNamesDescriptor(int folder, const QByteArray& name)
{
    if (onProc(folder)) {
        return true;
    }
    char text[4096];
    const ssize_t size = ::readlinkat(folder, name.constData(), text, sizeof text - 1);
    if (size <= 0) {
        return false;
    }
    const QByteArray target(text, int(size));
    const int slash = target.lastIndexOf('/');
    const QByteArray linkFolder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : target.left(slash);
    const int fd = ::openat(folder, linkFolder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool proc = onProc(fd);
    ::close(fd);
    return proc;
}

// The file that a chain of links ends at, and whether another user planted
// something on the way.
struct LinkEnd
{
    bool planted = false;
    dev_t device = 0;
    ino_t inode = 0;
};

// Whether an entry of a folder is one that its user may have put there for
// someone else to write into: a FIFO, a device or a link, in a folder that
// everyone may write to and that has the sticky bit, belonging neither to
// this user, nor to root, nor to the folder's owner. (There the sticky bit
// keeps others from removing or renaming an entry: the one at the name is
// the one that its owner put there.)
bool plantedByAnotherUser(const struct stat& folder, const struct stat& entry)
{
    const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    const bool kind = S_ISLNK(entry.st_mode) || isSpecial(entry.st_mode) || S_ISBLK(entry.st_mode);
    return shared && kind && entry.st_uid != ::geteuid() && entry.st_uid != 0 && entry.st_uid != folder.st_uid;
}

// Follows the links from the name to the file they end at, as opening it
// would, and looks at each entry on the way in its own folder. Links in the
// folders of a link's text are followed by the system (which its
// protected_symlinks setting may guard). Once in /proc the rest is an open
// descriptor that its owner opened (/dev/stdout), and is not looked into. No
// value, with errno set, when the way cannot be followed.
std::optional<LinkEnd> followToEnd(int folder, const QByteArray& name)
{
    FileDescriptor where(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    if (!where.isOpen()) {
        return std::nullopt;
    }
    QByteArray entry = name;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat folderInfo
        {
        };
        struct stat info
        {
        };
        if (onProc(where.get())) {
            if (::fstatat(where.get(), entry.constData(), &info, 0) != 0) {
                return std::nullopt;
            }
            return LinkEnd {false, info.st_dev, info.st_ino};
        }
        if (::fstat(where.get(), &folderInfo) != 0
            || ::fstatat(where.get(), entry.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            return std::nullopt;
        }
        if (plantedByAnotherUser(folderInfo, info)) {
            return LinkEnd {true, info.st_dev, info.st_ino};
        }
        if (!S_ISLNK(info.st_mode)) {
            return LinkEnd {false, info.st_dev, info.st_ino};
        }
        char text[4096];
        const ssize_t size = ::readlinkat(where.get(), entry.constData(), text, sizeof text);
        if (size <= 0 || size == ssize_t(sizeof text)) {
            errno = size < 0 ? errno : ENAMETOOLONG;
            return std::nullopt;
        }
        const QByteArray target(text, int(size));
        const int slash = target.lastIndexOf('/');
        const QByteArray linkFolder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : target.left(slash);
        entry = target.mid(slash + 1);
        if (entry.isEmpty()) {
            entry = ".";
        }
        // openat takes an absolute text as it is, and a relative one from the link's folder.
        where = FileDescriptor(::openat(where.get(), linkFolder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!where.isOpen()) {
            return std::nullopt;
        }
    }
    errno = ELOOP;
    return std::nullopt;
}

FileError plantedFileError()
{
    return {FileError::Kind::NotRegularFile, EACCES,
        QStringLiteral("another user's FIFO or device in a folder open to all (such as /tmp); not written into")};
}

// What is at the target's name, as far as writing it goes.
enum class Target
{
    Missing, // nothing, or a link to nothing: a new file
    Replaceable, // a regular file, or a link to anything but a special file
    Special, // a character device, FIFO or socket, or a link to one
    Descriptor, // a link that stands for an open descriptor
    BlockDevice, // a block device, or a link to one
};

} // namespace

namespace storage_internal {

namespace {
bool g_keepWithoutLinks = false;
} // namespace

void keepWithoutLinks(bool on)
{
    g_keepWithoutLinks = on;
}

int placeByLinking(int folder, const char* from, const char* to)
{
    if (::linkat(folder, from, folder, to, 0) != 0) {
        return errno; // EEXIST when the name is taken
    }
    // The file is in place. Should the old name stay, it is a second name of
    // the finished file, as private as the file itself.
    ::unlinkat(folder, from, 0);
    return 0;
}

int placeWithoutReplacing(int folder, const char* from, const char* to)
{
    if (::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    // A file system (or a kernel) without RENAME_NOREPLACE: a hard link is
    // made only where the name is free, and just as whole.
    return placeByLinking(folder, from, to);
}

} // namespace storage_internal

// The folder is opened once and every step works relative to it, so the
// temporary and the rename stay in the same folder even if its path is
// changed meanwhile.
struct AtomicFileWriter::Private
{
    FilePath path;
    FilePermissions permissions;
    WriteOptions options;
    std::optional<mode_t> finalMode; // set on the temporary before the rename
    int folder = -1;
    int fd = -1;
    bool intoTarget = false; // fd is the special target itself, not a temporary
    QByteArray folderPrefix; // the path up to the target's name
    QByteArray name; // the target's name in the folder
    QByteArray temporary; // the temporary's name in the folder, while it exists
    int registered = -1; // its place among the temporaries a signal removes
    std::optional<FileIdentity> prepared; // the temporary, once flushed, set and closed
    std::optional<FileIdentity> committed;
    std::function<void(const TemporaryFile&)> watcher;
    bool keepReplaced = false; // commit() keeps what it replaces, for takeBack()
    QByteArray kept; // the file that commit() replaced, under a name of its own in the folder
    bool keptMovedAside = false; // kept is the file itself, no longer at the name
    bool keptMustStay = false; // kept could not be put back: it stays, rather than be lost

    Private(const FilePath& targetPath, FilePermissions targetPermissions, WriteOptions writeOptions)
        : path(targetPath)
        , permissions(targetPermissions)
        , options(writeOptions)
    { }

    void discard()
    {
        if (fd >= 0) {
            closeDescriptor(fd);
        }
        intoTarget = false;
        if (!temporary.isEmpty()) {
            ::unlinkat(folder, temporary.constData(), 0);
            temporaryGone();
        }
        // The commit stands: the file it replaced goes, unless it is the only
        // copy left of a file that could not be put back.
        if (!kept.isEmpty() && !keptMustStay) {
            ::unlinkat(folder, kept.constData(), 0);
        }
        kept.clear();
        if (folder >= 0) {
            closeDescriptor(folder);
        }
    }

    // Gives what is at the name a second name of its own in the folder, so
    // that it outlives the rename over it: a hard link, or, where there can be
    // none (a file system without links, another user's file where the system
    // protects links), the file itself moved aside until the rename. Returns
    // 0 (also when nothing is at the name) or the system's error number.
    int keepWhatIsAtTheName()
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QByteArray candidate = temporaryName();
            errno = EPERM; // what a file system without links answers, for the tests that ask for one
            if (!storage_internal::g_keepWithoutLinks
                && ::linkat(folder, name.constData(), folder, candidate.constData(), 0) == 0) {
                kept = candidate;
                keptMovedAside = false;
                return 0;
            }
            if (errno == ENOENT) {
                return 0;
            }
            if (errno == EEXIST) {
                continue;
            }
            const int linkError = errno;
            struct stat existing
            {
            };
            if (::fstatat(folder, name.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(existing.st_mode)) {
                return EISDIR; // a folder that took the name meanwhile is never moved
            }
            if (::renameat2(folder, name.constData(), folder, candidate.constData(), RENAME_NOREPLACE) == 0) {
                kept = candidate;
                keptMovedAside = true;
                return 0;
            }
            if (errno == ENOENT) {
                return 0;
            }
            if (errno != EEXIST) {
                return linkError;
            }
        }
        return EEXIST;
    }

    // After a failed rename: the name as it was before keepWhatIsAtTheName.
    void putKeptBack()
    {
        if (kept.isEmpty()) {
            return;
        }
        if (!keptMovedAside) {
            ::unlinkat(folder, kept.constData(), 0); // the file is still at its name
        } else if (::renameat(folder, kept.constData(), folder, name.constData()) != 0) {
            keptMustStay = true;
            return;
        }
        kept.clear();
    }

    void temporaryGone()
    {
        unregisterTemporaryFile(registered);
        registered = -1;
        temporary.clear();
        if (watcher) {
            watcher(TemporaryFile());
        }
    }

    WriteResult fail(int code)
    {
        discard(); // the temporary goes, the target stays as it was
        return systemFileError(code);
    }

    WriteResult fail(const FileError& error)
    {
        discard();
        return error;
    }

    // What is at the name now; errno is set when it cannot be told.
    std::optional<Target> examine(struct stat& existing)
    {
        if (::fstatat(folder, name.constData(), &existing, AT_SYMLINK_NOFOLLOW) != 0) {
            return errno == ENOENT ? std::optional<Target>(Target::Missing) : std::nullopt;
        }
        if (S_ISLNK(existing.st_mode)) {
            struct stat linked
            {
            };
            const bool leads = ::fstatat(folder, name.constData(), &linked, 0) == 0;
            if (linkNamesDescriptor(folder, name)) {
                // Even one that leads nowhere (a closed descriptor) is no name to replace.
                return leads && S_ISBLK(linked.st_mode) ? Target::BlockDevice : Target::Descriptor;
            }
            if (!leads) {
                return Target::Missing; // dangling, or a loop: the link is replaced
            }
            if (isSpecial(linked.st_mode)) {
                return Target::Special;
            }
            return S_ISBLK(linked.st_mode) ? Target::BlockDevice : Target::Replaceable;
        }
        if (isSpecial(existing.st_mode)) {
            return Target::Special;
        }
        return S_ISBLK(existing.st_mode) ? Target::BlockDevice : Target::Replaceable;
    }

    // Opens a special target to write into it. Sets `changed`, with nothing
    // opened, when what is at the name turned meanwhile into something else,
    // which is then examined anew.
    WriteResult openTarget(Target target, bool& changed)
    {
        changed = false;
        // Appending, so that /dev/stdout on a file that the shell opened with
        // ">>" is added to, as the shell would; it changes nothing for a device.
        const int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | (target == Target::Descriptor ? O_APPEND : 0);
        fd = ::openat(folder, name.constData(), flags);
        if (fd < 0) {
            return fail(errno);
        }
        struct stat opened
        {
        };
        if (::fstat(fd, &opened) != 0) {
            return fail(errno);
        }
        if (S_ISCHR(opened.st_mode) || S_ISFIFO(opened.st_mode)
            || (target == Target::Descriptor && S_ISREG(opened.st_mode))) {
            intoTarget = true;
            return {};
        }
        if (target == Target::Descriptor) {
            return fail(notRegularFileError()); // a descriptor of a block device, say
        }
        closeDescriptor(fd);
        changed = true;
        return {};
    }
};

AtomicFileWriter::AtomicFileWriter(const FilePath& path, FilePermissions permissions, WriteOptions options)
    : d(std::make_unique<Private>(path, permissions, options))
{ }

AtomicFileWriter::~AtomicFileWriter()
{
    d->discard();
}

WriteResult AtomicFileWriter::open()
{
    d->discard();
    d->prepared.reset();
    d->committed.reset();
    d->keptMustStay = false;
    const QByteArray& encoded = d->path.native();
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

    d->finalMode.reset();
    if (const std::optional<QFileDevice::Permissions>& exact = d->permissions.exact()) {
        d->finalMode = modeBits(*exact);
    }
    // Looked at again if a special file turns into another kind while it is
    // being opened.
    for (int look = 0;; ++look) {
        if (look == 3) {
            return d->fail(EAGAIN);
        }
        struct stat existing
        {
        };
        const std::optional<Target> target = d->examine(existing);
        if (!target) {
            return d->fail(errno);
        }
        const bool taken = *target != Target::Missing || S_ISLNK(existing.st_mode);
        if (taken && d->options.existing == WriteOptions::Existing::Keep) {
            return d->fail(EEXIST); // known before anything is written
        }
        if (*target == Target::BlockDevice) {
            return d->fail(notRegularFileError());
        }
        if (*target == Target::Special || *target == Target::Descriptor) {
            if (d->options.special == WriteOptions::Special::Refuse) {
                return d->fail(notRegularFileError());
            }
            // Only where a special file is to be written into: a descriptor
            // (/dev/stdout) is the one that its owner opened.
            std::optional<LinkEnd> end;
            if (*target == Target::Special) {
                end = followToEnd(d->folder, d->name);
                if (!end) {
                    return d->fail(errno);
                }
                if (end->planted) {
                    return d->fail(plantedFileError());
                }
            }
            bool changed = false;
            if (const WriteResult opened = d->openTarget(*target, changed); !opened) {
                return opened;
            }
            if (!changed && end) {
                // What was opened is what was looked at, not one put in its place since.
                struct stat opened
                {
                };
                if (::fstat(d->fd, &opened) != 0) {
                    return d->fail(errno);
                }
                if (opened.st_dev != end->device || opened.st_ino != end->inode) {
                    closeDescriptor(d->fd);
                    d->intoTarget = false;
                    changed = true;
                }
            }
            if (changed) {
                continue;
            }
            return {};
        }
        if (S_ISDIR(existing.st_mode)) {
            return d->fail(EISDIR); // would fail at the rename, after writing everything
        }
        if (*target == Target::Replaceable && S_ISREG(existing.st_mode)) {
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
        break;
    }

    // O_EXCL with O_NOFOLLOW: the temporary is always a new file of ours, never
    // something another user put in its way.
    const mode_t createMode = d->permissions.exact() ? S_IRUSR | S_IWUSR : 0666;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray candidate = temporaryName();
        {
            // A signal that came after the creation but before the name is
            // registered for removal (storage/SignalCleanup.h) would leave the
            // temporary behind.
            const SignalsHeld held;
            d->fd = ::openat(
                d->folder, candidate.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, createMode);
            if (d->fd >= 0) {
                d->temporary = candidate;
                d->registered = registerTemporaryFile(d->folder, d->temporary);
                if (d->watcher) {
                    d->watcher(TemporaryFile {d->folder, d->temporary, temporaryPath()});
                }
                return {};
            }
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

WriteResult AtomicFileWriter::prepare()
{
    if (d->prepared || d->intoTarget) {
        return {};
    }
    if (d->fd < 0) {
        return d->fail(EBADF);
    }
    if (::fsync(d->fd) != 0) {
        return d->fail(errno);
    }
    if (d->finalMode && ::fchmod(d->fd, *d->finalMode) != 0) {
        return d->fail(errno);
    }
    struct stat written
    {
    };
    if (::fstat(d->fd, &written) != 0) {
        return d->fail(errno);
    }
    if (closeDescriptor(d->fd) != 0) {
        return d->fail(errno);
    }
    d->prepared = FileIdentity {quint64(written.st_dev), quint64(written.st_ino)};
    return {};
}

WriteResult AtomicFileWriter::commit()
{
    if (d->intoTarget) {
        // A device or a pipe has nothing to sync or rename; a file reached
        // through a descriptor is the shell's to keep. Closing still reports a
        // late write error.
        if (closeDescriptor(d->fd) != 0) {
            return d->fail(errno);
        }
        d->discard();
        return {};
    }
    if (const WriteResult ready = prepare(); !ready) {
        return ready;
    }
    // rename(2) replaces the name in one step, whatever is there, and never
    // follows it: readers see the old file or the new one, never a part of it.
    // Without replacing, the name is created in one step only if it is free.
    if (d->options.existing == WriteOptions::Existing::Keep) {
        if (const int error
            = storage_internal::placeWithoutReplacing(d->folder, d->temporary.constData(), d->name.constData());
            error != 0) {
            return d->fail(error);
        }
    } else {
        if (d->keepReplaced) {
            if (const int error = d->keepWhatIsAtTheName(); error != 0) {
                return d->fail(error);
            }
        }
        if (::renameat(d->folder, d->temporary.constData(), d->folder, d->name.constData()) != 0) {
            const int error = errno;
            d->putKeptBack();
            return d->fail(error);
        }
    }
    d->temporaryGone();
    d->committed = d->prepared;
    // Makes the rename itself durable; some file systems cannot sync a folder,
    // and the file is in place either way.
    ::fsync(d->folder);
    if (!d->keepReplaced) {
        closeDescriptor(d->folder); // else open for takeBack(), until the writer goes
    }
    return {};
}

void AtomicFileWriter::keepReplaced()
{
    d->keepReplaced = true;
}

WriteResult AtomicFileWriter::takeBack()
{
    if (!d->committed || d->folder < 0) {
        return {};
    }
    if (!d->kept.isEmpty()) {
        // In one step, as the commit did: readers see the new file or the old.
        if (::renameat(d->folder, d->kept.constData(), d->folder, d->name.constData()) != 0) {
            d->keptMustStay = true;
            return systemFileError(errno);
        }
        d->kept.clear();
    } else {
        // There was nothing at the name: the committed file goes, if it is
        // still the one there.
        struct stat info
        {
        };
        if (::fstatat(d->folder, d->name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)
            && quint64(info.st_dev) == d->committed->device && quint64(info.st_ino) == d->committed->inode
            && ::unlinkat(d->folder, d->name.constData(), 0) != 0) {
            return systemFileError(errno);
        }
    }
    d->committed.reset();
    ::fsync(d->folder);
    return {};
}

FilePath AtomicFileWriter::keptPath() const
{
    if (d->kept.isEmpty()) {
        return FilePath::fromNative(QByteArray());
    }
    return FilePath::fromNative(d->folderPrefix + d->kept);
}

FilePath AtomicFileWriter::temporaryPath() const
{
    if (d->temporary.isEmpty()) {
        return FilePath::fromNative(QByteArray());
    }
    return FilePath::fromNative(d->folderPrefix + d->temporary);
}

void AtomicFileWriter::watchTemporary(std::function<void(const TemporaryFile&)> watcher)
{
    d->watcher = std::move(watcher);
}

std::optional<FileIdentity> AtomicFileWriter::committedFile() const
{
    return d->committed;
}

bool AtomicFileWriter::writesIntoTerminal() const
{
    return d->intoTarget && d->fd >= 0 && ::isatty(d->fd);
}

bool removeOwnFile(const FilePath& path, const FileIdentity& identity)
{
    struct stat info
    {
    };
    if (::lstat(path.native().constData(), &info) != 0 || !S_ISREG(info.st_mode)
        || quint64(info.st_dev) != identity.device || quint64(info.st_ino) != identity.inode) {
        return false;
    }
    return ::unlink(path.native().constData()) == 0;
}

WriteResult writeFileAtomically(
    const FilePath& path, const QByteArray& bytes, FilePermissions permissions, WriteOptions options)
{
    AtomicFileWriter writer(path, permissions, options);
    WriteResult result = writer.open();
    if (result) {
        result = writer.write(bytes);
    }
    if (result) {
        result = writer.commit();
    }
    return result;
}
