#include "storage/FileError.h"

FileError systemError(int code)
{
    return {FileError::Kind::System, code, qt_error_string(code)};
}
