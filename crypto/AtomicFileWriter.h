#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <memory>

// Writes one file whole or not at all. The bytes go to a temporary file beside
// the target, which replaces the target by a rename only after everything has
// been written and flushed to the disk; a failure at any step removes the
// temporary and leaves the target as it was. Where files have POSIX
// permissions the temporary is created readable and writable by its owner only
// and gets the requested permissions just before the rename, so a secret is
// never open to other users at any point, whatever the umask or the
// permissions of a file that is being replaced.
class AtomicFileWriter
{
public:
    AtomicFileWriter(const QString& path, QFileDevice::Permissions permissions);
    ~AtomicFileWriter(); // drops the temporary unless committed
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Creates the temporary. False when the folder is missing or not writable.
    bool open();
    bool write(const QByteArray& bytes);
    // Flushes, sets the permissions and renames the temporary over the target.
    bool commit();

    // The temporary's path while it exists (only where it can be known).
    QString temporaryPath() const;
    // The system's description of the last failure.
    QString errorString() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// open, write and commit in one call. On failure, *errorString (when given)
// receives the system's description of what went wrong.
bool writeFileAtomically(
    const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions, QString* errorString = nullptr);
