#pragma once

// Internal to crypto/ and to the tests: the envelope's Base64 a piece at a
// time, both ways, in bounded memory whatever the size of the text.

#include <QtGlobal>

namespace envelope_internal {

// Standard Base64 ("=" fill, no line breaks) a piece at a time, as bytes
// (Char = char) or UTF-16 units (Char = char16_t).
class Base64Encoder
{
public:
    static constexpr qint64 maxOutput(qint64 size) { return (size + 2) / 3 * 4 + 4; }
    template<typename Char> qint64 encode(const unsigned char* bytes, qint64 size, Char* out);
    template<typename Char> qint64 finish(Char* out);

private:
    unsigned char m_carry[3] = {0, 0, 0};
    int m_carrySize = 0;
};

// Lenient Base64, as envelopes are read: one byte a character (Latin-1).
// Characters outside the alphabet are skipped, wherever they stand (blanks,
// line breaks, wrapped text, bytes 0x80 to 0xFF). An "=" ends the data only
// where it completes a group (after two or three data characters of one);
// any other "=" is skipped, and everything after the end is ignored. Never
// fails while reading: only the end can be wrong.
class LenientBase64Decoder
{
public:
    // The most bytes that decode() writes for `size` characters in.
    static qint64 maxOutput(qint64 size) { return size / 4 * 3 + 3; }
    // Decodes the next piece; returns the number of bytes written to out.
    qint64 decode(const char* text, qint64 size, unsigned char* out);
    // Whether the text so far ends where a group ends: false when it stops
    // inside a group that no "=" completes.
    bool endsWhole() const { return m_dataInGroup == 0; }

private:
    // The reference loop, byte by byte (whole groups at a time where they come).
    void decodeScalar(const unsigned char*& in, const unsigned char* end, unsigned char*& out);

    quint32 m_bits = 0;
    int m_dataInGroup = 0;
    int m_fillsAfterTwo = 0; // "=" seen since the second data character of the group
    bool m_ended = false; // an "=" completed the data: the rest is ignored
};

} // namespace envelope_internal
