#pragma once

#include "storage/FileError.h"
#include "storage/FilePath.h"

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The permissions a written file ends with.
class FilePermissions
{
public:
    // Exactly these bits, whatever the umask or the file being replaced. Until
    // just before the rename the temporary is readable by its owner only, so a
    // secret is never open to others, not even for an instant.
    static FilePermissions exactly(QFileDevice::Permissions permissions) { return FilePermissions(permissions); }
    // What any new file gets from the umask (and a folder's default ACL); a
    // regular file that is replaced keeps its own bits, as its owner set them.
    static FilePermissions usual() { return FilePermissions(std::nullopt); }
    // Read and write for the owner alone: for every file that holds a secret.
    static FilePermissions ownerOnly() { return exactly(QFileDevice::ReadOwner | QFileDevice::WriteOwner); }

    const std::optional<QFileDevice::Permissions>& exact() const { return m_exact; }

private:
    explicit FilePermissions(std::optional<QFileDevice::Permissions> exact)
        : m_exact(exact)
    { }
    std::optional<QFileDevice::Permissions> m_exact;
};

// Which file a name led to at one moment: its device and inode.
struct FileIdentity
{
    quint64 device = 0;
    quint64 inode = 0;
};

// The temporary file of a write while it exists: the folder it is in, as a
// descriptor that stays open until the watcher is told that the temporary is
// gone, and its short name there. (Every writer also registers it with the
// removal that programs run when a signal ends them: storage/SignalCleanup.h.)
struct TemporaryFile
{
    int folder = -1;
    QByteArray name; // empty once the temporary is gone
    FilePath path = FilePath::fromNative(QByteArray()); // the whole path, for messages
    bool exists() const { return !name.isEmpty(); }
};

// What a writer does with what already has the target's name.
struct WriteOptions
{
    enum class Existing
    {
        Replace, // a file or a link at the name is replaced
        Keep, // the write fails with EEXIST, even when the name appears only
              // while the file is being written: the name is created, never replaced
    };
    // A character device, a FIFO or a socket at the name, or at the end of a
    // link there, or a link that names an open descriptor (/dev/stdout). Such a
    // name is never replaced: renaming over /dev/null would leave a file in its
    // place for every other program.
    //
    // One that another user put in a folder that everyone may write to and
    // that has the sticky bit (/tmp, /var/tmp, /dev/shm) is refused with
    // WriteInto too, as is a link there of another user that leads to one, whatever
    // the system's own protected_fifos and protected_symlinks settings: such a
    // FIFO is how another user reads what a program writes into a name it
    // expects to create. It is another user's when it belongs neither to this
    // user, nor to root, nor to the folder's owner (who can replace anything
    // in that folder anyway).
    enum class Special
    {
        Refuse, // fails with NotRegularFile
        WriteInto, // opened and written as it goes, as the shell's ">" does:
                   // not all-or-nothing, since such a target cannot be replaced whole
    };
    Existing existing = Existing::Replace;
    Special special = Special::Refuse;
};

// Writes one file whole or not at all, for every file that holds a user's data.
// The bytes go to a temporary file with a short name of its own in the target's
// folder (so a target name near the system's length limit still works), are
// flushed to the disk, and the temporary is renamed over the target's name.
// The rename replaces whatever is at the name: a symbolic link planted there is
// replaced itself, never followed, so its target stays untouched and a dangling
// link creates nothing elsewhere. A failure at any step removes the temporary
// and leaves the target as it was; an existing file that its owner made
// read-only is not replaced. Special files and block devices are never replaced
// (see WriteOptions); a block device is refused in every mode.
class AtomicFileWriter
{
public:
    AtomicFileWriter(const FilePath& path, FilePermissions permissions, WriteOptions options = {});
    ~AtomicFileWriter(); // removes the temporary unless committed
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Creates the temporary. Fails when the folder is missing or not writable,
    // or when the target is a folder or a read-only file, or already exists
    // with Existing::Keep. With Special::WriteInto a special target is opened
    // here instead (a FIFO waits for its reader).
    WriteResult open();
    WriteResult write(const QByteArray& bytes);
    // Flushes to the disk, sets the permissions and renames over the target.
    WriteResult commit();

    // The part of commit() that can fail for want of space or of a working
    // disk: flushes the temporary and sets its permissions, so that commit()
    // has only its name left to give. For files written as a set, each whole
    // before any takes its name. commit() does it if it has not been done.
    WriteResult prepare();
    // Before commit(): what commit() replaces is kept under a name of its own
    // beside it (a hard link, or the file itself moved aside where there can
    // be no link), for takeBack(), and removed only when the writer goes.
    void keepReplaced();
    // Undoes a commit() made after keepReplaced(): puts back the file that was
    // at the name, or removes the committed file where there was none (if it
    // is still the one there). Should that fail, the old file stays under the
    // name keptPath() gives, rather than be lost.
    WriteResult takeBack();
    FilePath keptPath() const;

    // The temporary's path while it exists; empty when nothing is to be
    // removed, as when writing into a device.
    FilePath temporaryPath() const;
    // Called with the temporary as soon as it is created, and with none once
    // it is renamed or removed (and before its folder is closed). The creation,
    // its registration for removal on a signal and the first call happen with
    // every signal held back, so no signal can come between them.
    void watchTemporary(std::function<void(const TemporaryFile&)> watcher);
    // The file that commit() put at the name, so that it can be taken back.
    std::optional<FileIdentity> committedFile() const;
    // Whether the target that is written into is a terminal.
    bool writesIntoTerminal() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// open, write and commit in one call.
WriteResult writeFileAtomically(
    const FilePath& path, const QByteArray& bytes, FilePermissions permissions, WriteOptions options = {});

// Removes the file at path if it is still the one identified (a file that
// this program made), and nothing else: never a file that another program put
// at the name since. False when nothing was removed.
bool removeOwnFile(const FilePath& path, const FileIdentity& identity);
