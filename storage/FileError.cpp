#include "storage/FileError.h"

FileError systemError(int code)
{
    return {FileError::Kind::System, code, qt_error_string(code)};
}

FileError notRegularFileError()
{
    return {FileError::Kind::NotRegularFile, 0, QStringLiteral("Not a regular file")};
}
