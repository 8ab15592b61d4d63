#pragma once

#include "storage/FileError.h"

#include <QByteArray>
#include <QFileDevice>
#include <QString>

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

    const std::optional<QFileDevice::Permissions>& exact() const { return m_exact; }

private:
    explicit FilePermissions(std::optional<QFileDevice::Permissions> exact)
        : m_exact(exact)
    { }
    std::optional<QFileDevice::Permissions> m_exact;
};

// Writes one file whole or not at all, for every file that holds a user's data.
// The bytes go to a temporary file with a short name of its own in the target's
// folder (so a target name near the system's length limit still works), are
// flushed to the disk, and the temporary is renamed over the target's name.
// The rename replaces whatever is at the name: a symbolic link planted there is
// replaced itself, never followed, so its target stays untouched and a dangling
// link creates nothing elsewhere. A failure at any step removes the temporary
// and leaves the target as it was; an existing file that its owner made
// read-only is not replaced.
class AtomicFileWriter
{
public:
    AtomicFileWriter(const QString& path, FilePermissions permissions);
    ~AtomicFileWriter(); // removes the temporary unless committed
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Creates the temporary. Fails when the folder is missing or not writable,
    // or when the target is a folder or a read-only file.
    WriteResult open();
    WriteResult write(const QByteArray& bytes);
    // Flushes to the disk, sets the permissions and renames over the target.
    WriteResult commit();

    // The temporary's path while it exists (only where it can be known).
    QString temporaryPath() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// open, write and commit in one call.
WriteResult writeFileAtomically(const QString& path, const QByteArray& bytes, FilePermissions permissions);
