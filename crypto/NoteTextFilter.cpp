#include "crypto/NoteTextFilter.h"

#include "crypto/SimdLevel.h"
#include "crypto/Utf8Simd.h"

#include <cstring>

namespace envelope_internal {
namespace {

// The leading byte-order mark that a UTF-8 text file may begin with.
constexpr unsigned char kUtf8Bom[] = {0xEF, 0xBB, 0xBF};

constexpr quint64 kHighBits = 0x8080808080808080u;

// Whether every byte is below 0x80; one test over the whole piece, in vector
// instructions where the processor has them.
bool isAscii(const char* text, qint64 size)
{
    if (const SimdLevel level = activeSimdLevel(); level != SimdLevel::Scalar) {
        return utf8_simd::isAscii(level, reinterpret_cast<const unsigned char*>(text), size);
    }
    quint64 high = 0;
    qint64 at = 0;
    for (; size - at >= 8; at += 8) {
        quint64 eight;
        std::memcpy(&eight, text + at, sizeof eight);
        high |= eight;
    }
    for (; at < size; ++at) {
        high |= static_cast<unsigned char>(text[at]);
    }
    return (high & kHighBits) == 0;
}

} // namespace

EnvelopeError NoteTextFilter::fail()
{
    m_failed = true;
    return EnvelopeError::CharacterAboveLatin1;
}

Result<std::string_view, EnvelopeError> NoteTextFilter::filter(const char* text, qint64 size, char* out)
{
    if (m_failed) {
        return EnvelopeError::CharacterAboveLatin1;
    }
    // A byte-order mark, or a character begun in the piece before, is never
    // ASCII: nothing of either may be pending for the piece to pass as it is.
    // Nor may UTF-16, whose ASCII characters come with a zero byte each.
    const bool markPending = m_atStart && m_markBytesSeen > 0;
    if (m_lead == 0 && !markPending && m_utf16 == Utf16::No && isAscii(text, size)) {
        m_atStart = m_atStart && size == 0;
        return std::string_view(text, static_cast<size_t>(size));
    }
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* const end = in + size;
    char* const start = out;

    for (; m_atStart && in < end; ++in) {
        if (m_markBytesSeen == 0) {
            if (*in != kUtf8Bom[0] && *in != 0xFF && *in != 0xFE) {
                m_atStart = false;
                break;
            }
            m_markStart = *in;
            m_markBytesSeen = 1;
            continue;
        }
        if (m_markStart != kUtf8Bom[0]) {
            // FF FE little-endian, FE FF big-endian; any other 0xFF or 0xFE
            // is neither UTF-8 nor a mark.
            if (*in != (m_markStart == 0xFF ? 0xFE : 0xFF)) {
                return fail();
            }
            m_utf16 = m_markStart == 0xFF ? Utf16::LittleEndian : Utf16::BigEndian;
            m_atStart = false;
            ++in;
            break;
        }
        if (*in != kUtf8Bom[m_markBytesSeen]) {
            return fail();
        }
        if (++m_markBytesSeen == 3) {
            m_atStart = false;
        }
    }
    if (m_utf16 != Utf16::No) {
        return filterUtf16(in, end, out);
    }

    while (in < end) {
        if (m_lead == 0) {
            // ASCII, nearly all of an envelope, eight bytes a turn.
            for (; end - in >= 8; in += 8, out += 8) {
                quint64 eight;
                std::memcpy(&eight, in, sizeof eight);
                if (eight & kHighBits) {
                    break;
                }
                std::memcpy(out, &eight, sizeof eight);
            }
            for (; in < end && *in < 0x80; ++in) {
                *out++ = static_cast<char>(*in);
            }
            if (in == end) {
                break;
            }
            // Only U+0080..U+00FF (C2 or C3 and one continuation byte) are
            // characters of one byte.
            if (*in != 0xC2 && *in != 0xC3) {
                return fail();
            }
            m_lead = *in++;
            continue;
        }
        if ((*in & 0xC0) != 0x80) {
            return fail();
        }
        *out++ = static_cast<char>(((m_lead & 0x03) << 6) | (*in++ & 0x3F));
        m_lead = 0;
    }
    return std::string_view(start, static_cast<size_t>(out - start));
}

// Two bytes a character, in the mark's byte order; a surrogate is above
// U+00FF like any other character that fails.
Result<std::string_view, EnvelopeError> NoteTextFilter::filterUtf16(
    const unsigned char* in, const unsigned char* end, char* out)
{
    char* const start = out;
    for (; in < end; ++in) {
        if (m_halfUnit < 0) {
            m_halfUnit = *in;
            continue;
        }
        const auto first = static_cast<unsigned char>(m_halfUnit);
        m_halfUnit = -1;
        const unsigned char high = m_utf16 == Utf16::LittleEndian ? *in : first;
        const unsigned char low = m_utf16 == Utf16::LittleEndian ? first : *in;
        if (high != 0) {
            return fail();
        }
        *out++ = static_cast<char>(low);
    }
    return std::string_view(start, static_cast<size_t>(out - start));
}

Result<qint64, EnvelopeError> NoteTextFilter::finish() const
{
    if (m_failed || m_lead != 0 || m_halfUnit >= 0 || (m_atStart && m_markBytesSeen > 0)) {
        return EnvelopeError::CharacterAboveLatin1;
    }
    return qint64(0);
}

} // namespace envelope_internal
