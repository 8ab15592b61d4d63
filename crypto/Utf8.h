#pragma once

#include <QString>

#include <optional>

// Strict UTF-8 (RFC 3629): a malformed or truncated sequence, an overlong form,
// an encoded surrogate or a value above U+10FFFF makes the whole text invalid;
// nothing is replaced or dropped. NUL and a leading byte order mark are kept as
// characters. (Qt's own decoder replaces bad sequences, and its QByteArray
// overload stops at the first NUL.)
std::optional<QString> decodeUtf8Strictly(const unsigned char* data, int size);
