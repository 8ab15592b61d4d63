/*
 * Gives Qt's description of an error number, as systemErrorText promises.
 */
#include "base/SystemError.h"

#include <QtGlobal>

QString systemErrorText(int code)
{
    return qt_error_string(code);
}
