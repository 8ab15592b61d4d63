#include "storage/FileReader.h"

#include "base/SecureWipe.h"
#include "base/SystemError.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

FileError tooLarge()
{
    return {FileError::Kind::TooLarge, EFBIG, systemErrorText(EFBIG)};
}

} // namespace

Result<FileDescriptor, FileError> openRegularFile(const FilePath& path)
{
    // O_NONBLOCK: opening a FIFO would otherwise wait for a writer forever.
    // It changes nothing for a regular file.
    FileDescriptor file(::open(path.native().constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.isOpen()) {
        return systemFileError(errno);
    }
    struct stat info
    {
    };
    if (::fstat(file.get(), &info) != 0) {
        return systemFileError(errno);
    }
    if (S_ISDIR(info.st_mode)) {
        return FileError {FileError::Kind::NotRegularFile, EISDIR, systemErrorText(EISDIR)};
    }
    if (!S_ISREG(info.st_mode)) {
        return notRegularFileError();
    }
    return file;
}

ReadResult readRegularFile(const FilePath& path, qint64 requestedMaximum)
{
    const qint64 maximumSize = std::min(requestedMaximum, maximumReadableSize);
    const Result<FileDescriptor, FileError> opened = openRegularFile(path);
    if (!opened) {
        return opened.error();
    }
    const FileDescriptor& file = opened.value();
    struct stat info
    {
    };
    if (::fstat(file.get(), &info) != 0) {
        return systemFileError(errno);
    }

    // A regular file holds at least the size it claims: one that claims too
    // much is refused unread. One that claims too little (a /proc file claims
    // 0) is still read no further than the cap.
    if (info.st_size > maximumSize) {
        return tooLarge();
    }
    const qint64 limit = maximumSize + 1;
    // Sized by what the file claims, grown only if it holds more.
    QByteArray bytes(int(std::min<qint64>(limit, std::max<qint64>(info.st_size + 1, 4096))), Qt::Uninitialized);
    qint64 done = 0;
    for (;;) {
        if (done == bytes.size()) {
            if (done >= limit) {
                break;
            }
            QByteArray larger(int(std::min<qint64>(limit, qint64(bytes.size()) * 2)), Qt::Uninitialized);
            std::memcpy(larger.data(), bytes.constData(), size_t(done));
            // The old copy would stay behind in freed memory, and the file
            // may be a private key.
            wipe(bytes);
            bytes.swap(larger);
        }
        const ssize_t got = ::read(file.get(), bytes.data() + done, size_t(bytes.size() - done));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int code = errno;
            wipe(bytes);
            return systemFileError(code);
        }
        if (got == 0) {
            break;
        }
        done += got;
    }
    if (done > maximumSize) {
        wipe(bytes);
        return tooLarge();
    }
    bytes.resize(int(done)); // shrinking keeps the buffer: no copy is left behind
    return bytes;
}
