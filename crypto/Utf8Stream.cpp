#include "crypto/Utf8Stream.h"

#include <algorithm>
#include <cstring>

namespace {

// The length of the sequence that starts at `in` when it is valid, 0 when it is
// not, and -1 when it is valid so far but `end` comes first. RFC 3629 section 4:
// the lead byte fixes the length and the range of the second byte, which rules
// out overlong forms, surrogates and values above U+10FFFF.
int sequenceAt(const unsigned char* in, const unsigned char* end)
{
    const unsigned char lead = in[0];
    if (lead < 0x80) {
        return 1;
    }
    int continuations = 0;
    unsigned char secondLow = 0x80;
    unsigned char secondHigh = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuations = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        continuations = 2;
        if (lead == 0xE0) {
            secondLow = 0xA0;
        } else if (lead == 0xED) {
            secondHigh = 0x9F;
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuations = 3;
        if (lead == 0xF0) {
            secondLow = 0x90;
        } else if (lead == 0xF4) {
            secondHigh = 0x8F;
        }
    } else {
        return 0;
    }
    for (int k = 1; k <= continuations; ++k) {
        if (in + k >= end) {
            return -1;
        }
        const unsigned char low = k == 1 ? secondLow : 0x80;
        const unsigned char high = k == 1 ? secondHigh : 0xBF;
        if (in[k] < low || in[k] > high) {
            return 0;
        }
    }
    return continuations + 1;
}

bool eightAscii(const unsigned char* in)
{
    quint64 word = 0;
    std::memcpy(&word, in, sizeof word);
    return (word & 0x8080808080808080ull) == 0;
}

} // namespace

bool Utf8StreamChecker::fail(qint64 offset)
{
    m_errorOffset = offset;
    m_pendingSize = 0;
    return false;
}

bool Utf8StreamChecker::feed(const unsigned char* data, qint64 size)
{
    if (m_errorOffset >= 0) {
        return false;
    }
    const unsigned char* in = data;
    const unsigned char* const end = data + size;
    // The start of the current piece, counted as if m_pending were part of it.
    const qint64 base = m_consumed;
    if (m_pendingSize > 0) {
        // Finish the sequence that the last piece left open.
        unsigned char joined[4];
        std::memcpy(joined, m_pending, static_cast<size_t>(m_pendingSize));
        const int taken = static_cast<int>(std::min<qint64>(4 - m_pendingSize, size));
        std::memcpy(joined + m_pendingSize, data, static_cast<size_t>(taken));
        const int length = sequenceAt(joined, joined + m_pendingSize + taken);
        const qint64 start = base - m_pendingSize;
        if (length == 0) {
            return fail(start);
        }
        if (length < 0) {
            std::memcpy(m_pending, joined, static_cast<size_t>(m_pendingSize + taken));
            m_pendingSize += taken;
            m_consumed += size;
            return true;
        }
        in += length - m_pendingSize;
        m_pendingSize = 0;
    }
    while (in < end) {
        if (end - in >= 8 && eightAscii(in)) {
            in += 8;
            continue;
        }
        if (*in < 0x80) {
            ++in;
            continue;
        }
        const int length = sequenceAt(in, end);
        if (length > 0) {
            in += length;
            continue;
        }
        if (length == 0) {
            return fail(base + (in - data));
        }
        m_pendingSize = static_cast<int>(end - in);
        std::memcpy(m_pending, in, static_cast<size_t>(m_pendingSize));
        break;
    }
    m_consumed += size;
    return true;
}

bool Utf8StreamChecker::finish()
{
    if (m_errorOffset >= 0) {
        return false;
    }
    if (m_pendingSize > 0) {
        return fail(m_consumed - m_pendingSize);
    }
    return true;
}
