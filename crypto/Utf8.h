#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// Strict UTF-8 (RFC 3629) both ways: what has no exact UTF-8 form, or is no
// exact UTF-8, fails whole; nothing is replaced or dropped. (Qt's own encoder
// writes "?" for an unpaired surrogate, its decoder replaces bad sequences, and
// its QByteArray overload stops at the first NUL.)

// A malformed or truncated sequence, an overlong form, an encoded surrogate or
// a value above U+10FFFF makes the whole text invalid. NUL and a leading byte
// order mark are kept as characters.
std::optional<QString> decodeUtf8Strictly(const unsigned char* data, int size);

// True when the text holds a surrogate that is not half of a pair, and so has
// no UTF-8 form.
bool hasUnpairedSurrogate(QStringView text);

// The exact number of bytes of the text's UTF-8, or -1 when the text holds an
// unpaired surrogate (and so has no UTF-8 form).
qsizetype utf8Size(QStringView text);

// Bytes that encodeUtf8Strictly may need for the text: three per UTF-16 unit
// (a surrogate pair takes four bytes for its two units).
inline qsizetype maximumUtf8Size(QStringView text)
{
    return 3 * text.size();
}

// Writes the UTF-8 of the text to out, which holds maximumUtf8Size(text) bytes,
// so that a secret is encoded into a buffer sized once and never copied by a
// growing one. Returns the number of bytes written, or -1 when the text holds
// an unpaired surrogate.
qsizetype encodeUtf8Strictly(QStringView text, unsigned char* out);
