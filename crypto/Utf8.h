#pragma once

#include <QString>

#include <optional>

// Strict UTF-8 (RFC 3629): a malformed or truncated sequence, an overlong form,
// an encoded surrogate or a value above U+10FFFF makes the whole text invalid;
// nothing is replaced or dropped. NUL and a leading byte order mark are kept as
// characters. (Qt's own decoder replaces bad sequences, and its QByteArray
// overload stops at the first NUL.)
std::optional<QString> decodeUtf8Strictly(const unsigned char* data, int size);

// True when the text holds a UTF-16 surrogate that is not part of a pair: such
// a text has no UTF-8 form. (QString::toUtf8 would silently put "?" in its place.)
bool hasUnpairedSurrogate(const QString& text);
