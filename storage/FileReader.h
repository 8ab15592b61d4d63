#pragma once

#include "storage/FileDescriptor.h"
#include "storage/FileError.h"
#include "storage/FilePath.h"

#include <QString>

// The most that one QByteArray can be relied on to hold.
constexpr qint64 maximumReadableSize = qint64(1) << 30;

// Opens a user's file for reading, safely whatever the path names, for every
// reader of a named file. Only a regular file is opened (a symbolic link to
// one is followed, as the user picked it); a folder (NotRegularFile with code
// EISDIR), a device, a FIFO or a socket is refused without blocking, since the
// file is opened without waiting for a writer and judged by the opened
// descriptor itself.
Result<FileDescriptor, FileError> openRegularFile(const FilePath& path);

// Reads a user's file whole, as openRegularFile opens it. At most
// maximumSize + 1 bytes are ever read, whatever size the file claims (a device
// or /proc file may claim 0): a longer file fails with TooLarge. A maximum
// above maximumReadableSize counts as that.
ReadResult readRegularFile(const FilePath& path, qint64 maximumSize);
