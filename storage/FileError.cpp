/*
 * Builds FileError values: one from a system error number with its text, one for non-regular
 * files, with code 0.
 */
#include "storage/FileError.h"

#include "base/SystemError.h"

FileError systemFileError(int code)
{
    return {FileError::Kind::System, code, systemErrorText(code)};
}

FileError notRegularFileError()
{
    return {FileError::Kind::NotRegularFile, 0, QStringLiteral("Not a regular file")};
}
