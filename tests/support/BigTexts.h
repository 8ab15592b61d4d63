#pragma once

#include <QString>

// Long texts of known shape for the window's tests and benchmarks, made
// without any growing buffer.

// Lines of 96 printable ASCII characters and a line break, so that a box shows
// many paragraphs, as a typed text does.
inline QString linesOfText(int characters)
{
    QString text(characters, Qt::Uninitialized);
    QChar* out = text.data();
    for (int i = 0; i < characters; ++i) {
        out[i] = (i % 97 == 96) ? QChar(u'\n') : QChar(static_cast<ushort>(u'!' + (i * 7 + i / 97) % 94));
    }
    return text;
}

// One run of hexadecimal digits with no place where a line may break.
inline QString unbrokenHex(int characters)
{
    QString text(characters, Qt::Uninitialized);
    QChar* out = text.data();
    for (int i = 0; i < characters; ++i) {
        out[i] = QLatin1Char("0123456789abcdef"[(i * 7 + i / 16) % 16]);
    }
    return text;
}
