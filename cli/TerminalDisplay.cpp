/*
 * Escapes a text so that it cannot drive a terminal. show() takes the text in pieces and keeps a
 * CR or a 0xC2 pending across calls until the next byte decides it; finish() writes whatever is
 * still pending once the text ends. Both write into a buffer that the caller sizes by maxOutput.
 */
#include "cli/TerminalDisplay.h"

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Writes the byte as \xHH in lowercase: 0x1B becomes the four bytes \x1b.
qint64 escapeByte(unsigned char byte, char* out)
{
    out[0] = '\\';
    out[1] = 'x';
    out[2] = kHex[byte >> 4];
    out[3] = kHex[byte & 0xF];
    return 4;
}

qint64 escapeC1(unsigned char second, char* out)
{
    const char shown[] = {'\\', 'u', '0', '0', kHex[second >> 4], kHex[second & 0xF]};
    for (qint64 i = 0; i < qint64(sizeof shown); ++i) {
        out[i] = shown[i];
    }
    return sizeof shown;
}

} // namespace

qint64 TerminalDisplay::show(const char* data, qint64 size, char* out)
{
    qint64 written = 0;
    for (qint64 at = 0; at < size; ++at) {
        const auto byte = static_cast<unsigned char>(data[at]);
        // A CR held from the previous byte or piece stays as it is only when a line feed follows
        // it.
        if (m_carriageReturn) {
            m_carriageReturn = false;
            if (byte == '\n') {
                out[written++] = '\r';
            } else {
                written += escapeByte('\r', out + written);
            }
        }
        if (m_c2) {
            // Both bytes of a C1 control become one escape. Any other byte after C2 leaves the C2
            // as it was, and that byte is then handled on its own.
            m_c2 = false;
            if (byte >= 0x80 && byte <= 0x9F) {
                written += escapeC1(byte, out + written);
                continue;
            }
            out[written++] = char(0xC2);
        }
        if (byte == '\r') {
            m_carriageReturn = true;
        } else if (byte == 0xC2) {
            m_c2 = true;
        } else if ((byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7F) {
            written += escapeByte(byte, out + written);
        } else {
            out[written++] = char(byte);
        }
    }
    return written;
}

qint64 TerminalDisplay::finish(char* out)
{
    qint64 written = 0;
    if (m_c2) {
        m_c2 = false;
        out[written++] = char(0xC2); // not UTF-8: the text ended inside a character
    }
    if (m_carriageReturn) {
        m_carriageReturn = false;
        written += escapeByte('\r', out + written);
    }
    return written;
}
