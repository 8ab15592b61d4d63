#pragma once

#include "storage/FileError.h"
#include "storage/FilePath.h"

#include <QString>

// The most that one QByteArray can be relied on to hold.
constexpr qint64 maximumReadableSize = qint64(1) << 30;

// Reads a user's file whole, safely whatever the path names. Only a regular
// file is read (a symbolic link to one is followed, as the user picked it);
// a folder, a device, a FIFO or a socket is refused without blocking, since the
// file is opened without waiting for a writer and judged by the opened
// descriptor itself. At most maximumSize + 1 bytes are ever read, whatever
// size the file claims (a device or /proc file may claim 0): a longer file
// fails with TooLarge. A maximum above maximumReadableSize counts as that.
ReadResult readRegularFile(const FilePath& path, qint64 maximumSize);
