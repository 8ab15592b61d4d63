#pragma once

#include "base/Result.h"

#include <QByteArray>
#include <QString>

// Why a file could not be read or written.
struct FileError
{
    enum class Kind
    {
        System, // the system refused; code holds its error number
        NotRegularFile, // a folder, a device, a FIFO or a socket where a file was wanted
        TooLarge, // more bytes than the reader was allowed to take
    };
    Kind kind = Kind::System;
    int code = 0; // the system's error number, or 0
    QString description; // the system's description of the failure
};

// The outcome of a write: nothing on success, or what went wrong.
using WriteResult = Result<void, FileError>;
// The outcome of a read: the file's bytes (value() gives the bytes themselves,
// not a copy, so that a caller can wipe them), or what went wrong.
using ReadResult = Result<QByteArray, FileError>;

// The error for the system's error number, with its description.
FileError systemFileError(int code);
// The error for a device, a FIFO or a socket where only a regular file will do.
FileError notRegularFileError();
