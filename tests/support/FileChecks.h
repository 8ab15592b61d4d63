#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// A Unix socket bound at path (a name that is neither a file nor a device),
// or -1 when none can be made there. The caller closes it.
inline int boundSocketAt(const QByteArray& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof address.sun_path) {
        return -1;
    }
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (socket >= 0 && ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

// The exact POSIX mode bits of a file, or -1 when it does not exist.
inline int modeOf(const QString& path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return -1;
    }
    return static_cast<int>(info.st_mode & 07777);
}

// The whole file, or "<unreadable>" when it cannot be read, so that a missing
// file never compares equal to empty bytes.
inline QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

inline bool writeFileBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    const bool written = file.write(bytes) == bytes.size();
    file.close();
    // ssh-keygen refuses private key files that others can read.
    return written && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// Every entry of a folder, hidden ones included, by name.
inline QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A FIFO's reader, there before its writer comes: the writer's open never
// waits, and the test never hangs whatever the writer does (a writer that
// replaced the FIFO never comes). What was written, up to the pipe's buffer,
// is taken once the writer is done.
class FifoReader
{
public:
    explicit FifoReader(const QByteArray& path)
        : m_fd(::open(path.constData(), O_RDONLY | O_NONBLOCK))
    { }
    ~FifoReader()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    QByteArray take()
    {
        QByteArray bytes;
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                return bytes;
            }
            bytes.append(buffer, int(got));
        }
    }

private:
    int m_fd;
};
