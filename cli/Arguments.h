#pragma once

#include "storage/FilePath.h"

#include <QByteArray>
#include <QString>

// The command line as text that keeps every byte. argv is bytes, and a file
// name need not be UTF-8 (nor text in the locale): Qt's own decoding turns
// each such byte into U+FFFD, so the name could never be found or written
// again. Here valid UTF-8 becomes its characters and every other byte b
// becomes the lone surrogate U+DC00 + b, which no UTF-8 text decodes to, so
// the exact bytes come back from the text. (Messages show such a byte as "?".)

QString argumentText(const char* bytes);
QByteArray argumentBytes(const QString& text);

// The file that an argument names, byte for byte.
inline FilePath argumentPath(const QString& text)
{
    return FilePath::fromNative(argumentBytes(text));
}
