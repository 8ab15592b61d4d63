#include "crypto/Utf8.h"

#include "crypto/Utf8Internal.h"

#include <algorithm>
#include <cstring>

namespace {
bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// True when the four UTF-16 units at `units` are all ASCII.
inline bool fourAscii(const QChar* units)
{
    quint64 word;
    std::memcpy(&word, units, sizeof word);
    return (word & 0xFF80FF80FF80FF80ull) == 0;
}
} // namespace

std::optional<QString> decodeUtf8Strictly(const unsigned char* data, int size)
{
    // Never more UTF-16 units than bytes.
    QString text(size, Qt::Uninitialized);
    QChar* out = text.data();
    const unsigned char* in = data;
    const unsigned char* const end = in + size;
    // What was decoded before a bad sequence is a partial secret: wipe it.
    const auto invalid = [&text]() -> std::optional<QString> {
        text.fill(QChar(u'\0'));
        return std::nullopt;
    };
    while (in < end) {
        const unsigned char lead = *in;
        if (lead < 0x80) {
            *out++ = QChar(static_cast<ushort>(lead));
            ++in;
            continue;
        }
        char16_t* units = reinterpret_cast<char16_t*>(out);
        const int used = decodeUtf8Sequence(in, end, units);
        if (used <= 0) {
            return invalid(); // not strict UTF-8, or cut short
        }
        out = reinterpret_cast<QChar*>(units);
        in += used;
    }
    text.truncate(static_cast<int>(out - text.constData()));
    return text;
}

bool hasUnpairedSurrogate(QStringView text)
{
    const qsizetype units = text.size();
    for (qsizetype i = 0; i < units; ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < units && text.at(i + 1).isLowSurrogate()) {
            ++i;
        } else if (text.at(i).isSurrogate()) {
            return true;
        }
    }
    return false;
}

qsizetype utf8Size(QStringView text)
{
    // One byte per unit, one more from U+0080 and another from U+0800; a
    // surrogate counts one less, so that a pair makes four. Without a branch
    // the loop runs on vectors; narrow counters, summed a block at a time.
    const auto* const units = reinterpret_cast<const char16_t*>(text.data());
    const qsizetype count = text.size();
    qsizetype size = count;
    qsizetype surrogates = 0;
    constexpr qsizetype kBlock = 1 << 15;
    for (qsizetype start = 0; start < count; start += kBlock) {
        const qsizetype end = std::min(count, start + kBlock);
        quint32 extra = 0;
        quint32 halves = 0;
        for (qsizetype i = start; i < end; ++i) {
            const char16_t unit = units[i];
            extra += static_cast<quint32>(unit >= 0x80) + static_cast<quint32>(unit >= 0x800);
            halves += static_cast<quint32>((unit & 0xF800) == 0xD800);
        }
        size += static_cast<qsizetype>(extra) - static_cast<qsizetype>(halves);
        surrogates += halves;
    }
    if (surrogates > 0 && hasUnpairedSurrogate(text)) {
        return -1;
    }
    return size;
}

qsizetype encodeUtf8Strictly(QStringView text, unsigned char* out)
{
    qsizetype length = 0;
    const qsizetype units = text.size();
    const QChar* const data = text.data();
    for (qsizetype i = 0; i < units; ++i) {
        // ASCII four units at a time, the usual case.
        while (i + 4 <= units && fourAscii(data + i)) {
            for (int k = 0; k < 4; ++k) {
                out[length++] = static_cast<unsigned char>(data[i + k].unicode());
            }
            i += 4;
        }
        if (i == units) {
            break;
        }
        char32_t codePoint = text.at(i).unicode();
        if (QChar::isLowSurrogate(codePoint)) {
            return -1;
        }
        if (QChar::isHighSurrogate(codePoint)) {
            if (i + 1 >= units || !text.at(i + 1).isLowSurrogate()) {
                return -1;
            }
            codePoint = QChar::surrogateToUcs4(text.at(i).unicode(), text.at(i + 1).unicode());
            ++i;
        }
        if (codePoint < 0x80) {
            out[length++] = static_cast<unsigned char>(codePoint);
        } else if (codePoint < 0x800) {
            out[length++] = static_cast<unsigned char>(0xc0 | (codePoint >> 6));
            out[length++] = static_cast<unsigned char>(0x80 | (codePoint & 0x3f));
        } else if (codePoint < 0x10000) {
            out[length++] = static_cast<unsigned char>(0xe0 | (codePoint >> 12));
            out[length++] = static_cast<unsigned char>(0x80 | ((codePoint >> 6) & 0x3f));
            out[length++] = static_cast<unsigned char>(0x80 | (codePoint & 0x3f));
        } else {
            out[length++] = static_cast<unsigned char>(0xf0 | (codePoint >> 18));
            out[length++] = static_cast<unsigned char>(0x80 | ((codePoint >> 12) & 0x3f));
            out[length++] = static_cast<unsigned char>(0x80 | ((codePoint >> 6) & 0x3f));
            out[length++] = static_cast<unsigned char>(0x80 | (codePoint & 0x3f));
        }
    }
    return length;
}

// One sequence that begins with a byte of 0x80 or above: the number of bytes
// it takes, 0 when the input ends before it does (what is there being valid so
// far), or -1 when it is not strict UTF-8. RFC 3629 section 4, as in
// decodeUtf8Strictly.
int decodeUtf8Sequence(const unsigned char* in, const unsigned char* end, char16_t*& out)
{
    const unsigned char lead = in[0];
    int continuations = 0;
    quint32 codePoint = 0;
    unsigned char secondLow = 0x80;
    unsigned char secondHigh = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuations = 1;
        codePoint = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        continuations = 2;
        codePoint = lead & 0x0Fu;
        if (lead == 0xE0) {
            secondLow = 0xA0;
        } else if (lead == 0xED) {
            secondHigh = 0x9F;
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuations = 3;
        codePoint = lead & 0x07u;
        if (lead == 0xF0) {
            secondLow = 0x90;
        } else if (lead == 0xF4) {
            secondHigh = 0x8F;
        }
    } else {
        return -1;
    }
    const qint64 available = std::min<qint64>(end - in - 1, continuations);
    if (available >= 1 && (in[1] < secondLow || in[1] > secondHigh)) {
        return -1;
    }
    for (int k = 1; k <= available; ++k) {
        if (!isContinuation(in[k])) {
            return -1;
        }
        codePoint = (codePoint << 6) | (in[k] & 0x3Fu);
    }
    if (available < continuations) {
        return 0;
    }
    if (codePoint >= 0x10000) {
        *out++ = static_cast<char16_t>(QChar::highSurrogate(codePoint));
        *out++ = static_cast<char16_t>(QChar::lowSurrogate(codePoint));
    } else {
        *out++ = static_cast<char16_t>(codePoint);
    }
    return continuations + 1;
}
