#include "cli/Arguments.h"

#include "crypto/Utf8.h"

#include <cstring>

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

// The length of the UTF-8 sequence that a lead byte starts, or 0 for a byte
// that starts none.
int sequenceLength(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 0;
}

bool isEscape(QChar c)
{
    return c.unicode() >= kEscapeBase + 0x80 && c.unicode() <= kEscapeBase + 0xFF;
}

} // namespace

QString argumentText(const char* bytes)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes);
    const int size = int(std::strlen(bytes));
    QString text;
    text.reserve(size);
    for (int at = 0; at < size;) {
        if (data[at] < 0x80) {
            text += QLatin1Char(char(data[at++]));
            continue;
        }
        const int length = sequenceLength(data[at]);
        if (length > 0 && at + length <= size) {
            if (const std::optional<QString> character = decodeUtf8Strictly(data + at, length)) {
                text += *character;
                at += length;
                continue;
            }
        }
        text += QChar(char16_t(kEscapeBase + data[at++]));
    }
    return text;
}

QByteArray argumentBytes(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    int runStart = 0;
    for (int at = 0; at <= text.size(); ++at) {
        // An escape is a lone low surrogate: one after a high surrogate is the
        // second half of a character beyond U+FFFF.
        const bool escape = at < text.size() && isEscape(text.at(at)) && !(at > 0 && text.at(at - 1).isHighSurrogate());
        if (at == text.size() || escape) {
            bytes += QStringView(text).mid(runStart, at - runStart).toUtf8();
            if (escape) {
                bytes += char(text.at(at).unicode() - kEscapeBase);
            }
            runStart = at + 1;
        }
    }
    return bytes;
}
